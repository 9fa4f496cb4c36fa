#pragma once
// The measurement tool bar: tool actions, scale bar, calibration, layer or
// burn mode, CSV export, and the unit and magnification lists. It keeps no
// measurement state but the layer flag; every action becomes a signal.

#include "common/vxdefine.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QProxyStyle>
#include <QStringList>
#include <QToolBar>

class QActionGroup;
class QComboBox;
class QPainter;
class QStyleOption;

// Texts of a unit list in eUnit order, pixel first.
QStringList unitListTexts();

// Style of the tool families' drop-down menus: the variants as icons only.
class IconProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit IconProxyStyle(QStyle* base = nullptr);

    void drawControl(ControlElement element, QStyleOption const* option, QPainter* painter,
                     QWidget const* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, QStyleOption const* option = nullptr,
                    QWidget const* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& size,
                           QWidget const* widget) const override;

    void drawMenuItem(QStyleOption const* option, QPainter* painter, QWidget const* widget) const;
};

class VxAction : public QAction
{
    Q_OBJECT
public:
    VxAction(eActType type, QWidget* parent);
    // A tool family: the drop-down offers the variants; the start type is
    // the checked one.
    VxAction(eActType type, QList<eActType> const& variants, QList<QIcon> const& icons,
             QWidget* parent);

    eActType m_eType;

public slots:
    void onTriggered(QAction* chosen);
};

class VxMeasureBar : public QToolBar
{
    Q_OBJECT
public:
    explicit VxMeasureBar(QWidget* parent = nullptr);

    void enableBtn(bool enable);
    void setEnable(bool enable);
    void setSelectMode();
    void setMagnifyIndex(int const& index);
    void setUnitIndex(int const& index);
    void addCalibrations(QList<Calibration> const& list);
    void setWithLayer(bool const& withLayer);
    void resetMagnifyItem();

    int getMagnifyIndex() const;
    int getUnitIndex() const;

    QAction* m_pScaleBarAct = nullptr;
    QAction* m_pDeleteAllAct = nullptr;
    QAction* m_pLayerAct = nullptr;
    QAction* m_pCalibrationAct = nullptr;
    QAction* m_pExportAct = nullptr;
    QActionGroup* m_pToolGroup = nullptr;
    QComboBox* m_pUnitBox = nullptr;
    QComboBox* m_pMagnifyBox = nullptr;
    bool m_bWithLayer = true;

signals:
    void curUnitChanged(int index);
    void curMagnifyChanged(int index);
    void clicked(eActType type);
    void scaleBarClicked();
    void calibrationClicked();
    void deleteAllClicked();
    void exportClicked();
    void saveWithLayer(bool withLayer);

public slots:
    void onActionClicked(QAction* action);
    void onLayerClicked();

private:
    void showLayerState();
};
