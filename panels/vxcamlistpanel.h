#pragma once
// The first panel of the column: one clickable line per camera found.

#include "panels/vxpanel.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QLayout;
class QVBoxLayout;

// One camera-list entry. type: 0 the no-device line, 1 USB, 2 network,
// 3 UVCX series; index: position in that kind's device table.
struct VXCamList {
    int type = 0;
    QString name;
    int index = 0;
};
Q_DECLARE_METATYPE(VXCamList)

class VxCamListPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxCamListPanel(QWidget* parent);

    // Appends an entry unless one of the same kind and name is listed.
    void addCam(const QString& name, int type, int index);
    void clearCamList();
    QList<VXCamList> getCamList() const { return m_camList; }
    // Empties a layout recursively, deleting its widgets.
    static void remove(QLayout* layout);

    QWidget* m_pParent = nullptr;
    QVBoxLayout* m_pListLayout = nullptr;
    QList<VXCamList> m_camList;

signals:
    void camClicked(VXCamList entry);

public slots:
    void onCamClicked(int position);

protected:
    void initNavBar() override;
    void initGroupBox() override;
};
