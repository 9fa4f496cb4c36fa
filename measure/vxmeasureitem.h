#pragma once
// Editors of one shape property, used as rows of the shape property dialog
// and on the default pen page. VxMeasureItem wraps the editor of its kind
// behind one typed interface. Setters never count as edits of the label-like
// kinds and the toggles; the spin box and the lists report a real change of
// value, so owners that fill cells from data disconnect contentChanged()
// while they do so.
// The measurement list has no widget per cell: VxMeasureDelegate paints its
// cells as these editors look and opens one of them only while a cell is
// being edited.

#include "common/vxdefine.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

class QAbstractItemView;
class QFontMetrics;
class QLineEdit;

// A point typed into a row, kept inside the edited image: the extent
// VxShape::m_fW by m_fH in the unit the row's values were made in.
QPointF clampToImageExtent(const QPointF& p);

// "--" for a negative value, else two decimals.
QString measureNumberText(double value);
// Minimum width of an editor of the kind.
int measureItemMinimumWidth(eItemType kind);
// A list cell shows at most this many lines of a text.
constexpr int kMeasureCellLines = 4;
// What a cell of the given width shows of a text: its first lines (at most
// lines of them), each elided to the width; the last shown line ends in an
// ellipsis when lines were left out. Costs the same for any length of text.
// widest, when given, receives the advance of the widest shown line, or
// the width when a line was elided.
QString measureCellText(const QString& text, const QFontMetrics& fm, int width, int lines, int* widest = nullptr);
// The lines of a text a cell shows at most: 1 to kMeasureCellLines.
int measureCellLines(const QString& text);
// The label choices for a supported set: "None", then, unless the set is
// empty, "All support" and one per supported quantity.
QStringList labelChoiceTexts(int supported);
// The choice that shows a shown set, and the shown set of a choice.
int labelChoiceIndex(int supported, int shown);
int labelChoiceShown(int supported, int index);

// Label-like cell: a name, a text or a number, edited in place (the text
// through the text entry dialog).
class InfoBaseItem : public QLabel
{
    Q_OBJECT
public:
    InfoBaseItem(eItemType kind, QWidget* parent = nullptr);

    void setString(const QString& text);
    // "--" for a negative value, else two decimals.
    void setNumber(const double& value);
    // true opens the editor, false closes it and takes what was typed.
    void setEditState(bool edit);

    int m_kind;
    bool m_bEditable = false;
    bool m_bLocked = false;
    QLineEdit* m_pEditor;
    QString m_string;
    double m_number = -1.0;

signals:
    void contentDidChange();

public slots:
    void onEditingFinish();

private:
    bool m_bEditing = false;
};

class InfoPointItem : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPointItem(QWidget* parent = nullptr);

    // (0, 0) means no point: only "--" is shown.
    void setPoint(const QPointF& p);
    // Edits x when first is true, else y.
    void beginEdit(bool first);

    QPointF m_point;
    InfoBaseItem* m_pX;
    InfoBaseItem* m_pY;
    QLabel* m_pOpen;
    QLabel* m_pComma;
    QLabel* m_pClose;

signals:
    void pointChannged();

public slots:
    void onBaseContentChanged();
};

// Pen width in image pixels, 0 to 8; typed values outside are clamped.
class PenWidthItem : public QSpinBox
{
    Q_OBJECT
public:
    explicit PenWidthItem(int width, QWidget* parent = nullptr);

signals:
    void penWidthDidChange();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

class PenColorItem : public QComboBox
{
    Q_OBJECT
public:
    explicit PenColorItem(QColor color, QWidget* parent = nullptr);

    void setPenColor(const QColor& color);
    // The named colour at the current index.
    QColor penColor() const;
    // Index of the first named colour with the same red, green and blue;
    // 0 when none has them.
    static int getColorFromQColor(QColor color);
    static bool compareColors(QColor a, QColor b);
    static const QStringList& colorNames();

signals:
    void penColorDidChange();
};

class PenStyleItem : public QComboBox
{
    Q_OBJECT
public:
    explicit PenStyleItem(ePenStyle style, QWidget* parent = nullptr);

signals:
    void penStyleDidChange();
};

// Flat toggle button; a click flips the state and reports it.
class CButtonItem : public QPushButton
{
    Q_OBJECT
public:
    CButtonItem(bool selected, QWidget* parent = nullptr);

    // Stores the state without reporting it.
    virtual void setSelected(const bool& selected);

    bool m_bSelected = false;

signals:
    void buttonStateDidChange();

public slots:
    void onClicked();
};

class VisibleItem : public CButtonItem
{
    Q_OBJECT
public:
    VisibleItem(bool selected, QWidget* parent = nullptr);
    void setSelected(const bool& selected) override;
};

class LockItem : public CButtonItem
{
    Q_OBJECT
public:
    LockItem(bool selected, QWidget* parent = nullptr);
    void setSelected(const bool& selected) override;
};

// Which labels a shape shows: none, all it supports, or exactly one.
class LabelItem : public QComboBox
{
    Q_OBJECT
public:
    explicit LabelItem(QWidget* parent = nullptr);

    // Rebuilds the choices; 0 or the set in place changes nothing.
    void setShapeLabel(const int& supported);
    void setShowLabel(const int& shown);
    // Only "None" left, for a shape without label quantities.
    void reset();

    int m_supported = 0;
    int m_shown = 0;

signals:
    void labelStatesDidChange();

public slots:
    void onCurrentIndexChanged(int index);
};

class VxMeasureItem : public QWidget
{
    Q_OBJECT
public:
    VxMeasureItem(eItemType kind, QWidget* parent = nullptr);

    void setEditable(const bool& editable);
    void setLock(const bool& locked);

    // Setters and getters act only for their kinds; getters leave the
    // output untouched for others.
    void setContent(const bool& on);              // visible, lock
    void setContent(const int& width);            // pen width
    void setLabelContent(const int& supported);   // label: supported set
    void setLabelShown(const int& shown);         // label: shown set
    void setContent(const QColor& color);         // pen colour
    void setContent(const ePenStyle& style);      // pen style
    void setContent(const QString& text);         // name, text
    void setContent(const double& value);         // number
    void setContent(const QPointF& point);        // point
    void getContent(bool* on) const;
    void getContent(int* width) const;
    void getLabelShown(int* shown) const;
    void getContent(QColor* color) const;
    void getContent(ePenStyle* style) const;
    void getContent(QString* text) const;
    void getContent(double* value) const;
    void getContent(QPointF* point) const;

    // Opens the in-place editor of a label-like kind; pos is inside this
    // widget (a point edits x in its left half, y in its right half).
    void beginEdit(QPoint pos);

    // The editor inside, for owners and tests.
    QWidget* widget() const { return m_pWidget; }
    eItemType kind() const { return m_kind; }

    eItemType m_kind;
    QWidget* m_pWidget = nullptr;
    bool m_bLocked = false;
    bool m_bEditable = false;

signals:
    void contentChanged();

private:
    // The label-like editor of kinds 6..8.
    InfoBaseItem* base() const;
    InfoPointItem* point() const;
};

// What a cell of the measurement list's model tells its delegate, beyond
// the text it shows (Qt::DisplayRole) and the value its editor edits
// (Qt::EditRole). Qt::ItemIsEditable marks a cell that may open an editor.
enum eMeasureCellRole {
    CELL_KIND_ROLE = Qt::UserRole + 1, // eItemType of the column
    CELL_ENABLED_ROLE,                 // false: a locked row's toggle or list
    CELL_SUPPORTED_ROLE,               // label cells: the supported label set
};

// Paints the list's cells as the editors above look and edits them with
// those editors. Toggles flip on a press, lists open on a press, the spin
// box steps on a press of its arrows; the label-like cells are opened by the
// table's single click into the current row (QAbstractItemView::edit).
class VxMeasureDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit VxMeasureDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The coordinate the next point editor opens on: x when true, else y.
    void setPointPart(bool x) { m_editX = x; }
    // Height of a row: that of the lists and the spin box.
    int rowHeight() const;
    // Height of a row whose text cell shows text: at least rowHeight().
    int textRowHeight(const QString& text) const;
    // The same for a text of that many lines (measureCellLines).
    int linesRowHeight(int lines) const;
    // The widest a name or text cell asks to be, whatever its text.
    int widestTextCell() const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    bool m_editX = true;
    mutable int m_rowHeight = 0;
};
