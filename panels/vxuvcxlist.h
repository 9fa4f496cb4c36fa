#pragma once
// The UVCX-series device list as the panel column sees it. Until the UVCX
// driver exists no such device is ever attached, so the list is empty.

#include <QString>
#include <QVector>

struct tagVXUVCXDev {
    QString id;   // vendor and product id, 8 lower-case hex digits
    QString name;
};

inline QVector<tagVXUVCXDev> vxUvcxDeviceList()
{
    return QVector<tagVXUVCXDev>();
}
