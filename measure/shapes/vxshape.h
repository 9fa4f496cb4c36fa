#pragma once
// Base of every measurement shape: kind, defining points and the points
// derived from them, pen, flags, labels, hit testing, handles, moves, flips,
// painting and the measurement row.
//
// Coordinates are image pixels (doubles, origin top left, y down). Getters
// return pixels, square pixels or degrees, and -1 for a quantity the kind
// does not define or cannot compute. Physical units enter only in label
// texts and in getInfo.
//
// Notes for the concrete kinds:
// - Points may come from a stored file in any number: check the count before
//   indexing in every getter, painter and setter.
// - setPt is the constrained, interactive way to set a point. restorePts puts
//   back an exact list (undo, redo) and then calls updateExternShape and
//   updateDistPts, so a kind with derived or auxiliary points must rebuild
//   all of them there, not only in setPt.
// - Draw labels with paintLabelLines; labelLines gives the texts of the shown
//   label lines in line order (tools print them).

#include "common/vxdefine.h"
#include "measure/shapes/vxhitbody.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QPainter;
class QPolygonF;
class QTextLayout;

// Quantity of one label line.
enum eLabel {
    LABEL_PERIMETER = 0,
    LABEL_AREA = 1,
    LABEL_LONG_AXIS = 2,
    LABEL_SHORT_AXIS = 3,
    LABEL_LENGTH = 4,
    LABEL_POSITION = 5,
    LABEL_ANGLE = 6,
    LABEL_DISTANCE = 7,
    LABEL_DIAMETER = 8,
    LABEL_WIDTH = 9,
};

// Bits of the label sets (m_labelSupport, m_labelShow).
enum tagShapeLabel {
    SL_PERIMETER = 0x1,
    SL_AREA = 0x2,
    SL_AXES = 0x4,
    SL_LENGTH = 0x8,
    SL_POSITION = 0x10,
    SL_ANGLE = 0x20,
    SL_DISTANCE = 0x40,
    SL_DIAMETER = 0x80,
    SL_LENGTH_WIDTH = 0x100,
};

class VxShape
{
public:
    explicit VxShape(eShapeType type);
    // Copy from a pointer: everything but the label font and the backup points.
    explicit VxShape(VxShape const* other);
    virtual ~VxShape();

    VxShape(const VxShape&) = delete;
    VxShape& operator=(const VxShape&) = delete;

    // Virtual operations (body, handles, geometry, measurements).
    virtual bool isMoved(QPointF const& p);
    virtual bool isResized(QPointF const& p) const;
    virtual void moveDiff(QPointF const& d);
    virtual void setPt(int i, QPointF const& p);
    virtual QRectF getDrawRect() const;
    virtual QList<QRectF> getResizeRects();
    virtual QRectF getLabelUpdateRect() const;
    virtual QPointF getLabelRoot() const;
    virtual QPointF getDistPt(int i) const;
    // The parts of the body that a hit test with tolerance tol checks.
    virtual void getHitBody(VxHitBody& body, int tol) const = 0;
    // A rectangle that holds every pixel of getUpdateRegion(tol): a click
    // outside it misses the body without the region being built.
    virtual QRectF hitBounds(int tol) const;
    // False when a hit test with tolerance tol at p cannot hit the body: a
    // test that costs far less than building it. True when it may.
    virtual bool mayHit(QPointF const& p, int tol) const;
    virtual double getLength() const;
    virtual double getWidth() const;
    virtual QPointF getStartPt() const;
    virtual QPointF getEndPt() const;
    virtual QPointF getCenterPt() const;
    virtual QString getText() const;
    virtual void setText(QString const& text);
    virtual void updateExternShape();
    virtual void updateDistPts();
    virtual double getAngle() const;
    virtual double getLongAxis() const;
    virtual double getShortAxis() const;
    virtual double getDiameter() const;
    virtual double getDiameter2() const;
    virtual double getPerimeter() const;
    virtual double getArea() const;
    virtual double getLength2() const;
    virtual double getDistance() const;
    virtual void paintShapePrivate(QPainter& painter) const = 0;
    virtual QPointF getPosition() const;
    // Texts of the shown label lines; entry i is drawn into getLabelRect(text, i).
    virtual QStringList labelLines() const;
    // The rectangle the kind's outline is painted in, in image pixels,
    // before the pen widens it; false for a kind that may paint beyond what
    // it would tell (such a shape is painted wherever it is).
    virtual bool outlineReach(QRectF& reach) const;
    // The bytes of everything of this shape that its painting and its
    // label texts read: equal keys paint the same under the same view.
    // Built again only when something they are made of changed since the
    // last call.
    QByteArray const& stateKey() const;
    // A number that changes whenever the key would, without building it:
    // the shape's own caches follow it.
    quint64 stateGeneration() const;

    // Points.
    QPointF getPt(int i) const;
    QPointF getExternPt(int i) const;
    void popBackPt();
    void backupPts();
    // Puts back an exact list of defining points, bypassing the constraints
    // of setPt, then rebuilds the auxiliary and derived points. An empty list
    // changes nothing.
    void restorePts(QList<QPointF> const& pts);

    // Hit tests and handles.
    // The pixels of getHitBody(tol) as one region.
    QRegion getUpdateRegion(int tol) const;
    QRectF handleRect(QPointF const& p) const;
    int getResizeHandleIndex(QPointF const& p) const;
    bool isLabelMoved(QPointF const& p) const;
    QRegion lineRegion(QPointF const& p, QPointF const& q, int tol) const;

    // Labels and flips.
    void adjustLabel();
    void vFlip();
    void hFlip();

    // Label texts.
    QString getLabelName(eLabel label) const;
    QString getLabelValue(eLabel label, int line) const;
    QString getLabelText(eLabel label, int line) const;
    QRectF getLabelRect(QString text, int line) const;

    // Painting and the measurement row.
    void paintShape(QPainter& painter);
    // The label font at the size painting gives it under the current view.
    void fitLabelFont();
    // Where painting may put ink, in image pixels, when one device pixel is
    // pixel image pixels: the outline's reach grown by the pen and its
    // antialiasing, the labels with their glyphs' overhang and the focus
    // handles. False when the kind does not tell its outline's reach.
    bool paintReach(double pixel, QRectF& reach) const;
    // What painting the shape costs, in about the time of one outline
    // vertex: its points, the characters of its text and shown labels,
    // and a share for the pen and brush. Nothing when hidden.
    int paintCost() const;
    // The same without laying out the label texts: each shown label is
    // counted as a line of 24 characters.
    int roughPaintCost() const;
    QPen getPen() const;
    void paintFocusRect(QPainter& painter);
    void getInfo(int const& index, tagShapeItem* item);
    // The measurement row at index, kept while the shape's state key, its
    // name and the calibration stay as they were: the list asks for every
    // row at every change.
    tagShapeItem const& info(int index) const;

    // Length of one pixel in the current unit (1 when uncalibrated) and the
    // unit text, as the labels and the measurement row use them.
    static double unitRatio();
    static QString unitText();

    eShapeType m_type;
    QFont m_labelFont;
    QList<QPointF> m_backupPts;
    QPointF m_labelDiff;
    // The body as the last hit test after m_regionDirty was set found it.
    VxHitBody m_region;
    QString m_name;
    ePenStyle m_penStyle;
    bool m_regionDirty = true;
    bool m_visible = true;
    bool m_locked = false;
    bool m_selected = true;
    int m_penWidth = 0;
    QList<QPointF> m_pts;
    QList<QPointF> m_distPts;
    QList<QPointF> m_externPts;
    QList<QRectF> m_resizeRects;
    int m_labelSupport = 0;
    int m_labelShow = 0;
    QColor m_color;

    // Shape-wide: bounds of the image being edited and the paint offset.
    // The offset is a thread's own: a capture burns shapes into its picture
    // on a writer thread while the views paint theirs.
    static double m_fW;
    static double m_fH;
    static thread_local QPointF m_offset;

protected:
    // Draws every line of labelLines in red into its label rectangle.
    void paintLabelLines(QPainter& painter) const;
    // Bounding rectangle of the aligned rectangles of labelLines;
    // (0, 0, 0, 0) when none is shown.
    QRectF labelLinesRect() const;
    // The same, found afresh for the given lines.
    QRectF labelLinesRectOf(QStringList const& lines) const;
    // Band about the outline of getDrawRect (an ellipse in it when ellipse
    // is set) for a shape with two points or more; nothing with fewer.
    void addOutline(VxHitBody& body, int tol, bool ellipse) const;
    // The points, the auxiliary and derived points, the drawing rectangle
    // and the given rectangles, widened by a band of tolerance tol.
    QRectF pointsHitBounds(int tol, QList<QRectF> const& more = {}) const;
    // labelLines of a kind with one quantity: its line once the shape is
    // complete and the quantity's bit is shown, nothing otherwise.
    QStringList singleLabelLine(bool complete, int bit, eLabel label) const;
    // Appends the members of its own that a kind paints or labels from.
    virtual void appendKindStateKey(QByteArray& key) const;
    // The painter's current pen made dashed.
    static void setDashedPen(QPainter& painter);
    // The points moved by the paint offset, without those that lie within
    // three quarters of a device pixel of the last one kept (the first and
    // last are kept): a long outline seen from afar draws no more vertices
    // than it covers pixels.
    static QPolygonF devicePolygon(QPainter const& painter, QList<QPointF> const& pts);
    // A dashed line between image points a and b; the painter's pen is left
    // as it was.
    static void paintDashedLine(QPainter& painter, QPointF const& a, QPointF const& b);
    // A label line drawn into its label rectangle (sized by the text in the
    // label font), left out when it lies wholly outside the painter's clip:
    // laying out the text is the dearest part of a label.
    static void drawLabelText(QPainter& painter, QRectF const& rect, int flags, QString const& text);
    // labelLines, kept while what they are made of stays.
    QStringList const& cachedLabelLines() const;
    // Line i of cachedLabelLines drawn into rect as drawLabelText draws it,
    // from a layout kept for it.
    void drawLabelLine(QPainter& painter, QRectF const& rect, int line) const;

private:
    // labelLines with the size each line takes in the label font, kept
    // while the shape's state key, the calibration and the font stay as
    // they were: painting and hit tests read them all the time.
    struct LabelCache {
        bool valid = false;
        quint64 key = 0;
        double resolution = 0;
        int unit = 0;
        QStringList lines;
        QFont font;
        QList<QSizeF> sizes;
        // Each line laid out once for the font, device and direction it is
        // drawn with; ink is where its glyphs may reach from where it is
        // drawn.
        struct Drawn {
            std::shared_ptr<QTextLayout> layout;
            QRectF ink;
        };
        QList<Drawn> drawn;
        QFont drawnFont;
        int drawnDpiX = 0, drawnDpiY = 0;
        Qt::LayoutDirection drawnDirection = Qt::LeftToRight;
        // labelLinesRect for the key, the lines and the font it was found
        // for: every press and hover asks every shape for it.
        bool rectValid = false;
        quint64 rectKey = 0;
        QStringList rectLines;
        QFont rectFont;
        QRectF rect;
    };
    mutable LabelCache m_labels;
    // The numbers of a label (b: the position's y) and their text.
    bool labelNumbers(eLabel label, int line, double& a, double& b) const;
    QString labelValueOf(eLabel label, double a, double b) const;
    // The last text of each label line with the numbers and unit it shows.
    struct LabelText {
        int label = -1;
        int line = 0;
        double a = 0, b = 0;
        QString unit;
        QString text;
    };
    static constexpr int kLabelTexts = 6;
    mutable QVector<LabelText> m_labelTexts;
    // What stateKey was last built from: the members it reads, the lists
    // held shared, so that a write to one of the shape's own detaches it
    // from the copy here.
    struct StateKeyCache {
        // The plain members, without padding, so that they compare as bytes.
        struct Head {
            int type, penStyle, penWidth, flags, labelSupport, labelShow;
            quint64 color;
            double labelDx, labelDy;
        };
        static_assert(sizeof(Head) == 6 * sizeof(int) + sizeof(quint64) + 2 * sizeof(double), "padded");
        bool valid = false;
        Head head{};
        QString text;
        QByteArray kind;
        QList<QPointF> pts, distPts, externPts;
        QByteArray key;
        QByteArray scratch;
        // Counts the changes seen; the key's bytes are of the last one once
        // built.
        quint64 generation = 0;
        bool keyBuilt = false;
    };
    StateKeyCache::Head headState() const;
    mutable StateKeyCache m_stateKey;
    struct InfoCache {
        bool valid = false;
        quint64 key = 0;
        QString name;
        double ratio = 0;
        tagShapeItem item;
    };
    mutable InfoCache m_info;
    // hitBounds(5) for the state key it was found for.
    mutable quint64 m_hitBoundsKey = 0;
    mutable QRectF m_hitBounds;
};
