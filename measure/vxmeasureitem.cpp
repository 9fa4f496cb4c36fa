/*
 * Measurement cells exist here in two forms over shared helpers for cell text, label choices and
 * colours. VxMeasureItem wraps one live widget chosen by its kind, while VxMeasureDelegate paints
 * cells from the model's roles and builds a widget while a cell is being edited. An edit through
 * the delegate runs from a press in editorEvent or the view's own edit call to createEditor and
 * setEditorData, then back through commitData and setModelData into the model. Painting, size
 * hints and editor placement share the same geometry functions, so a cell keeps its layout when
 * its editor opens. Label widgets need their supported mask before their shown mask, since the
 * second is looked up within the first.
 */
#include "measure/vxmeasureitem.h"

#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshape.h"
#include "measure/texteditdialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyleOption>

#include <cmath>
#include <functional>

namespace {

// Shared by the combo boxes and by the boxes the delegate paints, so that icons keep their size
// when an editor opens over a painted cell.
const QSize kIconSize(64, 16);

// Label choices after "None" and "All support", in item order.
struct LabelChoice {
    // Tested against the supported mask to decide whether the choice is offered at all, and
    // returned as the shown mask once it is picked.
    int bit;
    // Looked up through langText when the list of choices is built.
    const char* key;
    const char* second; // joined with " & " when set
};
// The order here is the order of the combo box entries. labelChoiceTexts, labelChoiceIndex and
// labelChoiceShown walk this table with the same skipping rule, so a position means the same
// choice in all three.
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

} // namespace

// Cuts a text down to what a cell can show: at most the given number of lines, each elided to the
// width in pixels. With two lines allowed, "a\nb\nc" becomes "a" and "b" followed by an ellipsis.
// When widest is given it receives the width of the broadest line kept, never more than width.
QString measureCellText(const QString& text, const QFontMetrics& fm, int width, int lines, int* widest)
{
    // A width or line count of zero or less is treated as 1, so the loop below yields at least one
    // line and the qMax calls start from usable numbers.
    width = qMax(1, width);
    lines = qMax(1, lines);
    // No line of more characters than this fits the width whatever its
    // characters; the measuring and the eliding look at no more than that.
    const int maxChars = qMax(16, 4 * width / qMax(1, fm.averageCharWidth()));
    const QChar ellipsis(0x2026);
    QStringList out;
    int wide = 0;
    int from = 0;
    for (;;) {
        // The search goes one line at a time and ends with the last line shown, so the rest of a
        // long text is not split up.
        const int end = text.indexOf(QLatin1Char('\n'), from);
        const int stop = end < 0 ? text.size() : end;
        // Only the first maxChars characters are copied. With a width of 100 and an average
        // character width of 7 the limit is 400 / 7 = 57, so a line of a million characters costs
        // no more than one of 57.
        QString line = text.mid(from, qMin(stop - from, maxChars));
        const bool cut = stop - from > maxChars;
        // The limit may fall between the two halves of a surrogate pair. The lone first half is
        // dropped, as it would otherwise be drawn as a broken character.
        if (cut && !line.isEmpty() && line.at(line.size() - 1).isHighSurrogate())
            line.chop(1);
        // Two cases end the loop: the text has run out, or the line quota is filled. They are told
        // apart by end, which is non-negative in the second case because a newline still follows.
        const bool last = end < 0 || out.size() + 1 == lines;
        // Lines left out show as an ellipsis on the last shown one. A line
        // cut short is elided whatever it measures; an elided line fills the
        // width but for less than a character.
        if (cut || (last && end >= 0))
            line += ellipsis;
        // A cut line is given a width one above the limit, which sends it into the eliding branch
        // without being measured.
        const int advance = cut ? width + 1 : fm.horizontalAdvance(line);
        if (advance > width) {
            line = fm.elidedText(line, Qt::ElideRight, width);
            wide = width;
        } else {
            wide = qMax(wide, advance);
        }
        out << line;
        if (last)
            break;
        from = end + 1;
    }
    if (widest)
        *widest = wide;
    // The usual single line is returned directly, without the cost of a join.
    return out.size() == 1 ? out.first() : out.join(QLatin1Char('\n'));
}

// Counts newlines plus one and stops at kMeasureCellLines, so a huge text is scanned no further
// than needed. An empty text counts as one line, and a trailing newline adds an empty line to the
// count while the limit allows it.
int measureCellLines(const QString& text)
{
    int lines = 1;
    for (int at = text.indexOf(QLatin1Char('\n')); at >= 0 && lines < kMeasureCellLines;
         at = text.indexOf(QLatin1Char('\n'), at + 1))
        ++lines;
    return lines;
}

// The floor below which a column of that kind is not sized. VxMeasureItem sets it as its widget's
// minimum and the delegate's sizeHint starts from it, so both forms of a cell agree. Names, texts
// and numbers take the default.
int measureItemMinimumWidth(eItemType kind)
{
    switch (kind) {
    case ITEM_VISIBLE:
    case ITEM_LOCK: return DpiScale(60);
    case ITEM_LABEL:
    case ITEM_PEN_WIDTH:
    case ITEM_PEN_COLOR:
    case ITEM_PEN_STYLE: return DpiScale(90);
    case ITEM_POINT: return DpiScale(140);
    default: return DpiScale(100);
    }
}

QString measureNumberText(double value)
{
    return value < 0 ? QStringLiteral("--") : QStringLiteral("%1").arg(value, 0, 'f', 2);
}

// Builds the entries for a mask of supported labels. If the mask holds just the angle and area
// bits, the result is None, All support, angle, area, at positions 0 to 3. A mask of 0 yields None
// alone, because "All support" would mean nothing.
QStringList labelChoiceTexts(int supported)
{
    QStringList out{QStringLiteral("None")};
    if (supported == 0)
        return out;
    out << QStringLiteral("All support");
    for (const LabelChoice& c : kLabelChoices) {
        if (!(supported & c.bit))
            continue;
        QString name = langText(c.key);
        if (c.second)
            name += QStringLiteral(" & ") + langText(c.second);
        out << name;
    }
    return out;
}

// Turns a shown mask into an entry position. Comparing with the whole supported mask comes before
// the search, so a shape supporting a single label reports position 1, not 2. A mask with several
// but not all supported bits lands on the first of them in table order, and one with no supported
// bit falls back to None.
int labelChoiceIndex(int supported, int shown)
{
    if (shown == 0)
        return 0;
    if (shown == supported)
        return 1;
    // Positions 0 and 1 belong to the two fixed entries, so the table's entries count from 2.
    // Unsupported ones are skipped without advancing, as they have no entry.
    int position = 2;
    for (const LabelChoice& c : kLabelChoices) {
        if (!(supported & c.bit))
            continue;
        if (shown & c.bit)
            return position;
        ++position;
    }
    return 0;
}

// The reverse of labelChoiceIndex: the mask an entry stands for. With angle and area supported,
// index 3 returns the area bit. A negative index, which a combo box reports when nothing is
// current, and an index past the end both give 0.
int labelChoiceShown(int supported, int index)
{
    if (index <= 0)
        return 0;
    if (index == 1)
        return supported;
    int position = 2;
    for (const LabelChoice& c : kLabelChoices) {
        if (!(supported & c.bit))
            continue;
        if (position == index)
            return c.bit;
        ++position;
    }
    return 0;
}

// Limits a point given in display units to the image. The bounds are the image sizes in m_fW and
// m_fH times the unit ratio: with a width of 2000 and a ratio of 0.5, an x of 1200 comes back as
// 1000, and a negative x as 0.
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
    // Without margins the line edit covers the label completely while it is shown.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pEditor);
    m_pEditor->hide();
    m_pEditor->setReadOnly(true);
    // Qt emits editingFinished both on Return and when the focus leaves, so either one ends the
    // edit.
    connect(m_pEditor, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
}

// m_string keeps the value as given, while the label may show dashes in its place. The dashes
// appear for a null string in a cell that cannot be edited; an empty but non-null string shows as
// blank.
void InfoBaseItem::setString(const QString& s)
{
    m_string = s;
    setText(s.isNull() && !m_bEditable ? QStringLiteral("--") : s);
}

// The full value stays in m_number and the label gets the two-decimal text, so reading the number
// back does not go through the rounded display.
void InfoBaseItem::setNumber(const double& value)
{
    m_number = value;
    setText(measureNumberText(value));
}

// Opens the edit when called with true and finishes it when called with false. A text ignores the
// flag, because its modal dialog opens and finishes within one call. Changes are reported through
// contentDidChange after the new value has been stored.
void InfoBaseItem::setEditState(bool edit)
{
    if (!m_bEditable || m_bLocked)
        return;
    if (m_kind == ITEM_TEXT) {
        // The dialog starts from the shown text. Cancelling it, or accepting it unchanged, leaves
        // the item as it was and sends no signal.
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
        // The edit starts from the text on display, so a number is offered with its two decimals.
        m_pEditor->setText(text());
        m_pEditor->selectAll();
        m_pEditor->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Hiding the editor takes its focus and finishes the edit a second time.
    if (!m_bEditing)
        return;
    // Cleared before the editor is hidden. Hiding it makes editingFinished call this method again,
    // and that inner call then returns at the test above.
    m_bEditing = false;
    m_pEditor->hide();
    m_pEditor->setReadOnly(true);
    const QString typed = m_pEditor->text();
    // The comparison is with the shown text, not the stored value. A number of 3.14159 that was
    // opened as "3.14" and left untouched keeps all its digits.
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
    // The stretches 1, 4, 0, 4, 1 and the side margins of 5 are repeated in pointParts for the
    // painted cell. A change here has to be made there too, or the two layouts drift apart.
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
    // Both coordinates report to the same slot, which reads the pair afresh and so need not know
    // which one was edited.
    connect(m_pX, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    connect(m_pY, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    setPoint(QPointF());
}

// Shows the pair, or a single pair of dashes for (0, 0), which stands for no point. The dashes are
// drawn by the x item, while the brackets, the comma and the y item are hidden.
void InfoPointItem::setPoint(const QPointF& p)
{
    m_point = p;
    const bool none = p.x() == 0.0 && p.y() == 0.0;
    m_pOpen->setVisible(!none);
    m_pComma->setVisible(!none);
    m_pClose->setVisible(!none);
    m_pY->setVisible(!none);
    if (none) {
        // A negative number is what measureNumberText turns into dashes. The -1 lives in the x
        // item alone; m_point still holds the (0, 0) it was given.
        m_pX->setNumber(-1.0);
    } else {
        m_pX->setNumber(p.x());
        m_pY->setNumber(p.y());
    }
    // The cell holding the point sizes itself from the new texts.
    updateGeometry();
}

// Starts the edit of x when first is true and of y otherwise. The chosen item still applies its
// own editable and locked flags.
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
    // m_point is updated before the signal goes out, so a listener that calls getContent receives
    // the new point.
    setPoint(p);
    emit pointChannged();
}

// ------------------------------------------------------------ PenWidthItem

PenWidthItem::PenWidthItem(int width, QWidget* parent)
    : QSpinBox(parent)
{
    // Range and value are set before the connection is made, so building the spin box sends no
    // penWidthDidChange.
    setRange(0, 8);
    setValue(width);
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PenWidthItem::penWidthDidChange);
}

// Decides whether typed input may stand. For "12" in the range 0 to 8 the base class answers
// Invalid, which would refuse the key; answering Intermediate lets it stand until fixup turns it
// into 8. Input with other characters in it remains invalid.
QValidator::State PenWidthItem::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // A whole number outside the range is taken and clamped by fixup.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*\\s*$"));
    // Digits are optional in the pattern, so an empty field or a lone sign may also stand while
    // the user is still typing.
    return number.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

// Clamps a whole number into the range: "12" becomes "8" and "-3" becomes "0". Parsing as 64 bits
// lets numbers too large for an int be clamped as well; what still fails to parse is left to the
// base class.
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
    // The position in this list is the combo box index, and swatchIcon builds its icons in the
    // same order. The first name is also the fallback for a colour that is not listed.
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
        // The entries carry a swatch and no text, so the colour can be told only by its position
        // in colorNames.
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

// Maps the current index back through colorNames. An index of -1, when nothing is current, gives
// the first colour.
QColor PenColorItem::penColor() const
{
    QColor c;
    c.setNamedColor(colorNames().value(currentIndex(), colorNames().first()));
    return c;
}

// Finds the position of an exact red, green and blue match. A colour that is not in the list
// returns 0 and so displays as red.
int PenColorItem::getColorFromQColor(QColor color)
{
    const QStringList& names = colorNames();
    for (int i = 0; i < names.size(); ++i) {
        if (compareColors(QColor(names.at(i)), color))
            return i;
    }
    return 0;
}

// Alpha is left out on purpose of the match: a half-transparent red is found under the same entry
// as an opaque one.
bool PenColorItem::compareColors(QColor a, QColor b)
{
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

// ------------------------------------------------------------ PenStyleItem

PenStyleItem::PenStyleItem(ePenStyle style, QWidget* parent)
    : QComboBox(parent)
{
    setIconSize(kIconSize);
    // An entry's position is taken as the numeric value of ePenStyle, here and when the choice is
    // read back. The order has to follow the enum, and styleIcon holds the same order for painted
    // cells.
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

// The state is flipped before the signal, so listeners read the new one. Setting the state from
// code through setSelected sends no signal; a click does.
void CButtonItem::onClicked()
{
    setSelected(!m_bSelected);
    emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool selected, QWidget* parent)
    : CButtonItem(selected, parent)
{
    // The base constructor stored the flag without choosing an icon, so the state is set once more
    // to load the matching picture.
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
    // Gives the button its first icon, which the base constructor does not set.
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

// Rebuilds the entries for another supported mask and goes back to None. A mask of 0, or the one
// already held, changes nothing, so refreshing the same shape keeps the current choice; reset is
// the way back to a bare list.
void LabelItem::setShapeLabel(const int& supported)
{
    if (supported == 0 || supported == m_supported)
        return;
    // The rebuild moves the current item; that is no choice of the user.
    const bool blocked = blockSignals(true);
    // Entry 0 is None and stays. Removing from the end avoids renumbering the entries still to be
    // removed.
    while (count() > 1)
        removeItem(count() - 1);
    m_supported = supported;
    // The first text is None, which the box already holds, hence mid(1).
    addItems(labelChoiceTexts(supported).mid(1));
    setCurrentIndex(0);
    // Kept in step with the entry just selected. With an old mask left here, setShowLabel would
    // take an equal mask for no change and leave the box on None.
    m_shown = 0;
    // Restores the earlier blocking state instead of simply unblocking, so a caller that had
    // blocked the signals keeps them blocked.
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

// Selects the entry for a mask without reporting it as a user's choice. The position is worked out
// from m_supported, so setShapeLabel has to come first: with nothing supported, a mask ends up on
// None.
void LabelItem::setShowLabel(const int& shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    const bool blocked = blockSignals(true);
    setCurrentIndex(labelChoiceIndex(m_supported, shown));
    blockSignals(blocked);
}

// Reached for the user's choices, since the setters above block signals. The mask is stored before
// the signal so that listeners can read m_shown.
void LabelItem::onCurrentIndexChanged(int index)
{
    m_shown = labelChoiceShown(m_supported, index);
    emit labelStatesDidChange();
}

// ----------------------------------------------------------- VxMeasureItem

VxMeasureItem::VxMeasureItem(eItemType kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    // Each kind gets one inner widget whose change signal is passed on as contentChanged. The
    // static_casts further down rely on this pairing of m_kind and the class of m_pWidget, so a
    // new kind needs a matching branch in both places.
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
    // Uses m_kind rather than the argument, because an unknown kind has been turned into a number
    // by now.
    setMinimumWidth(measureItemMinimumWidth(m_kind));
}

// Null for the kinds that have no InfoBaseItem. Callers that have already tested for a name, text
// or number use the result without checking it.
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

// Text, number and point cells remain enabled and only refuse to open their editor, so they are
// not greyed out. The other widgets are disabled as a whole.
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

// Works as setEditable does, through a flag that setEditState tests or by disabling the inner
// widget.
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

// The setContent overloads are picked by argument type and ignore a value that does not fit the
// item's kind. Setting a toggle this way changes its state without sending contentChanged.
void VxMeasureItem::setContent(const bool& on)
{
    if (m_kind == ITEM_VISIBLE || m_kind == ITEM_LOCK)
        static_cast<CButtonItem*>(m_pWidget)->setSelected(on);
}

// The spin box limits the width to 0 to 8. If its value changes as a result, contentChanged is
// sent just as for a user's edit, so a caller filling a cell has to expect that.
void VxMeasureItem::setContent(const int& width)
{
    if (m_kind == ITEM_PEN_WIDTH)
        static_cast<PenWidthItem*>(m_pWidget)->setValue(width);
}

// Labels have methods of their own names because their masks are plain ints, which setContent
// already takes as a pen width.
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

// Selecting another colour entry is reported as contentChanged, even when the call comes from
// code.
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

// The getters write through the pointer only when it is non-null and the kind matches. Otherwise
// the caller's variable keeps its value, so it should be initialised beforehand.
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

// Returns the stored string, so the dashes shown for a null string do not leak into the data.
void VxMeasureItem::getContent(QString* s) const
{
    if (s && (m_kind == ITEM_NAME || m_kind == ITEM_TEXT))
        *s = base()->m_string;
}

// Returns the unrounded number, not the two decimals on display.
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

// For a point, the half that was hit decides the coordinate. In an item 140 pixels wide, an x
// position of 69 edits x and one of 70 edits y.
void VxMeasureItem::beginEdit(QPoint pos)
{
    if (InfoBaseItem* b = base())
        b->setEditState(true);
    else if (InfoPointItem* p = point())
        p->beginEdit(p->width() / 2 > pos.x());
}

// ------------------------------------------------------- VxMeasureDelegate

namespace {

// A list editor that closes when its popup does. The list hides its popup
// before it takes the chosen entry, so the editor closes a turn later, once
// the choice has been committed.
template <class Base>
class CellCombo : public Base
{
public:
    using Base::Base;
    // Empty until createEditor fills it in; a box without it just hides its popup.
    std::function<void()> onHidden;
    void hidePopup() override
    {
        Base::hidePopup();
        // With this object as the context of the queued call, Qt drops the call if the editor is
        // destroyed before its turn comes.
        if (onHidden)
            QMetaObject::invokeMethod(this, onHidden, Qt::QueuedConnection);
    }
};
using CellLabels = CellCombo<LabelItem>;
using CellColors = CellCombo<PenColorItem>;
using CellStyles = CellCombo<PenStyleItem>;

// Which coordinate a point editor edits.
const char* const kPartProperty = "orvalisPointPart";
// Set once an editor holds its cell's value; later refreshes of the row
// leave typed text alone.
const char* const kFilledProperty = "orvalisFilled";

// The four icons are loaded once, on first use, because this runs for each toggle painted. Locks
// start at offset 2 and the "on" state adds 1, so a closed lock is icon 3.
const QIcon& toggleIcon(eItemType kind, bool on)
{
    static const QIcon icons[4] = {
        QIcon(QStringLiteral(":/images/unvisible.png")), QIcon(QStringLiteral(":/images/visible.png")),
        QIcon(QStringLiteral(":/images/unlock.png")),    QIcon(QStringLiteral(":/images/lock.png")),
    };
    return icons[(kind == ITEM_LOCK ? 2 : 0) + (on ? 1 : 0)];
}

// A style outside the five known ones is clamped to the nearest end, which keeps the array access
// in range.
const QIcon& styleIcon(int style)
{
    static const QIcon icons[5] = {
        QIcon(QStringLiteral(":/images/line_solid.png")),    QIcon(QStringLiteral(":/images/line_dashed.png")),
        QIcon(QStringLiteral(":/images/line_dotted.png")),   QIcon(QStringLiteral(":/images/line_dash_dot.png")),
        QIcon(QStringLiteral(":/images/line_dash_dot_dot.png")),
    };
    return icons[qBound(0, style, 4)];
}

// Swatches are built once and indexed as colorNames is. A colour outside that list is painted with
// the first swatch, as the combo box would show it.
const QIcon& swatchIcon(const QColor& color)
{
    static const QList<QIcon> icons = [] {
        QList<QIcon> out;
        for (const QString& name : PenColorItem::colorNames()) {
            QPixmap swatch(64, 14);
            swatch.fill(QColor(name));
            out << QIcon(swatch);
        }
        return out;
    }();
    return icons.at(PenColorItem::getColorFromQColor(color));
}

// The widest a text column grows to fit its texts, in average characters.
constexpr int kCellTextChars = 60;

// The cap in pixels: with an average character width of 7 it is 420. An average reported as 0
// counts as 1.
int cellTextWidth(const QFontMetrics& fm)
{
    return kCellTextChars * qMax(1, fm.averageCharWidth());
}

eItemType kindOf(const QModelIndex& index)
{
    return eItemType(index.data(CELL_KIND_ROLE).toInt());
}

// The same exact comparison InfoPointItem uses for "no point", so painted cells and widgets show
// dashes for the same values.
bool isPointZero(const QPointF& p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

// The parts of a point cell, laid out as the point editor lays out its
// labels: "(", x, ",", y, ")" with stretches 1, 4, 0, 4, 1 inside margins
// of 5 pixels.
struct PointParts {
    QRect open, x, comma, y, close;
};

// Divides a cell into the five parts used by paint and by the point editor's placement. A cell 150
// wide with a comma of 4 leaves 140 inside the margins, so a unit is 136 / 10 = 13: the parts are
// 13, 52, 4, 52 and 19 wide.
PointParts pointParts(const QRect& cell, const QFontMetrics& fm)
{
    const QRect r = cell.adjusted(5, 0, -5, 0);
    const int comma = fm.horizontalAdvance(QLatin1Char(','));
    const int unit = qMax(0, r.width() - comma) / 10;
    PointParts p;
    int x = r.left();
    p.open = QRect(x, r.top(), unit, r.height());
    x += unit;
    p.x = QRect(x, r.top(), 4 * unit, r.height());
    x += 4 * unit;
    p.comma = QRect(x, r.top(), comma, r.height());
    x += comma;
    p.y = QRect(x, r.top(), 4 * unit, r.height());
    x += 4 * unit;
    // The last part takes the pixels lost in the division. QRect::right() is the last pixel inside
    // the rectangle, hence the + 1.
    p.close = QRect(x, r.top(), qMax(0, r.right() + 1 - x), r.height());
    return p;
}

} // namespace

VxMeasureDelegate::VxMeasureDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

// Measured on first use and then kept in m_rowHeight, since building widgets for each painted cell
// would be far too slow. A value of 0 or less means it is not known yet.
int VxMeasureDelegate::rowHeight() const
{
    if (m_rowHeight > 0)
        return m_rowHeight;
    // The heights the editors ask for, with the table's style and font.
    QComboBox combo(m_view);
    combo.setIconSize(kIconSize);
    combo.addItem(swatchIcon(Qt::red), QString());
    // A widget that was never shown has not had its style and font applied; polishing it first
    // makes the size hint the real one.
    combo.ensurePolished();
    QSpinBox spin(m_view);
    spin.ensurePolished();
    m_rowHeight = qMax(qMax(combo.sizeHint().height(), spin.sizeHint().height()),
                       m_view->fontMetrics().height() + 4);
    return m_rowHeight;
}

// The upper bound of what sizeHint can return for a text cell: the capped text width plus the same
// 8 pixels of padding, or the minimum width if that is larger.
int VxMeasureDelegate::widestTextCell() const
{
    return qMax(measureItemMinimumWidth(ITEM_TEXT), cellTextWidth(m_view->fontMetrics()) + 8);
}

int VxMeasureDelegate::textRowHeight(const QString& text) const
{
    return linesRowHeight(measureCellLines(text));
}

// A row is never lower than its editors need. With a line spacing of 16 and a base height of 24,
// one line gives 24 and three give 3 * 16 + 4 = 52; paint reverses this sum to find how many lines
// fit.
int VxMeasureDelegate::linesRowHeight(int lines) const
{
    return qMax(rowHeight(), lines * m_view->fontMetrics().lineSpacing() + 4);
}

namespace {

// The rectangle of a list or spin box in a cell: the cell's width, its own
// height, centred.
QRect boxRect(const QRect& cell, int height)
{
    // In a row made tall by its text the box keeps its own height: 24 in a cell of 52 sits 14
    // pixels below the top. In a lower cell it shrinks to fit.
    const int h = qMin(height, cell.height());
    return QRect(cell.left(), cell.top() + (cell.height() - h) / 2, cell.width(), h);
}

// A list or spin box drawn in a cell: never focused, hovered or selected.
void initBox(QStyleOptionComplex& box, const QWidget* widget, const QRect& cell, int height, bool enabled)
{
    // initFrom copies the rectangle and state of the whole table, so the cell's rectangle and the
    // corrected state have to be set after it.
    box.initFrom(widget);
    box.rect = boxRect(cell, height);
    box.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Selected);
    if (enabled) {
        box.state |= QStyle::State_Enabled;
    } else {
        box.state &= ~QStyle::State_Enabled;
        // The palette's colour group is switched as well, because colours read from it later, such
        // as the spin box's text, do not look at the state flag.
        box.palette.setCurrentColorGroup(QPalette::Disabled);
    }
}

} // namespace

// Draws a cell in two layers: first the item background with its highlight, then the content drawn
// to resemble the widget that would edit it. The values come from the model's roles, so no widget
// is created for painting.
void VxMeasureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const eItemType kind = kindOf(index);
    const bool enabled = index.data(CELL_ENABLED_ROLE).toBool();
    // Kept before the option's text is cleared below, as the branches draw it themselves.
    const QString shown = opt.text;

    // The row's background and highlight, without the item's own text.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The branches change the pen and, for the spin box, the origin; restoring them at the end
    // keeps them from affecting the next cell.
    painter->save();
    switch (kind) {
    case ITEM_VISIBLE:
    case ITEM_LOCK: {
        const int side = style->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, widget);
        QRect r(0, 0, side, side);
        r.moveCenter(option.rect.center());
        toggleIcon(kind, index.data(Qt::EditRole).toBool())
            .paint(painter, r, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        break;
    }
    case ITEM_LABEL:
    case ITEM_PEN_COLOR:
    case ITEM_PEN_STYLE: {
        QStyleOptionComboBox box;
        initBox(box, widget, option.rect, rowHeight(), enabled);
        box.editable = false;
        box.frame = true;
        box.iconSize = kIconSize;
        if (kind == ITEM_LABEL)
            box.currentText = shown;
        else if (kind == ITEM_PEN_COLOR)
            box.currentIcon = swatchIcon(index.data(Qt::EditRole).value<QColor>());
        else
            box.currentIcon = styleIcon(index.data(Qt::EditRole).toInt());
        style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, widget);
        // The complex control draws the frame and arrow; the current text or icon is a separate
        // control and would be absent without this call.
        style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, widget);
        break;
    }
    case ITEM_PEN_WIDTH: {
        QStyleOptionSpinBox box;
        initBox(box, widget, option.rect, rowHeight(), enabled);
        const int value = index.data(Qt::EditRole).toInt();
        box.frame = true;
        box.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        box.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown |
                          QStyle::SC_SpinBoxEditField;
        box.stepEnabled = QAbstractSpinBox::StepNone;
        // The limits 0 and 8 repeat the range of PenWidthItem, so a painted arrow is greyed where
        // the real one would not step.
        if (enabled && value < 8)
            box.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
        if (enabled && value > 0)
            box.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
        // The style places a spin box's parts from its own top-left corner.
        painter->translate(box.rect.topLeft());
        box.rect.moveTopLeft(QPoint(0, 0));
        style->drawComplexControl(QStyle::CC_SpinBox, &box, painter, widget);
        // Asked for after the box was moved to the origin, so the field is in the painter's
        // translated coordinates.
        const QRect field = style->subControlRect(QStyle::CC_SpinBox, &box, QStyle::SC_SpinBoxEditField, widget);
        painter->setPen(box.palette.color(QPalette::Text));
        painter->drawText(field.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        break;
    }
    case ITEM_POINT: {
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        const QPointF p = index.data(Qt::EditRole).toPointF();
        if (isPointZero(p)) {
            painter->drawText(option.rect.adjusted(5, 0, -5, 0), Qt::AlignCenter, QStringLiteral("--"));
            break;
        }
        const PointParts parts = pointParts(option.rect, opt.fontMetrics);
        painter->drawText(parts.open, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("("));
        painter->drawText(parts.x, Qt::AlignCenter, measureNumberText(p.x()));
        painter->drawText(parts.comma, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(","));
        painter->drawText(parts.y, Qt::AlignCenter, measureNumberText(p.y()));
        painter->drawText(parts.close, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(")"));
        break;
    }
    case ITEM_NAME:
    case ITEM_TEXT: {
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        // The lines the row's height holds, cut to the cell.
        const QFontMetrics& fm = opt.fontMetrics;
        // Reverses linesRowHeight: a row of 52 with a line spacing of 16 holds (52 - 4) / 16 = 3
        // lines. The bounds keep at least one line in a very low row and no more than
        // measureCellLines would count.
        const int lines = qBound(1, (option.rect.height() - 4) / qMax(1, fm.lineSpacing()), kMeasureCellLines);
        painter->drawText(option.rect, Qt::AlignCenter, measureCellText(shown, fm, option.rect.width(), lines));
        break;
    }
    default:
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        painter->drawText(option.rect, Qt::AlignCenter, shown);
        break;
    }
    painter->restore();
}

// Gives the width and height a cell asks for, starting from the kind's minimum width and the
// common row height. It measures with the view's font, as rowHeight does, and not with that of the
// option.
QSize VxMeasureDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    const eItemType kind = kindOf(index);
    const QFontMetrics fm = m_view->fontMetrics();
    int width = measureItemMinimumWidth(kind);
    int height = rowHeight();
    switch (kind) {
    case ITEM_NAME:
    case ITEM_TEXT: {
        // A long text widens its column only so far, and its row by a few
        // lines: what the cell shows, not the whole text, is measured.
        const QString text = index.data(Qt::DisplayRole).toString();
        int widest = 0;
        // Called for the widest line; the shortened text itself is not needed here. The cap on the
        // width keeps one long text from stretching the column without limit.
        measureCellText(text, fm, cellTextWidth(fm), kMeasureCellLines, &widest);
        width = qMax(width, widest + 8);
        height = textRowHeight(text);
        break;
    }
    case ITEM_NUMBER: {
        const QSize text = fm.size(0, index.data(Qt::DisplayRole).toString());
        width = qMax(width, text.width() + 8);
        height = qMax(height, text.height() + 4);
        break;
    }
    case ITEM_POINT: {
        const QPointF p = index.data(Qt::EditRole).toPointF();
        // Each coordinate gets 4 tenths of the width between the margins.
        if (!isPointZero(p)) {
            const int part = qMax(fm.horizontalAdvance(measureNumberText(p.x())),
                                  fm.horizontalAdvance(measureNumberText(p.y()))) + 4;
            // Solves the layout of pointParts for the width: margins of 10, the comma, and ten
            // quarters of the wider coordinate, rounded up. A part of 40 asks for 100 more, and a
            // tenth of that times 4 is 40 again. The 4 spare pixels in part cover what the integer
            // division in pointParts drops.
            width = qMax(width, 10 + fm.horizontalAdvance(QLatin1Char(',')) + (part * 10 + 3) / 4);
        }
        break;
    }
    case ITEM_LABEL: {
        // As the list sizes itself to its longest choice.
        int widest = 0;
        // The longest choice counts, not the current one, so the column need not change its width
        // when another label is picked.
        for (const QString& choice : labelChoiceTexts(index.data(CELL_SUPPORTED_ROLE).toInt()))
            widest = qMax(widest, fm.horizontalAdvance(choice));
        QStyleOptionComboBox box;
        box.initFrom(m_view);
        box.editable = false;
        box.frame = true;
        const QSize contents(widest, qMax(fm.height(), 14) + 2);
        // The style adds the room for its frame and arrow to the size of the contents.
        width = qMax(width, m_view->style()->sizeFromContents(QStyle::CT_ComboBox, &box, contents, m_view).width());
        break;
    }
    default:
        break;
    }
    return QSize(width, height);
}

// Builds the widget that edits a cell and wires its change signal to commitData. Values are not
// set here; the view calls setEditorData next, which fills the widget without triggering those
// connections.
QWidget* VxMeasureDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    Q_UNUSED(option);
    // This method is const in Qt's interface, while the delegate's signals are not, so the lambdas
    // emit through a non-const pointer.
    auto* self = const_cast<VxMeasureDelegate*>(this);
    // A list commits each choice and closes with its popup.
    auto closeWithPopup = [self](auto* combo) {
        combo->onHidden = [self, combo] { emit self->closeEditor(combo, QAbstractItemDelegate::NoHint); };
    };
    switch (kindOf(index)) {
    case ITEM_NAME:
    case ITEM_NUMBER:
    case ITEM_POINT: {
        auto* edit = new QLineEdit(parent);
        // The coordinate is fixed on the editor itself when it is created. Later steps read it
        // from there, so a change of m_editX does not redirect an editor that is already open.
        if (kindOf(index) == ITEM_POINT)
            edit->setProperty(kPartProperty, m_editX ? 0 : 1);
        return edit;
    }
    case ITEM_LABEL: {
        auto* combo = new CellLabels(parent);
        closeWithPopup(combo);
        connect(combo, &LabelItem::labelStatesDidChange, self, [self, combo] { emit self->commitData(combo); });
        return combo;
    }
    case ITEM_PEN_WIDTH: {
        auto* spin = new PenWidthItem(0, parent);
        // Each step is an edit of its own, as each choice of a list is.
        connect(spin, &PenWidthItem::penWidthDidChange, self, [self, spin] {
            // Commit comes before close, since closing makes the view give up the editor whose
            // value is still to be read.
            emit self->commitData(spin);
            emit self->closeEditor(spin, QAbstractItemDelegate::NoHint);
        });
        return spin;
    }
    case ITEM_PEN_COLOR: {
        auto* combo = new CellColors(QColor(Qt::red), parent);
        closeWithPopup(combo);
        connect(combo, &PenColorItem::penColorDidChange, self, [self, combo] { emit self->commitData(combo); });
        return combo;
    }
    case ITEM_PEN_STYLE: {
        auto* combo = new CellStyles(PEN_SOLID, parent);
        closeWithPopup(combo);
        connect(combo, &PenStyleItem::penStyleDidChange, self, [self, combo] { emit self->commitData(combo); });
        return combo;
    }
    default:
        // Toggles flip on a press; the text opens its dialog instead.
        return nullptr;
    }
}

namespace {

// The text a line editor starts from: what the cell (or the point's
// coordinate) shows.
QString shownText(QWidget* editor, const QModelIndex& index)
{
    if (kindOf(index) != ITEM_POINT)
        return index.data(Qt::DisplayRole).toString();
    const QPointF p = index.data(Qt::EditRole).toPointF();
    return measureNumberText(editor->property(kPartProperty).toInt() == 0 ? p.x() : p.y());
}

} // namespace

void VxMeasureDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case ITEM_NAME:
    case ITEM_NUMBER:
    case ITEM_POINT: {
        // The view calls this again when the cell's data changes. Without the mark, a refresh of
        // the row during typing would replace what was typed so far.
        if (editor->property(kFilledProperty).toBool())
            return;
        editor->setProperty(kFilledProperty, true);
        auto* edit = static_cast<QLineEdit*>(editor);
        edit->setText(shownText(editor, index));
        edit->selectAll();
        return;
    }
    case ITEM_LABEL: {
        auto* labels = static_cast<LabelItem*>(editor);
        // The supported mask goes first, because the shown mask is looked up among its entries.
        // Both setters block their own signals, so no blocker is needed here.
        labels->setShapeLabel(index.data(CELL_SUPPORTED_ROLE).toInt());
        labels->setShowLabel(index.data(Qt::EditRole).toInt());
        return;
    }
    case ITEM_PEN_WIDTH: {
        // Without the blocker, going from the initial 0 to the cell's width would count as a step,
        // which commits and closes the editor at once.
        const QSignalBlocker block(editor);
        static_cast<PenWidthItem*>(editor)->setValue(index.data(Qt::EditRole).toInt());
        return;
    }
    case ITEM_PEN_COLOR: {
        // The editor starts out red; moving it to the cell's colour must not be committed as a
        // choice.
        const QSignalBlocker block(editor);
        static_cast<PenColorItem*>(editor)->setPenColor(index.data(Qt::EditRole).value<QColor>());
        return;
    }
    case ITEM_PEN_STYLE: {
        // As with the colour, filling in the present style must not count as picking it.
        const QSignalBlocker block(editor);
        static_cast<PenStyleItem*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
        return;
    }
    default:
        return;
    }
}

void VxMeasureDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case ITEM_NAME:
    case ITEM_NUMBER:
    case ITEM_POINT: {
        const QString typed = static_cast<QLineEdit*>(editor)->text();
        // Unchanged text writes nothing. A number of 3.14159 shown as "3.14" would otherwise lose
        // digits merely by being opened and closed.
        if (typed == shownText(editor, index))
            return;
        if (kindOf(index) == ITEM_NAME) {
            model->setData(index, typed, Qt::EditRole);
            return;
        }
        bool ok = false;
        const double v = singleByteCharSet(typed).trimmed().toDouble(&ok);
        // A value that is no finite number keeps the old one.
        if (!ok || !std::isfinite(v))
            return;
        if (kindOf(index) == ITEM_NUMBER) {
            model->setData(index, v, Qt::EditRole);
            return;
        }
        // The other coordinate comes from the model and not from its displayed text. Setting x to
        // 5 in (1.234, 6.789) writes (5, 6.789), with y unrounded.
        QPointF p = index.data(Qt::EditRole).toPointF();
        (editor->property(kPartProperty).toInt() == 0 ? p.rx() : p.ry()) = v;
        // (0, 0) stands for no point: such an edit is dropped.
        if (!isPointZero(p))
            model->setData(index, p, Qt::EditRole);
        return;
    }
    case ITEM_LABEL:
        // What is stored is the mask of labels, not the position in the list, which would depend
        // on what the shape supports.
        model->setData(index, static_cast<LabelItem*>(editor)->m_shown, Qt::EditRole);
        return;
    case ITEM_PEN_WIDTH:
        model->setData(index, static_cast<PenWidthItem*>(editor)->value(), Qt::EditRole);
        return;
    case ITEM_PEN_COLOR:
        model->setData(index, static_cast<PenColorItem*>(editor)->penColor(), Qt::EditRole);
        return;
    case ITEM_PEN_STYLE:
        model->setData(index, static_cast<PenStyleItem*>(editor)->currentIndex(), Qt::EditRole);
        return;
    default:
        return;
    }
}

// A point's editor covers just the coordinate being edited, so the brackets and the other number
// stay visible around it. List and spin boxes take the rectangle they were painted in, so opening
// one does not move it.
void VxMeasureDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case ITEM_POINT: {
        const PointParts parts = pointParts(option.rect, option.fontMetrics);
        const QRect part = editor->property(kPartProperty).toInt() == 0 ? parts.x : parts.y;
        editor->setGeometry(QRect(part.left(), option.rect.top(), part.width(), option.rect.height()));
        return;
    }
    case ITEM_LABEL:
    case ITEM_PEN_WIDTH:
    case ITEM_PEN_COLOR:
    case ITEM_PEN_STYLE:
        editor->setGeometry(boxRect(option.rect, rowHeight()));
        return;
    default:
        editor->setGeometry(option.rect);
        return;
    }
}

// Makes the toggles, lists and spin boxes react to the first press, though they are merely
// painted. Returning true marks the press as handled; returning false leaves it to the table, for
// instance to select the row.
bool VxMeasureDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    Q_UNUSED(option);
    // A quick second click arrives as a double click in place of a press. Accepting both makes two
    // fast clicks on a toggle flip it twice.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const eItemType kind = kindOf(index);
    // Only the editors that take presses themselves, and only while usable;
    // other presses are the table's.
    if (mouse->button() != Qt::LeftButton || kind > ITEM_PEN_STYLE || !index.data(CELL_ENABLED_ROLE).toBool())
        return false;
    if (kind == ITEM_VISIBLE || kind == ITEM_LOCK) {
        // A toggle needs no editor; the opposite of the model's present value is written straight
        // back.
        model->setData(index, !index.data(Qt::EditRole).toBool(), Qt::EditRole);
        return true;
    }
    // An editor already open on the cell is used again. Otherwise edit() opens one, and the second
    // lookup may still return null, in which case neither cast below succeeds.
    QWidget* editor = m_view->indexWidget(index);
    if (!editor) {
        m_view->edit(index);
        editor = m_view->indexWidget(index);
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->showPopup();
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // The press and its release on the spin box itself: on an arrow it steps.
        const QPoint at = spin->mapFrom(m_view->viewport(), mouse->pos());
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mouse->modifiers());
        QCoreApplication::sendEvent(spin, &press);
        // The release ends the repeated stepping that a press held on an arrow would start.
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mouse->modifiers());
        QCoreApplication::sendEvent(spin, &release);
    }
    return true;
}

bool VxMeasureDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Return ends a line edit at once, as the editors of the dialog do.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Applies to editors that are line edits themselves. Keys in the spin and combo boxes go
        // to the base class below.
        if (auto* edit = qobject_cast<QLineEdit*>(object); edit && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // The value is committed while the editor still exists and then the editor is closed.
            // The key is reported as handled, so neither the line edit nor the table acts on it
            // again.
            emit commitData(edit);
            emit closeEditor(edit, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
