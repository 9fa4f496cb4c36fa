#include "measure/vxmeasureitem.h"

#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshape.h"
#include "measure/texteditdialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>

#include <cmath>

namespace {

QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}

const QSize kIconSize(64, 16);

// Label choices after "None" and "All support", in item order.
struct LabelChoice {
    int bit;
    const char* key;
    const char* second; // joined with " & " when set
};
const LabelChoice kLabelChoices[] = {
    {SL_LENGTH_WIDTH, "ids_sheet5", "ids_width"},
    {SL_DIAMETER, "ids_sheet3", nullptr},
    {SL_DISTANCE, "ids_sheet9", nullptr},
    {SL_ANGLE, "ids_angle", nullptr},
    {SL_POSITION, "ids_position", nullptr},
    {SL_LENGTH, "ids_sheet5", nullptr},
    {SL_AXES, "ids_labelaxis", nullptr},
    {SL_AREA, "ids_sheet4", nullptr},
    {SL_PERIMETER, "ids_perimeter", nullptr},
};

int minimumWidthOf(eItemType kind)
{
    switch (kind) {
    case ITEM_VISIBLE:
    case ITEM_LOCK: return 60;
    case ITEM_LABEL:
    case ITEM_PEN_WIDTH:
    case ITEM_PEN_COLOR:
    case ITEM_PEN_STYLE: return 90;
    case ITEM_POINT: return 140;
    default: return 100;
    }
}

} // namespace

QPointF clampToImageExtent(const QPointF& p)
{
    const double ratio = VxShape::unitRatio();
    return QPointF(qBound(0.0, p.x(), VxShape::m_fW * ratio),
                   qBound(0.0, p.y(), VxShape::m_fH * ratio));
}

// ------------------------------------------------------------ InfoBaseItem

InfoBaseItem::InfoBaseItem(eItemType kind, QWidget* parent)
    : QLabel(parent)
    , m_kind(kind)
    , m_pEditor(new QLineEdit(this))
{
    setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pEditor);
    m_pEditor->hide();
    m_pEditor->setReadOnly(true);
    connect(m_pEditor, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
}

void InfoBaseItem::setString(const QString& s)
{
    m_string = s;
    setText(s.isNull() && !m_bEditable ? QStringLiteral("--") : s);
}

void InfoBaseItem::setNumber(const double& value)
{
    m_number = value;
    setText(value < 0 ? QStringLiteral("--") : QStringLiteral("%1").arg(value, 0, 'f', 2));
}

void InfoBaseItem::setEditState(bool edit)
{
    if (!m_bEditable || m_bLocked)
        return;
    if (m_kind == ITEM_TEXT) {
        TextEditDialog dlg(text(), this);
        if (dialogProvider()->exec(dlg) != QDialog::Accepted)
            return;
        const QString typed = dlg.getTextString();
        if (typed == text())
            return;
        setString(typed);
        emit contentDidChange();
        return;
    }
    if (edit) {
        m_bEditing = true;
        m_pEditor->setReadOnly(false);
        m_pEditor->show();
        m_pEditor->setText(text());
        m_pEditor->selectAll();
        m_pEditor->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Hiding the editor takes its focus and finishes the edit a second time.
    if (!m_bEditing)
        return;
    m_bEditing = false;
    m_pEditor->hide();
    m_pEditor->setReadOnly(true);
    const QString typed = m_pEditor->text();
    if (typed == text())
        return;
    if (m_kind == ITEM_NAME) {
        setString(typed);
    } else {
        bool ok = false;
        const double v = singleByteCharSet(typed).trimmed().toDouble(&ok);
        // A value that is no finite number keeps the old one.
        if (ok && std::isfinite(v))
            setNumber(v);
    }
    emit contentDidChange();
}

void InfoBaseItem::onEditingFinish()
{
    setEditState(false);
}

// ----------------------------------------------------------- InfoPointItem

InfoPointItem::InfoPointItem(QWidget* parent)
    : QWidget(parent)
    , m_pX(new InfoBaseItem(ITEM_NUMBER, this))
    , m_pY(new InfoBaseItem(ITEM_NUMBER, this))
    , m_pOpen(new QLabel(QStringLiteral("("), this))
    , m_pComma(new QLabel(QStringLiteral(","), this))
    , m_pClose(new QLabel(QStringLiteral(")"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 0, 5, 0);
    m_pOpen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pClose->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pComma->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(m_pOpen, 1);
    layout->addWidget(m_pX, 4);
    layout->addWidget(m_pComma, 0);
    layout->addWidget(m_pY, 4);
    layout->addWidget(m_pClose, 1);
    connect(m_pX, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    connect(m_pY, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    setPoint(QPointF());
}

void InfoPointItem::setPoint(const QPointF& p)
{
    m_point = p;
    const bool none = p.x() == 0.0 && p.y() == 0.0;
    m_pOpen->setVisible(!none);
    m_pComma->setVisible(!none);
    m_pClose->setVisible(!none);
    m_pY->setVisible(!none);
    if (none) {
        m_pX->setNumber(-1.0);
        return;
    }
    m_pX->setNumber(p.x());
    m_pY->setNumber(p.y());
}

void InfoPointItem::beginEdit(bool first)
{
    (first ? m_pX : m_pY)->setEditState(true);
}

void InfoPointItem::onBaseContentChanged()
{
    const QPointF p(m_pX->m_number, m_pY->m_number);
    // (0, 0) stands for no point: such an edit is dropped.
    if (p.x() == 0.0 && p.y() == 0.0)
        return;
    setPoint(p);
    emit pointChannged();
}

// ------------------------------------------------------------ PenWidthItem

PenWidthItem::PenWidthItem(int width, QWidget* parent)
    : QSpinBox(parent)
{
    setRange(0, 8);
    setValue(width);
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PenWidthItem::penWidthDidChange);
}

QValidator::State PenWidthItem::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // A whole number outside the range is taken and clamped by fixup.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*\\s*$"));
    return number.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void PenWidthItem::fixup(QString& input) const
{
    bool ok = false;
    const qlonglong v = input.trimmed().toLongLong(&ok);
    if (ok)
        input = QString::number(qBound<qlonglong>(minimum(), v, maximum()));
    else
        QSpinBox::fixup(input);
}

// ------------------------------------------------------------ PenColorItem

const QStringList& PenColorItem::colorNames()
{
    static const QStringList names = {
        QStringLiteral("red"),        QStringLiteral("brown"),      QStringLiteral("darkred"),
        QStringLiteral("orangered"),  QStringLiteral("pink"),       QStringLiteral("deeppink"),
        QStringLiteral("purple"),     QStringLiteral("indigo"),     QStringLiteral("yellow"),
        QStringLiteral("gold"),       QStringLiteral("darkgreen"),  QStringLiteral("forestgreen"),
        QStringLiteral("green"),      QStringLiteral("lime"),       QStringLiteral("darkblue"),
        QStringLiteral("blue"),       QStringLiteral("mediumblue"), QStringLiteral("lightblue"),
        QStringLiteral("gray"),       QStringLiteral("black"),      QStringLiteral("white"),
    };
    return names;
}

PenColorItem::PenColorItem(QColor color, QWidget* parent)
    : QComboBox(parent)
{
    setIconSize(kIconSize);
    for (const QString& name : colorNames()) {
        QPixmap swatch(64, 14);
        swatch.fill(QColor(name));
        addItem(QIcon(swatch), QString());
    }
    setCurrentIndex(getColorFromQColor(color));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenColorItem::penColorDidChange);
}

void PenColorItem::setPenColor(const QColor& color)
{
    setCurrentIndex(getColorFromQColor(color));
}

QColor PenColorItem::penColor() const
{
    QColor c;
    c.setNamedColor(colorNames().value(currentIndex(), colorNames().first()));
    return c;
}

int PenColorItem::getColorFromQColor(QColor color)
{
    const QStringList& names = colorNames();
    for (int i = 0; i < names.size(); ++i) {
        if (compareColors(QColor(names.at(i)), color))
            return i;
    }
    return 0;
}

bool PenColorItem::compareColors(QColor a, QColor b)
{
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

// ------------------------------------------------------------ PenStyleItem

PenStyleItem::PenStyleItem(ePenStyle style, QWidget* parent)
    : QComboBox(parent)
{
    setIconSize(kIconSize);
    for (const char* name : {"line_solid", "line_dashed", "line_dotted", "line_dash_dot",
                             "line_dash_dot_dot"})
        addItem(QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))), QString());
    setCurrentIndex(int(style));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenStyleItem::penStyleDidChange);
}

// ------------------------------------------------------------- the toggles

CButtonItem::CButtonItem(bool selected, QWidget* parent)
    : QPushButton(parent)
    , m_bSelected(selected)
{
    setFlat(true);
    setStyleSheet(QStringLiteral("background-color:transparent"));
    connect(this, &QPushButton::clicked, this, &CButtonItem::onClicked);
}

void CButtonItem::setSelected(const bool& selected)
{
    m_bSelected = selected;
}

void CButtonItem::onClicked()
{
    setSelected(!m_bSelected);
    emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool selected, QWidget* parent)
    : CButtonItem(selected, parent)
{
    setSelected(selected);
}

void VisibleItem::setSelected(const bool& selected)
{
    CButtonItem::setSelected(selected);
    setIcon(QIcon(selected ? QStringLiteral(":/images/visible.png")
                           : QStringLiteral(":/images/unvisible.png")));
}

LockItem::LockItem(bool selected, QWidget* parent)
    : CButtonItem(selected, parent)
{
    setSelected(selected);
}

void LockItem::setSelected(const bool& selected)
{
    CButtonItem::setSelected(selected);
    setIcon(QIcon(selected ? QStringLiteral(":/images/lock.png")
                           : QStringLiteral(":/images/unlock.png")));
}

// --------------------------------------------------------------- LabelItem

LabelItem::LabelItem(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    // The hint follows the choices, which are rebuilt per shape.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addItem(QStringLiteral("None"));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LabelItem::onCurrentIndexChanged);
}

void LabelItem::setShapeLabel(const int& supported)
{
    if (supported == 0 || supported == m_supported)
        return;
    // The rebuild moves the current item; that is no choice of the user.
    const bool blocked = blockSignals(true);
    while (count() > 1)
        removeItem(count() - 1);
    addItem(QStringLiteral("All support"));
    m_supported = supported;
    for (const LabelChoice& c : kLabelChoices) {
        if (!(supported & c.bit))
            continue;
        QString name = text(c.key);
        if (c.second)
            name += QStringLiteral(" & ") + text(c.second);
        addItem(name);
    }
    setCurrentIndex(0);
    m_shown = 0;
    blockSignals(blocked);
}

void LabelItem::reset()
{
    const bool blocked = blockSignals(true);
    while (count() > 1)
        removeItem(count() - 1);
    setCurrentIndex(0);
    m_supported = 0;
    m_shown = 0;
    blockSignals(blocked);
}

void LabelItem::setShowLabel(const int& shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    int index = 0;
    if (shown != 0 && shown == m_supported) {
        index = 1;
    } else if (shown != 0) {
        int position = 2;
        for (const LabelChoice& c : kLabelChoices) {
            if (!(m_supported & c.bit))
                continue;
            if (shown & c.bit) {
                index = position;
                break;
            }
            ++position;
        }
    }
    const bool blocked = blockSignals(true);
    setCurrentIndex(index);
    blockSignals(blocked);
}

void LabelItem::onCurrentIndexChanged(int index)
{
    if (index <= 0) {
        m_shown = 0;
    } else if (index == 1) {
        m_shown = m_supported;
    } else {
        int position = 2;
        for (const LabelChoice& c : kLabelChoices) {
            if (!(m_supported & c.bit))
                continue;
            if (position == index) {
                m_shown = c.bit;
                break;
            }
            ++position;
        }
    }
    emit labelStatesDidChange();
}

// ----------------------------------------------------------- VxMeasureItem

VxMeasureItem::VxMeasureItem(eItemType kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    switch (kind) {
    case ITEM_VISIBLE: {
        auto* w = new VisibleItem(true, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_LOCK: {
        auto* w = new LockItem(false, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_LABEL: {
        auto* w = new LabelItem(this);
        connect(w, &LabelItem::labelStatesDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_PEN_WIDTH: {
        auto* w = new PenWidthItem(0, this);
        connect(w, &PenWidthItem::penWidthDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_PEN_COLOR: {
        auto* w = new PenColorItem(QColor(Qt::red), this);
        connect(w, &PenColorItem::penColorDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_PEN_STYLE: {
        auto* w = new PenStyleItem(PEN_SOLID, this);
        connect(w, &PenStyleItem::penStyleDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    case ITEM_POINT: {
        auto* w = new InfoPointItem(this);
        connect(w, &InfoPointItem::pointChannged, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    default: {
        // Names, texts and numbers; an unknown kind shows as a number.
        if (kind != ITEM_NAME && kind != ITEM_TEXT)
            m_kind = ITEM_NUMBER;
        auto* w = new InfoBaseItem(m_kind, this);
        connect(w, &InfoBaseItem::contentDidChange, this, &VxMeasureItem::contentChanged);
        m_pWidget = w;
        break;
    }
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pWidget);
    setMinimumWidth(DpiScale(minimumWidthOf(m_kind)));
}

InfoBaseItem* VxMeasureItem::base() const
{
    return (m_kind == ITEM_NAME || m_kind == ITEM_TEXT || m_kind == ITEM_NUMBER)
               ? static_cast<InfoBaseItem*>(m_pWidget)
               : nullptr;
}

InfoPointItem* VxMeasureItem::point() const
{
    return m_kind == ITEM_POINT ? static_cast<InfoPointItem*>(m_pWidget) : nullptr;
}

void VxMeasureItem::setEditable(const bool& editable)
{
    m_bEditable = editable;
    if (InfoBaseItem* b = base()) {
        b->m_bEditable = editable;
    } else if (InfoPointItem* p = point()) {
        p->m_pX->m_bEditable = editable;
        p->m_pY->m_bEditable = editable;
    } else {
        m_pWidget->setEnabled(editable);
    }
}

void VxMeasureItem::setLock(const bool& locked)
{
    m_bLocked = locked;
    if (InfoBaseItem* b = base()) {
        b->m_bLocked = locked;
    } else if (InfoPointItem* p = point()) {
        p->m_pX->m_bLocked = locked;
        p->m_pY->m_bLocked = locked;
    } else if (m_kind != ITEM_LOCK) {
        // The lock toggle stays usable, so that a locked shape can be unlocked.
        m_pWidget->setEnabled(!locked);
    }
}

void VxMeasureItem::setContent(const bool& on)
{
    if (m_kind == ITEM_VISIBLE || m_kind == ITEM_LOCK)
        static_cast<CButtonItem*>(m_pWidget)->setSelected(on);
}

void VxMeasureItem::setContent(const int& width)
{
    if (m_kind == ITEM_PEN_WIDTH)
        static_cast<PenWidthItem*>(m_pWidget)->setValue(width);
}

void VxMeasureItem::setLabelContent(const int& supported)
{
    if (m_kind == ITEM_LABEL)
        static_cast<LabelItem*>(m_pWidget)->setShapeLabel(supported);
}

void VxMeasureItem::setLabelShown(const int& shown)
{
    if (m_kind == ITEM_LABEL)
        static_cast<LabelItem*>(m_pWidget)->setShowLabel(shown);
}

void VxMeasureItem::setContent(const QColor& color)
{
    if (m_kind == ITEM_PEN_COLOR)
        static_cast<PenColorItem*>(m_pWidget)->setPenColor(color);
}

void VxMeasureItem::setContent(const ePenStyle& style)
{
    if (m_kind == ITEM_PEN_STYLE)
        static_cast<PenStyleItem*>(m_pWidget)->setCurrentIndex(int(style));
}

void VxMeasureItem::setContent(const QString& s)
{
    if (m_kind == ITEM_NAME || m_kind == ITEM_TEXT)
        base()->setString(s);
}

void VxMeasureItem::setContent(const double& value)
{
    if (m_kind == ITEM_NUMBER)
        base()->setNumber(value);
}

void VxMeasureItem::setContent(const QPointF& p)
{
    if (InfoPointItem* item = point())
        item->setPoint(p);
}

void VxMeasureItem::getContent(bool* on) const
{
    if (on && (m_kind == ITEM_VISIBLE || m_kind == ITEM_LOCK))
        *on = static_cast<CButtonItem*>(m_pWidget)->m_bSelected;
}

void VxMeasureItem::getContent(int* width) const
{
    if (width && m_kind == ITEM_PEN_WIDTH)
        *width = static_cast<PenWidthItem*>(m_pWidget)->value();
}

void VxMeasureItem::getLabelShown(int* shown) const
{
    if (shown && m_kind == ITEM_LABEL)
        *shown = static_cast<LabelItem*>(m_pWidget)->m_shown;
}

void VxMeasureItem::getContent(QColor* color) const
{
    if (color && m_kind == ITEM_PEN_COLOR)
        *color = static_cast<PenColorItem*>(m_pWidget)->penColor();
}

void VxMeasureItem::getContent(ePenStyle* style) const
{
    if (style && m_kind == ITEM_PEN_STYLE)
        *style = ePenStyle(static_cast<PenStyleItem*>(m_pWidget)->currentIndex());
}

void VxMeasureItem::getContent(QString* s) const
{
    if (s && (m_kind == ITEM_NAME || m_kind == ITEM_TEXT))
        *s = base()->m_string;
}

void VxMeasureItem::getContent(double* value) const
{
    if (value && m_kind == ITEM_NUMBER)
        *value = base()->m_number;
}

void VxMeasureItem::getContent(QPointF* p) const
{
    if (p && m_kind == ITEM_POINT)
        *p = point()->m_point;
}

void VxMeasureItem::beginEdit(QPoint pos)
{
    if (InfoBaseItem* b = base())
        b->setEditState(true);
    else if (InfoPointItem* p = point())
        p->beginEdit(p->width() / 2 > pos.x());
}
