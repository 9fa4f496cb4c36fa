#pragma once
// The UVCX-series device list of the program: one object for the whole
// run, created by the panel column at its first enumeration. It keeps the
// attached cameras' records current from the hot-plug watcher, tells its
// listeners when the list changed (uvcxHotPlug, on the GUI thread), and
// makes the driver object of a device id.

#include "drivers/uvcx/vxuvcxmac.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class VxHotplug;

struct tagVXUVCXDev {
    QString id;   // vendor and product id, 8 lower-case hex digits
    QString name;
};

class VXUVCXCAMERA : public QObject
{
    Q_OBJECT
public:
    virtual QVector<tagVXUVCXDev> enumUVCXDevice() = 0;
    // A new driver object for the id; the caller owns it. Not yet started.
    virtual VXUVCXMAC* createUVCXCamera(const QString& id) = 0;

signals:
    // After every rebuild of the list; the text is empty.
    void uvcxHotPlug(QString);

public slots:
    virtual void onUVCCamHotplug(const QVector<QString>&, const QVector<QString>&) {}
};

class VXUVCXCAMERAMAC : public VXUVCXCAMERA
{
    Q_OBJECT
public:
    // On the platform in use; lists the devices once before it returns.
    explicit VXUVCXCAMERAMAC(vxplat::UsbPlatform* platform = vxplat::usbPlatform());
    ~VXUVCXCAMERAMAC() override;

    QVector<tagVXUVCXDev> enumUVCXDevice() override { return m_devList; }
    VXUVCXMAC* createUVCXCamera(const QString& id) override;

public slots:
    void onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names) override;

private:
    QVector<tagVXUVCXDev> m_devList;
    vxplat::UsbPlatform* m_platform;
    std::unique_ptr<VxHotplug> m_pHotplug;
};

struct VxSCameraF {
    // The one device list, null until the panel column makes it; never reset.
    static VXUVCXCAMERA* m_pSCam;
};
