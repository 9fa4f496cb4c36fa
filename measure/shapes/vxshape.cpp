#include "measure/shapes/vxshape.h"

#include "common/vxstatekey.h"

#include "common/vxutils.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapegeom.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QVarLengthArray>
#include <QPolygonF>
#include <QTextLayout>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>

double VxShape::m_fW = 0.0;
double VxShape::m_fH = 0.0;
thread_local QPointF VxShape::m_offset;

namespace {

QFont defaultLabelFont()
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(20);
    return f;
}

bool isEmptyRect(QRectF const& r)
{
    return r.width() == 0 && r.height() == 0;
}

} // namespace

VxShape::VxShape(eShapeType type)
    : m_type(type)
    , m_labelFont(defaultLabelFont())
    , m_penStyle(PEN_SOLID)
{
    VxShapeEnv::current()->defaultPen(int(type), m_penWidth, m_penStyle, m_color);
}

VxShape::VxShape(VxShape const* other)
    : m_type(other->m_type)
    , m_labelDiff(other->m_labelDiff)
    , m_region(other->m_region)
    , m_name(other->m_name)
    , m_penStyle(other->m_penStyle)
    , m_regionDirty(other->m_regionDirty)
    , m_visible(other->m_visible)
    , m_locked(other->m_locked)
    , m_selected(other->m_selected)
    , m_penWidth(other->m_penWidth)
    , m_pts(other->m_pts)
    , m_distPts(other->m_distPts)
    , m_externPts(other->m_externPts)
    , m_resizeRects(other->m_resizeRects)
    , m_labelSupport(other->m_labelSupport)
    , m_labelShow(other->m_labelShow)
    , m_color(other->m_color)
{
}

VxShape::~VxShape() = default;

// ---------------------------------------------------------------- points

QPointF VxShape::getPt(int i) const
{
    return (i >= 0 && i < m_pts.size()) ? m_pts.at(i) : QPointF();
}

QPointF VxShape::getExternPt(int i) const
{
    return (i >= 0 && i < m_externPts.size()) ? m_externPts.at(i) : QPointF();
}

QPointF VxShape::getDistPt(int i) const
{
    return (i >= 0 && i < m_distPts.size()) ? m_distPts.at(i) : QPointF();
}

void VxShape::popBackPt()
{
    if (!m_pts.isEmpty())
        m_pts.removeLast();
}

void VxShape::setPt(int i, QPointF const& p)
{
    if (i < 0 || i > m_pts.size())
        return;
    if (i == m_pts.size())
        m_pts.append(p);
    else
        m_pts[i] = p;
}

void VxShape::backupPts()
{
    m_backupPts = m_pts;
}

void VxShape::restorePts(QList<QPointF> const& pts)
{
    // An empty list is a point command built without a backup: keep the points.
    if (pts.isEmpty())
        return;
    m_pts = pts;
    updateExternShape();
    updateDistPts();
}

namespace {

// Bounding box of a point list; (0, 0, 0, 0) for none.
QRectF pointsBox(QList<QPointF> const& pts)
{
    if (pts.isEmpty())
        return QRectF(0, 0, 0, 0);
    double x0 = pts.first().x(), x1 = x0;
    double y0 = pts.first().y(), y1 = y0;
    for (QPointF const& p : pts) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

QRectF VxShape::getDrawRect() const
{
    return pointsBox(m_pts);
}

QPointF VxShape::getCenterPt() const
{
    QRectF r = getDrawRect();
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

// ------------------------------------------------------ hits and handles

QRectF VxShape::handleRect(QPointF const& p) const
{
    int h = 4;
    VxShapeEnv* env = VxShapeEnv::current();
    if (env->hasView()) {
        double s = env->viewScale();
        // A zoom that is not positive cannot size a handle: keep the default.
        if (s > 0)
            h = int(8 / s) / 2;
    }
    return QRectF(p - QPointF(h, h), p + QPointF(h, h));
}

QList<QRectF> VxShape::getResizeRects()
{
    m_resizeRects.clear();
    for (QPointF const& p : m_pts)
        m_resizeRects.append(handleRect(p));
    return m_resizeRects;
}

bool VxShape::isResized(QPointF const& p) const
{
    if (!m_visible || m_locked)
        return false;
    for (QRectF const& r : m_resizeRects)
        if (r.contains(p))
            return true;
    return false;
}

int VxShape::getResizeHandleIndex(QPointF const& p) const
{
    for (int i = 0; i < m_resizeRects.size(); ++i)
        if (m_resizeRects.at(i).contains(p))
            return i;
    return -1;
}

bool VxShape::isMoved(QPointF const& p)
{
    if (!m_visible || m_locked)
        return false;
    const QPoint at(qRound(p.x()), qRound(p.y()));
    if (m_regionDirty) {
        // Most clicks are far from most shapes: the region is built only for
        // a click that may be in it. The bounds are kept while the shape
        // stays as it is: a long outline takes a while to bound.
        const quint64 key = stateGeneration();
        if (key != m_hitBoundsKey) {
            m_hitBounds = hitBounds(5);
            m_hitBoundsKey = key;
        }
        if (!m_hitBounds.contains(QPointF(at)) || !mayHit(QPointF(at), 5))
            return false;
        m_region.clear();
        getHitBody(m_region, 5);
        m_regionDirty = false;
    }
    return m_region.contains(at);
}

bool VxShape::isLabelMoved(QPointF const& p) const
{
    if (!m_visible || m_locked)
        return false;
    QRectF r = getLabelUpdateRect();
    int px = int(p.x()), py = int(p.y());
    if (py == int(r.y() + r.height()) || px == int(r.x() + r.width()) || px == int(r.x())
        || py == int(r.y()))
        return false;
    return r.contains(p);
}

QRectF VxShape::pointsHitBounds(int tol, QList<QRectF> const& more) const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](QPointF const& p) {
        if (!any) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            any = true;
            return;
        }
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    for (QList<QPointF> const* list : {&m_pts, &m_externPts, &m_distPts})
        for (QPointF const& p : *list)
            add(p);
    QList<QRectF> rects = more;
    rects.append(getDrawRect());
    for (QRectF const& r : rects) {
        if (r.width() < 0 || r.height() < 0)
            continue;
        add(r.topLeft());
        add(r.bottomRight());
    }
    if (!any)
        return QRectF();
    // Bands reach tol past a line's ends on both sides, corners included,
    // and round outwards to whole pixels.
    const double m = 2.0 * tol + 2;
    return QRectF(QPointF(x0 - m, y0 - m), QPointF(x1 + m, y1 + m));
}

QRectF VxShape::hitBounds(int tol) const
{
    return pointsHitBounds(tol);
}

bool VxShape::mayHit(QPointF const&, int) const
{
    return true;
}

QRegion VxShape::lineRegion(QPointF const& p, QPointF const& q, int tol) const
{
    VxHitBody body;
    body.addBand(p, q, tol);
    return body.region();
}

QRegion VxShape::getUpdateRegion(int tol) const
{
    VxHitBody body;
    getHitBody(body, tol);
    return body.region();
}

void VxShape::addOutline(VxHitBody& body, int tol, bool ellipse) const
{
    if (m_pts.size() >= 2)
        body.addOutline(getDrawRect(), tol, ellipse);
}

// ------------------------------------------------------ moves and flips

void VxShape::moveDiff(QPointF const& d)
{
    const QRectF box = pointsBox(m_pts);
    const QPointF shift = shapegeom::clampShift(d, box.left(), box.right(), box.top(), box.bottom(), m_fW, m_fH);
    for (QPointF& p : m_pts)
        p += shift;
    updateExternShape();
    updateDistPts();
    adjustLabel();
}

void VxShape::adjustLabel()
{
    // Measured in the font the next paint uses: a label made at a low zoom
    // is larger than the font of its construction.
    fitLabelFont();
    QRectF r = getLabelUpdateRect();
    if (isEmptyRect(r))
        return;
    // The shift that brings the label back inside the image.
    m_labelDiff += shapegeom::clampShift(QPointF(0, 0), r.x(), r.x() + r.width(), r.y(), r.y() + r.height(), m_fW,
                                         m_fH);
}

// A flip mirrors about the middle of the pixel rows (columns): row v of an
// image of n rows goes to row n - 1 - v, so flipping twice restores it.
void VxShape::vFlip()
{
    double last = double(int(m_fH) - 1);
    for (QPointF& p : m_pts)
        p.setY(last - p.y());
    updateExternShape();
    updateDistPts();
    m_regionDirty = true;
}

void VxShape::hFlip()
{
    double last = double(int(m_fW) - 1);
    for (QPointF& p : m_pts)
        p.setX(last - p.x());
    updateExternShape();
    updateDistPts();
    m_regionDirty = true;
}

// -------------------------------------------------- base virtual defaults

QRectF VxShape::getLabelUpdateRect() const { return QRectF(0, 0, 0, 0); }
QPointF VxShape::getLabelRoot() const { return QPointF(); }
double VxShape::getLength() const { return -1; }
double VxShape::getWidth() const { return -1; }
QPointF VxShape::getStartPt() const { return QPointF(); }
QPointF VxShape::getEndPt() const { return QPointF(); }
QString VxShape::getText() const { return QString(); }
void VxShape::setText(QString const&) {}
void VxShape::updateExternShape() {}
void VxShape::updateDistPts() {}
double VxShape::getAngle() const { return -1; }
double VxShape::getLongAxis() const { return -1; }
double VxShape::getShortAxis() const { return -1; }
double VxShape::getDiameter() const { return -1; }
double VxShape::getDiameter2() const { return -1; }
double VxShape::getPerimeter() const { return -1; }
double VxShape::getArea() const { return -1; }
double VxShape::getLength2() const { return -1; }
double VxShape::getDistance() const { return -1; }
QPointF VxShape::getPosition() const { return QPointF(); }
QStringList VxShape::labelLines() const { return QStringList(); }

void VxShape::appendKindStateKey(QByteArray&) const {}
bool VxShape::outlineReach(QRectF&) const { return false; }

namespace {
// The same list data, not merely equal points (QPointF compares fuzzily).
bool sharesData(QList<QPointF> const& a, QList<QPointF> const& b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constBegin() == b.constBegin());
}
} // namespace

VxShape::StateKeyCache::Head VxShape::headState() const
{
    StateKeyCache::Head h{};
    h.type = int(m_type);
    h.penStyle = int(m_penStyle);
    h.penWidth = m_penWidth;
    h.flags = int(m_visible) | int(m_locked) << 1 | int(m_selected) << 2;
    h.labelSupport = m_labelSupport;
    h.labelShow = m_labelShow;
    h.color = m_color.rgba64();
    h.labelDx = m_labelDiff.x();
    h.labelDy = m_labelDiff.y();
    return h;
}

quint64 VxShape::stateGeneration() const
{
    // Compared member by member and the point lists by their data, so that
    // the check of an unchanged shape serialises and allocates nothing.
    StateKeyCache& c = m_stateKey;
    const StateKeyCache::Head head = headState();
    const QString text = getText();
    QByteArray& kind = c.scratch;
    if (kind.capacity() == 0)
        kind.reserve(32);
    kind.resize(0);
    appendKindStateKey(kind);
    if (c.valid && std::memcmp(&head, &c.head, sizeof head) == 0 && text == c.text && kind == c.kind
        && sharesData(c.pts, m_pts) && sharesData(c.distPts, m_distPts) && sharesData(c.externPts, m_externPts))
        return c.generation;
    c.head = head;
    c.text = text;
    // A copy of its own, so that the scratch keeps its room; most kinds
    // have no state of their own.
    c.kind = kind.isEmpty() ? QByteArray() : QByteArray(kind.constData(), kind.size());
    c.pts = m_pts;
    c.distPts = m_distPts;
    c.externPts = m_externPts;
    c.valid = true;
    // The bytes wait for who compares them: a move of thousands of shapes
    // asks only whether each changed.
    c.keyBuilt = false;
    return ++c.generation;
}

QByteArray const& VxShape::stateKey() const
{
    StateKeyCache& c = m_stateKey;
    stateGeneration();
    if (c.keyBuilt)
        return c.key;
    // Sized at once: grown by each append it would be copied several times.
    auto ptsBytes = [](QList<QPointF> const& p) { return int(sizeof(int)) + p.size() * int(2 * sizeof(double)); };
    QByteArray key;
    key.reserve(int(sizeof c.head) + int(sizeof(int)) + c.text.size() * int(sizeof(QChar)) + c.kind.size()
                + ptsBytes(m_pts) + ptsBytes(m_distPts) + ptsBytes(m_externPts));
    key.append(reinterpret_cast<const char*>(&c.head), int(sizeof c.head));
    keyAppend(key, c.text);
    key.append(c.kind);
    keyAppend(key, m_pts);
    keyAppend(key, m_distPts);
    keyAppend(key, m_externPts);
    c.key = std::move(key);
    c.keyBuilt = true;
    return c.key;
}

// ------------------------------------------------------------------ labels

double VxShape::unitRatio()
{
    VxShapeEnv* env = VxShapeEnv::current();
    double res = env->resolution();
    return res > 0 ? px2UnitRatio(res, env->unit()) : 1.0;
}

QString VxShape::unitText()
{
    VxShapeEnv* env = VxShapeEnv::current();
    return getUnitStr(env->resolution() > 0 ? env->unit() : UNIT_PX);
}

QString VxShape::getLabelName(eLabel label) const
{
    if (m_type == SHAPE_SCALEBAR || m_type == SHAPE_CALIBRATION)
        return QString();
    switch (label) {
    case LABEL_PERIMETER: return QStringLiteral("P");
    case LABEL_AREA: return QStringLiteral("A");
    case LABEL_LONG_AXIS: return QStringLiteral("a");
    case LABEL_SHORT_AXIS: return QStringLiteral("b");
    case LABEL_LENGTH: return QStringLiteral("L");
    case LABEL_DISTANCE: return QStringLiteral("D");
    case LABEL_DIAMETER: return QStringLiteral("d");
    case LABEL_WIDTH: return QStringLiteral("W");
    default: return QString();
    }
}

bool VxShape::labelNumbers(eLabel label, int line, double& a, double& b) const
{
    const double r = unitRatio();
    b = 0;
    switch (label) {
    case LABEL_PERIMETER: a = getPerimeter() * r; return true;
    case LABEL_AREA: a = getArea() * r * r; return true;
    case LABEL_LONG_AXIS: a = getLongAxis() * r; return true;
    case LABEL_SHORT_AXIS: a = getShortAxis() * r; return true;
    case LABEL_LENGTH: a = (line == 2 ? getLength2() : getLength()) * r; return true;
    case LABEL_POSITION: {
        const QPointF p = getPosition();
        a = p.x() * r;
        b = p.y() * r;
        return true;
    }
    case LABEL_ANGLE: a = getAngle(); return true;
    case LABEL_DISTANCE: a = getDistance() * r; return true;
    case LABEL_DIAMETER: a = (line == 2 ? getDiameter2() : getDiameter()) * r; return true;
    case LABEL_WIDTH: a = getWidth() * r; return true;
    default: a = 0; return false;
    }
}

QString VxShape::labelValueOf(eLabel label, double a, double b) const
{
    auto num = [](double v) { return QString::number(v, 'f', 2); };
    switch (label) {
    case LABEL_LENGTH:
        // A scale bar shows a whole length without decimals.
        if (m_type == SHAPE_SCALEBAR && a != 0 && a == std::trunc(a))
            return QString::number(a, 'f', 0);
        return num(a);
    case LABEL_POSITION: return QStringLiteral("(") + num(a) + QStringLiteral(",") + num(b) + QStringLiteral(")");
    default: return num(a);
    }
}

QString VxShape::getLabelValue(eLabel label, int line) const
{
    double a = 0, b = 0;
    if (!labelNumbers(label, line, a, b))
        return QString();
    return labelValueOf(label, a, b);
}

QString VxShape::getLabelText(eLabel label, int line) const
{
    // A moved shape measures what it measured before: its texts are those
    // it made for the same numbers, so that nothing is formatted, allocated
    // or measured anew. The numbers are compared bit for bit (-0.0 shows a
    // sign).
    double a = 0, b = 0;
    const bool known = labelNumbers(label, line, a, b);
    const QString unit = label == LABEL_ANGLE ? QString() : unitText();
    for (LabelText const& m : qAsConst(m_labelTexts)) {
        if (m.label == label && m.line == line && std::memcmp(&m.a, &a, sizeof a) == 0
            && std::memcmp(&m.b, &b, sizeof b) == 0 && m.unit == unit)
            return m.text;
    }
    QString n = getLabelName(label);
    if (line > 0)
        n += QString::number(line);
    QString text = QStringLiteral(" ") + n;
    if (!n.isEmpty())
        text += QStringLiteral(" = ");
    if (known)
        text += labelValueOf(label, a, b);
    if (label == LABEL_ANGLE) {
        text += QChar(0x00B0);
    } else {
        QString u = unit;
        if (label == LABEL_AREA)
            u += QChar(0x00B2);
        text += QStringLiteral(" ") + u;
    }
    text += QStringLiteral(" ");
    // One text per label line of the shape; a kind shows a few.
    auto at = std::find_if(m_labelTexts.begin(), m_labelTexts.end(),
                           [&](LabelText const& m) { return m.label == label && m.line == line; });
    if (at == m_labelTexts.end()) {
        if (m_labelTexts.size() >= kLabelTexts)
            m_labelTexts.removeFirst();
        m_labelTexts.append(LabelText());
        at = m_labelTexts.end() - 1;
    }
    *at = LabelText{label, line, a, b, unit, text};
    return text;
}

int VxShape::paintCost() const
{
    if (!m_visible)
        return 0;
    int cost = 8 + m_pts.size() + m_distPts.size() + m_externPts.size() + getText().size();
    for (QString const& line : cachedLabelLines())
        cost += line.size();
    return cost;
}

int VxShape::roughPaintCost() const
{
    if (!m_visible)
        return 0;
    return 8 + m_pts.size() + m_distPts.size() + m_externPts.size() + getText().size()
           + 24 * qPopulationCount(quint32(m_labelShow));
}

QStringList const& VxShape::cachedLabelLines() const
{
    // The texts follow the shape's state and the calibration it is shown
    // with; their sizes are kept while the texts stay.
    const quint64 key = stateGeneration();
    VxShapeEnv* env = VxShapeEnv::current();
    const double resolution = env->resolution();
    const int unit = int(env->unit());
    if (m_labels.valid && m_labels.resolution == resolution && m_labels.unit == unit && key == m_labels.key)
        return m_labels.lines;
    QStringList lines = labelLines();
    if (!m_labels.valid || lines != m_labels.lines) {
        m_labels.lines = std::move(lines);
        m_labels.sizes.clear();
        m_labels.drawn.clear();
    }
    m_labels.valid = true;
    m_labels.key = key;
    m_labels.resolution = resolution;
    m_labels.unit = unit;
    return m_labels.lines;
}

QRectF VxShape::getLabelRect(QString text, int line) const
{
    // The sizes of the cached lines are measured once per text and font.
    QSizeF size;
    const bool cached = m_labels.valid && line >= 0 && line < m_labels.lines.size() && m_labels.lines.at(line) == text;
    if (cached && m_labels.font == m_labelFont && line < m_labels.sizes.size()) {
        size = m_labels.sizes.at(line);
    } else {
        QFontMetricsF fm(m_labelFont);
        size = QSizeF(fm.horizontalAdvance(text), 1.2 * fm.height());
        if (cached) {
            if (!(m_labels.font == m_labelFont)) {
                m_labels.font = m_labelFont;
                m_labels.sizes.clear();
            }
            // Lines are measured in order; a gap is filled in first.
            while (m_labels.sizes.size() < line) {
                const QString& t = m_labels.lines.at(m_labels.sizes.size());
                m_labels.sizes.append(QSizeF(fm.horizontalAdvance(t), 1.2 * fm.height()));
            }
            if (m_labels.sizes.size() == line)
                m_labels.sizes.append(size);
        }
    }
    const double w = size.width();
    const double h = size.height();
    QPointF root = getLabelRoot();
    return QRectF(root.x() - w / 2 + m_labelDiff.x(), root.y() - h * (line + 1) + m_labelDiff.y(), w, h);
}

QRectF VxShape::labelLinesRect() const
{
    const QStringList& lines = cachedLabelLines();
    if (lines.isEmpty())
        return QRectF(0, 0, 0, 0);
    // The root and the offset of the labels are of the key, their sizes of
    // the lines and the font.
    LabelCache& c = m_labels;
    if (c.rectValid && c.rectKey == c.key && c.rectLines.size() == lines.size() && c.rectLines.constBegin() == lines.constBegin()
        && c.rectFont == m_labelFont)
        return c.rect;
    const QRectF all = labelLinesRectOf(lines);
    c.rectValid = true;
    c.rectKey = c.key;
    c.rectLines = lines;
    c.rectFont = m_labelFont;
    c.rect = all;
    return all;
}

QRectF VxShape::labelLinesRectOf(QStringList const& lines) const
{
    QRectF all;
    for (int i = 0; i < lines.size(); ++i) {
        // A root far off (the centre of nearly collinear points) has no
        // label rectangle an int can hold.
        const QRectF r = getLabelRect(lines.at(i), i);
        if (!shapegeom::withinRegionLimit(r))
            return QRectF(0, 0, 0, 0);
        all = i == 0 ? QRectF(r.toAlignedRect()) : all.united(QRectF(r.toAlignedRect()));
    }
    return all;
}

QStringList VxShape::singleLabelLine(bool complete, int bit, eLabel label) const
{
    if (!complete || !(m_labelShow & bit))
        return QStringList();
    return QStringList(getLabelText(label, 0));
}

void VxShape::paintLabelLines(QPainter& painter) const
{
    const QStringList lines = cachedLabelLines();
    if (lines.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::red));
    for (int i = 0; i < lines.size(); ++i)
        drawLabelLine(painter, getLabelRect(lines.at(i), i).translated(m_offset), i);
}

void VxShape::drawLabelLine(QPainter& painter, QRectF const& rect, int line) const
{
    QString const& text = m_labels.lines.at(line);
    if (text.isEmpty())
        return;
    QPaintDevice* device = painter.device();
    const int dpiX = device ? device->logicalDpiX() : 0;
    const int dpiY = device ? device->logicalDpiY() : 0;
    LabelCache& c = m_labels;
    if (!(c.drawnFont == painter.font()) || c.drawnDpiX != dpiX || c.drawnDpiY != dpiY
        || c.drawnDirection != painter.layoutDirection()) {
        c.drawn.clear();
        c.drawnFont = painter.font();
        c.drawnDpiX = dpiX;
        c.drawnDpiY = dpiY;
        c.drawnDirection = painter.layoutDirection();
    }
    while (c.drawn.size() <= line)
        c.drawn.append(LabelCache::Drawn());
    LabelCache::Drawn& d = c.drawn[line];
    if (!d.layout) {
        // Laid out as QPainter::drawText lays out one unwrapped line, so
        // that the pixels are the same; shaping the text is the dear part.
        d.layout = std::make_shared<QTextLayout>(text, painter.font(), device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(painter.layoutDirection());
        d.layout->setTextOption(option);
        d.layout->setCacheEnabled(true);
        d.layout->beginLayout();
        QTextLine l = d.layout->createLine();
        if (l.isValid()) {
            l.setLineWidth(rect.width());
            l.setPosition(QPointF(0, 0));
        }
        d.layout->endLayout();
        if (l.isValid()) {
            // Glyphs reach past the line box by less than its height: measuring
            // them would shape the text a second time.
            const double h = l.height();
            d.ink = QRectF(-h, -h, std::max(l.naturalTextWidth(), l.width()) + 2 * h, 3 * h);
        }
    }
    if (d.layout->lineCount() == 0)
        return;
    const QTextLine l = d.layout->lineAt(0);
    const QPointF at(rect.x(), rect.y() + (rect.height() - l.height()) / 2);
    if (painter.hasClipping()) {
        // Left out when its ink, grown by the rasteriser's rounding and
        // antialiasing (3 device pixels), lies wholly outside the clip.
        const QTransform t = painter.combinedTransform();
        const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        const double m = scale > 0 ? 3.0 / scale : 3.0;
        if (!d.ink.translated(at).adjusted(-m, -m, m, m).intersects(painter.clipBoundingRect()))
            return;
    }
    // drawText clips to the rectangle only when the text's box exceeds it.
    const bool clip = !rect.contains(QRectF(at, QSizeF(l.naturalTextWidth(), l.height())));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    l.draw(&painter, at);
    if (clip)
        painter.restore();
}

void VxShape::drawLabelText(QPainter& painter, QRectF const& rect, int flags, QString const& text)
{
    if (painter.hasClipping() && rect.isValid()) {
        // The text's ink stays within the rectangle grown by its height on
        // every side; a device of a higher resolution than the one the
        // rectangle was measured for draws the text larger by that ratio.
        const QFont& font = painter.font();
        const double measured = QFontMetricsF(font).height();
        const double drawn = painter.device() ? QFontMetricsF(font, painter.device()).height() : measured;
        const double k = measured > 0 ? std::max(1.0, drawn / measured) : 1.0;
        const double h = k * rect.height();
        const QRectF ink(rect.left() - h, rect.center().y() - h * 1.5, k * rect.width() + 2 * h, 3 * h);
        if (!ink.intersects(painter.clipBoundingRect()))
            return;
    }
    painter.drawText(rect, flags, text);
}

// ---------------------------------------------------------------- painting

QPen VxShape::getPen() const
{
    VxShapeEnv* env = VxShapeEnv::current();
    QPen pen(m_color);
    // A width read from a file may be negative; Qt refuses those.
    double w = std::max(m_penWidth, 0);
    if (w == 0 && env->hasView() && env->viewScale() > 0)
        w = 1.0 / env->viewScale();
    pen.setWidthF(w);
    switch (m_penStyle) {
    case PEN_DASH: pen.setStyle(Qt::DashLine); break;
    case PEN_DOT: pen.setStyle(Qt::DotLine); break;
    case PEN_DASH_DOT: pen.setStyle(Qt::DashDotLine); break;
    case PEN_DASH_DOT_DOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
}

void VxShape::fitLabelFont()
{
    VxShapeEnv* env = VxShapeEnv::current();
    if (env->hasView() && env->viewScale() > 0)
        m_labelFont.setPointSizeF(20.0 / env->viewScale());
}

bool VxShape::paintReach(double pixel, QRectF& reach) const
{
    QRectF r;
    if (!outlineReach(r))
        return false;
    // The pen up to its miter limit (a thin one still covers a device
    // pixel) and the antialiasing about it; the focus handles about the
    // points.
    const double pen = std::max(double(std::max(m_penWidth, 0)), pixel);
    const double handle = handleRect(QPointF()).width() / 2;
    const double m = std::max(pen, handle) + 3 * pixel;
    r.adjust(-m, -m, m, m);
    const QRectF labels = getLabelUpdateRect();
    if (!isEmptyRect(labels)) {
        // A glyph may reach past its advance and line box.
        const double h = labels.height() + 2 * pixel;
        r |= labels.adjusted(-h, -h, h, h);
    }
    reach = r;
    return true;
}

QPolygonF VxShape::devicePolygon(QPainter const& painter, QList<QPointF> const& pts)
{
    const QTransform t = painter.deviceTransform();
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    const double near = scale > 0 ? 0.75 / scale : 0.0;
    QPolygonF poly;
    poly.reserve(pts.size());
    const int n = pts.size();
    for (int i = 0; i < n; ++i) {
        QPointF const& p = pts.at(i);
        if (i > 0 && i < n - 1) {
            const QPointF d = p + m_offset - poly.last();
            if (d.x() * d.x() + d.y() * d.y() < near * near)
                continue;
        }
        poly << p + m_offset;
    }
    return poly;
}

void VxShape::paintShape(QPainter& painter)
{
    if (!m_visible)
        return;
    fitLabelFont();
    painter.setFont(m_labelFont);
    painter.save();
    painter.setPen(getPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShapePrivate(painter);
    painter.restore();
    if (m_selected && !m_locked && m_visible)
        paintFocusRect(painter);
}

void VxShape::setDashedPen(QPainter& painter)
{
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
}

void VxShape::paintDashedLine(QPainter& painter, QPointF const& a, QPointF const& b)
{
    painter.save();
    setDashedPen(painter);
    painter.drawLine(a + m_offset, b + m_offset);
    painter.restore();
}

void VxShape::paintFocusRect(QPainter& painter)
{
    painter.save();
    QPen pen(Qt::blue);
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // In one call: ten thousand selected shapes paint eight handles each.
    const QList<QRectF> rects = getResizeRects();
    QVarLengthArray<QRectF, 16> moved;
    for (QRectF const& r : rects)
        moved.append(r.translated(m_offset));
    painter.drawRects(moved.constData(), moved.size());
    QRectF r = getLabelUpdateRect();
    if (!isEmptyRect(r)) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(r.translated(m_offset));
    }
    painter.restore();
}

// --------------------------------------------------------- measurement row

void VxShape::getInfo(int const& index, tagShapeItem* item)
{
    if (item)
        *item = info(index);
}

tagShapeItem const& VxShape::info(int index) const
{
    const double r = unitRatio();
    const quint64 key = stateGeneration();
    InfoCache& c = m_info;
    if (c.valid && c.ratio == r && c.name == m_name && c.key == key) {
        c.item.index = index;
        return c.item;
    }
    c.valid = true;
    c.key = key;
    c.name = m_name;
    c.ratio = r;
    tagShapeItem* item = &c.item;
    item->index = index;
    item->type = m_type;
    item->name = m_name;
    item->visible = m_visible;
    item->locked = m_locked;
    item->lineWidth = m_penWidth;
    item->style = m_penStyle;
    item->color = m_color;
    item->supportedLabels = m_labelSupport;
    item->shownLabels = m_labelShow;
    item->text = getText();
    item->start = getStartPt() * r;
    item->end = getEndPt() * r;
    item->center = getCenterPt() * r;
    item->width = getWidth() * r;
    item->length = getLength() * r;
    item->angle = getAngle();
    item->distance = getDistance() * r;
    item->diameter = getDiameter() * r;
    item->perimeter = getPerimeter() * r;
    item->area = getArea() * r * r;
    return c.item;
}
