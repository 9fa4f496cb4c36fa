#pragma once
// The settings dialog: page buttons on the left, one page at a time on the
// right. It stores and applies nothing; its owner seeds the pages before
// running it and reads them back when it is accepted.

#include "common/vxdefine.h"

#include <QDialog>
#include <QList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;
class QTabWidget;
class VxCalibManagerPanel;
class VxOptionPanel;
class VxSavePanel;
class VxShapeSetPanel;

class VxLangPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxLangPanel(QWidget* parent = nullptr);

    // Checks the first row with this code; an unknown code changes nothing.
    void setLanguage(QString const& code);
    QString getLanguage() const;

    QList<QRadioButton*> m_listRadio;

protected:
    void showEvent(QShowEvent* event) override;
};

class VxSetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit VxSetDlg(QWidget* parent = nullptr);

    void setParams(SSParam param);

    QButtonGroup* m_pButtonGroup = nullptr;
    QTabWidget* m_pTabWidget = nullptr;
    VxSavePanel* m_pSavePanel = nullptr;
    VxLangPanel* m_pLangPanel = nullptr;
    VxOptionPanel* m_pOptionPanel = nullptr;
    VxShapeSetPanel* m_pShapeSetPanel = nullptr;
    VxCalibManagerPanel* m_pCalibManagerPanel = nullptr;

public slots:
    void onButtonClicked(int id);
};
