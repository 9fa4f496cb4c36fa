/*
 * Builds a tool bar and turns what the user does on it into signals. Tool actions share one
 * exclusive group, and a tool with variants carries a drop-down menu that a proxy style draws as
 * icons. Picking a variant changes the type held by the tool's own action and fires that action's
 * trigger, so a plain click and a variant pick reach the clicked signal by the same path. The
 * combo boxes pass on each index change, including one made through the setters, while setting the
 * layer flag from code only refreshes its button.
 */
#include "measure/vxmeasurebar.h"

#include "common/identity.h"
#include "common/maploader.h"
#include "measure/vxcalibunits.h"

#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {
QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/images/measure/") + QLatin1String(name) + QStringLiteral(".svg"));
}

// The upper bound is tested last, so it wins for an empty list: with count 0 the result is -1,
// which a combo box takes as no selection. With count 4, an index of -3 gives 0 and 9 gives 3.
int clampIndex(int index, int count)
{
    if (index < 0)
        index = 0;
    if (index > count - 1)
        index = count - 1;
    return index;
}
} // namespace

QStringList unitListTexts()
{
    return QStringList(langText("ids_pixel")) + physicalUnitTexts(false);
}

IconProxyStyle::IconProxyStyle(QStyle* base)
    : QProxyStyle(base)
{
}

void IconProxyStyle::drawControl(ControlElement element, QStyleOption const* option,
                                 QPainter* painter, QWidget const* widget) const
{
    if (element == CE_MenuItem)
        drawMenuItem(option, painter, widget);
    else
        QProxyStyle::drawControl(element, option, painter, widget);
}

int IconProxyStyle::pixelMetric(PixelMetric metric, QStyleOption const* option,
                                QWidget const* widget) const
{
    if (metric == PM_SmallIconSize)
        return 24;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize IconProxyStyle::sizeFromContents(ContentsType type, QStyleOption const* option,
                                       QSize const& size, QWidget const* widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Width comes from the height alone, so the item's text has no say in it: a height of 26 gives
    // 39. drawMenuItem centres the icon in this box.
    if (type == CT_MenuItem)
        s.setWidth(int(s.height() * 1.5));
    return s;
}

void IconProxyStyle::drawMenuItem(QStyleOption const* option, QPainter* painter,
                                  QWidget const*) const
{
    painter->save();
    if (auto const* item = qstyleoption_cast<QStyleOptionMenuItem const*>(option)) {
        const QRect r = item->rect;
        // Selection is tested before the check mark, so a checked variant under the mouse shows
        // the hover colour and goes back to grey when the mouse leaves.
        if (item->state & State_Selected)
            painter->fillRect(r, QColor(0, 150, 250, 170));
        else if (item->checked)
            painter->fillRect(r, QColor(170, 170, 170, 170));
        if (!item->icon.isNull()) {
            const int edge = pixelMetric(PM_SmallIconSize);
            const QPixmap pm = item->icon.pixmap(QSize(edge, edge), QIcon::Active, QIcon::Off);
            // Centres the icon on the assumption that its edge is the row height less 2. In a row
            // 39 by 26 the offset is (39 - 26 + 2) / 2 = 7, which leaves 7 pixels left and 8 right
            // of a 24 pixel icon. Change the metric and this sum together.
            painter->drawPixmap(r.left() + (r.width() - r.height() + 2) / 2, r.top() + 1, pm);
        }
    }
    painter->restore();
}

VxAction::VxAction(eActType type, QWidget* parent)
    : QAction(parent)
    , m_eType(type)
{
}

VxAction::VxAction(eActType type, QList<eActType> const& variants, QList<QIcon> const& icons,
                   QWidget* parent)
    : QAction(parent)
    , m_eType(type)
{
    auto* menu = new QMenu(parent);
    // Based on the application style; the menu owns it.
    auto* style = new IconProxyStyle();
    style->setParent(menu);
    menu->setStyle(style);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // Stops at the shorter list, so a variant without an icon gets no entry. If the start type is
    // not among the variants, no entry is checked.
    for (int i = 0; i < variants.size() && i < icons.size(); ++i) {
        auto* act = new VxAction(variants.at(i), menu);
        act->setIcon(icons.at(i));
        act->setCheckable(true);
        act->setChecked(variants.at(i) == type);
        group->addAction(act);
        menu->addAction(act);
    }
    connect(group, &QActionGroup::triggered, this, &VxAction::onTriggered);
    setMenu(menu);
}

// Runs when an entry of the drop-down is picked. The chosen entry only lends its type; this action
// stays the member of the tool group and keeps its own icon.
void VxAction::onTriggered(QAction* chosen)
{
    auto* variant = qobject_cast<VxAction*>(chosen);
    if (!variant)
        return;
    m_eType = variant->m_eType;
    // The type and the check mark must be in place before the signal goes out, because
    // onActionClicked reads m_eType while the signal is being delivered. setChecked alone would
    // not do, as it does not emit triggered.
    setChecked(true);
    // The tool group hears this and reports the new type.
    emit triggered(false);
}

VxMeasureBar::VxMeasureBar(QWidget* parent)
    : QToolBar(parent)
{
    setStyleSheet(QStringLiteral(";"));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);
    setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));

    m_pToolGroup = new QActionGroup(this);
    m_pToolGroup->setExclusive(true);
    struct Tool {
        eActType type;
        const char* icon;
        const char* tip;
        QList<eActType> variants;
        QList<const char*> variantIcons;
    };
    // Select has to stay first: it is placed apart from the other tools below, and setSelectMode
    // checks the group's first action. In a family the start type must also be among its variants,
    // and the two variant lists must match entry by entry.
    const QList<Tool> tools = {
        {ACT_SELECT, "select", "ids_toolbarselect", {}, {}},
        {ACT_POINT, "point", "ids_point", {}, {}},
        {ACT_ARROW, "arrow", "ids_arrow", {}, {}},
        {ACT_ANGLE, "angle", "ids_angle", {ACT_ANGLE, ACT_4PT_ANGLE}, {"angle1", "angle2"}},
        {ACT_ARBLINE, "arbline", "ids_line", {ACT_ARBLINE, ACT_HLINE, ACT_VLINE},
         {"arbline", "hline", "vline"}},
        {ACT_PARALLEL, "parallel", "ids_parallel", {ACT_PARALLEL, ACT_TWO_PARALLELS},
         {"parallel", "twoParallel"}},
        {ACT_VERTICAL, "vtline", "ids_vertical", {ACT_VERTICAL, ACT_4PT_VERTICAL},
         {"vtline2", "vtline1"}},
        {ACT_ARC, "arc", "ids_arc", {}, {}},
        {ACT_CURVE, "curve", "ids_curve", {}, {}},
        {ACT_RECT, "rectangle", "ids_rect", {}, {}},
        {ACT_ELLIPSE, "ellipse", "ids_ellipse", {}, {}},
        {ACT_CIRCLE, "circle", "ids_circle", {ACT_CIRCLE, ACT_2PT_CIRCLE, ACT_3PT_CIRCLE},
         {"circle1", "circle2", "circle3"}},
        {ACT_TWO_CIRCLES, "twoCircles", "ids_twocircles", {ACT_TWO_CIRCLES, ACT_3PT_TWO_CIRCLES},
         {"twoCircles1", "twoCircles2"}},
        {ACT_ANNULUS, "annulus", "ids_annulus", {}, {}},
        {ACT_POLYGON, "polygon", "ids_polygon", {}, {}},
        {ACT_TEXT, "text", "ids_text", {}, {}},
    };
    QList<QAction*> toolActs;
    for (const Tool& t : tools) {
        VxAction* act;
        if (t.variants.isEmpty()) {
            act = new VxAction(t.type, this);
        } else {
            QList<QIcon> icons;
            for (const char* name : t.variantIcons)
                icons << icon(name);
            act = new VxAction(t.type, t.variants, icons, this);
        }
        act->setIcon(icon(t.icon));
        act->setToolTip(langText(t.tip));
        act->setCheckable(true);
        m_pToolGroup->addAction(act);
        toolActs << act;
    }

    m_pScaleBarAct = new QAction(icon("scalebar"), langText("ids_scalebar"), this);
    m_pCalibrationAct = new QAction(icon("calibration"), langText("ids_calibrate"), this);
    m_pLayerAct = new QAction(icon("layernorm"), QStringLiteral("Layer Mode"), this);
    m_pDeleteAllAct = new QAction(icon("delete"), langText("IDD_LAYER_DELETE.tl"), this);
    m_pExportAct = new QAction(icon("export"), langText("ids_exportcsv"), this);
    m_pDeleteAllAct->setEnabled(false);
    m_pExportAct->setEnabled(false);

    m_pUnitBox = new QComboBox(this);
    m_pUnitBox->setToolTip(langText("ids_unit"));
    m_pUnitBox->addItems(unitListTexts());
    m_pMagnifyBox = new QComboBox(this);
    m_pMagnifyBox->setToolTip(langText("ids_beilv"));
    m_pMagnifyBox->addItem(QStringLiteral("NA"));
    m_pMagnifyBox->setFixedWidth(DpiScale(90));

    addWidget(m_pUnitBox);
    addWidget(m_pMagnifyBox);
    addSeparator();
    addAction(toolActs.first());
    addSeparator();
    for (int i = 1; i < toolActs.size(); ++i)
        addAction(toolActs.at(i));
    addAction(m_pScaleBarAct);
    addSeparator();
    addAction(m_pCalibrationAct);
    addSeparator();
    addAction(m_pLayerAct);
    addAction(m_pExportAct);
    addSeparator();

    // Connected after the boxes are filled, so the first entries do not send change signals while
    // the bar is being built.
    connect(m_pUnitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxMeasureBar::curUnitChanged);
    connect(m_pMagnifyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxMeasureBar::curMagnifyChanged);
    connect(m_pLayerAct, &QAction::triggered, this, &VxMeasureBar::onLayerClicked);
    connect(m_pToolGroup, &QActionGroup::triggered, this, &VxMeasureBar::onActionClicked);
    connect(m_pScaleBarAct, &QAction::triggered, this, &VxMeasureBar::scaleBarClicked);
    connect(m_pDeleteAllAct, &QAction::triggered, this, &VxMeasureBar::deleteAllClicked);
    connect(m_pCalibrationAct, &QAction::triggered, this, &VxMeasureBar::calibrationClicked);
    connect(m_pExportAct, &QAction::triggered, this, &VxMeasureBar::exportClicked);

    // The main window enables the bar when a view becomes current.
    setEnabled(false);
}

// Covers the tools, scale bar, calibration and both lists. Export, delete and layer mode are
// switched apart from these, by setEnable.
void VxMeasureBar::enableBtn(bool enable)
{
    for (QAction* act : m_pToolGroup->actions())
        act->setEnabled(enable);
    m_pScaleBarAct->setEnabled(enable);
    m_pCalibrationAct->setEnabled(enable);
    m_pUnitBox->setEnabled(enable);
    m_pMagnifyBox->setEnabled(enable);
}

void VxMeasureBar::setEnable(bool enable)
{
    m_pExportAct->setEnabled(enable);
    m_pDeleteAllAct->setEnabled(enable);
    m_pLayerAct->setEnabled(enable);
}

// Checking the action unchecks the other tools through the exclusive group but does not emit
// triggered, so clicked is not sent and the caller has to switch its own mode.
void VxMeasureBar::setSelectMode()
{
    const QList<QAction*> acts = m_pToolGroup->actions();
    if (!acts.isEmpty())
        acts.first()->setChecked(true);
}

void VxMeasureBar::setMagnifyIndex(int const& index)
{
    m_pMagnifyBox->setCurrentIndex(clampIndex(index, m_pMagnifyBox->count()));
}

void VxMeasureBar::setUnitIndex(int const& index)
{
    m_pUnitBox->setCurrentIndex(clampIndex(index, m_pUnitBox->count()));
}

// Index 0 is the NA entry, so entry i of the list last given to addCalibrations is found at i + 1.
int VxMeasureBar::getMagnifyIndex() const
{
    return m_pMagnifyBox->currentIndex();
}

int VxMeasureBar::getUnitIndex() const
{
    return m_pUnitBox->currentIndex();
}

void VxMeasureBar::resetMagnifyItem()
{
    m_pMagnifyBox->clear();
    m_pMagnifyBox->addItem(QStringLiteral("NA"));
}

// Rebuilds the list and tries to keep the selected position, not the selected name. The box's
// signals are not blocked, so listeners also hear the steps in between.
void VxMeasureBar::addCalibrations(QList<Calibration> const& list)
{
    const int keep = qMax(m_pMagnifyBox->currentIndex(), 0);
    resetMagnifyItem();
    for (const Calibration& c : list) {
        m_pMagnifyBox->addItem(c.magnification);
        // The position is capped by what has been added so far and climbs back as the list grows.
        // With keep = 2 it is 1 after the first calibration and 2 from the second on; a shorter
        // list ends on its last entry.
        m_pMagnifyBox->setCurrentIndex(qMin(keep, m_pMagnifyBox->count() - 1));
    }
}

void VxMeasureBar::showLayerState()
{
    if (m_bWithLayer) {
        m_pLayerAct->setIcon(icon("layernorm"));
        m_pLayerAct->setToolTip(QStringLiteral("Layer Mode"));
    } else {
        m_pLayerAct->setIcon(icon("layerburn"));
        m_pLayerAct->setToolTip(QStringLiteral("Burn Mode"));
    }
}

void VxMeasureBar::setWithLayer(bool const& withLayer)
{
    m_bWithLayer = withLayer;
    showLayerState();
}

// The flag is flipped before the signal, so listeners get the new mode. setWithLayer sends no
// signal, which lets a stored mode be applied without being reported back.
void VxMeasureBar::onLayerClicked()
{
    m_bWithLayer = !m_bWithLayer;
    showLayerState();
    emit saveWithLayer(m_bWithLayer);
}

// Reads the type at click time, so clicking a family's button again repeats the variant picked
// last.
void VxMeasureBar::onActionClicked(QAction* action)
{
    if (auto* act = qobject_cast<VxAction*>(action))
        emit clicked(act->m_eType);
}
