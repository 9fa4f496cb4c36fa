#include "measure/shapes/vxtext.h"

#include "common/vxstatekey.h"

#include "measure/shapes/vxrect.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

// --------------------------------------------------------------------- text

VxText::VxText() : VxShape(SHAPE_TEXT) {}

VxText::VxText(VxText const* other)
    : VxShape(other)
{
    setText(other->getText());
}

VxText::~VxText() = default;

bool VxText::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

QList<QRectF> VxText::getResizeRects() { return boxResizeRects(*this); }

void VxText::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() >= 2)
        body.addRect(getDrawRect().adjusted(-tol, -tol, tol, tol).toAlignedRect());
}

QString VxText::getText() const { return m_text; }
void VxText::setText(QString const& text) { m_text = text; }

QString VxText::elidedText(double width) const
{
    return shownText(m_labelFont, int(width));
}

QString const& VxText::shownText(QFont const& font, int width) const
{
    Shown& c = m_shown;
    if (c.valid && c.width == width && c.font == font && c.text.constData() == m_text.constData()
        && c.text.size() == m_text.size())
        return c.shown;
    // Eliding lays out the whole text, ten thousand characters of it: a
    // beginning that already overflows the box is cut at the same place,
    // the glyphs at the cut being shaped alike in both.
    const QFontMetricsF fm(font);
    const QChar ellipsis(0x2026);
    QString shown;
    // A first try of about twice what the box holds and the margin: the
    // shaping of the first paint costs about a character each.
    const int margin = 32;
    const double average = std::max(1.0, fm.averageCharWidth());
    const int first = int(std::min(double(m_text.size()), 2.0 * std::max(0, width) / average)) + margin + 8;
    for (int length = first;; length *= 4) {
        if (length >= m_text.size()) {
            shown = fm.elidedText(m_text, Qt::ElideRight, width, Qt::TextShowMnemonic);
            break;
        }
        const QString head = m_text.left(length);
        shown = fm.elidedText(head, Qt::ElideRight, width, Qt::TextShowMnemonic);
        if (shown.endsWith(ellipsis) && shown.size() - 1 + margin < length)
            break;
        // Not even the ellipsis fits the box: nor does any longer beginning.
        if (shown.isEmpty())
            break;
    }
    c.valid = true;
    c.width = width;
    c.font = font;
    c.text = m_text;
    c.shown = std::move(shown);
    return c.shown;
}

bool VxText::outlineReach(QRectF& reach) const
{
    // The text is clipped to its box.
    reach = getDrawRect();
    return true;
}

void VxText::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2 || m_text.isEmpty())
        return;
    const QRectF box = getDrawRect().translated(m_offset);
    if (painter.hasClipping() && !box.intersects(painter.clipBoundingRect()))
        return;
    QString const& shown = shownText(painter.font(), int(box.width()));
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, shown);
    painter.restore();
}

// ---------------------------------------------------------------- scale bar

namespace {

// Tick ends for the middle c and length l: left top, left bottom, right
// top, right bottom; each tick 24 pixels long.
QList<QPointF> ticks(QPointF const& c, double l)
{
    return {QPointF(c.x() - l / 2, c.y() - 12), QPointF(c.x() - l / 2, c.y() + 12),
            QPointF(c.x() + l / 2, c.y() - 12), QPointF(c.x() + l / 2, c.y() + 12)};
}

} // namespace

VxScaleBar::VxScaleBar() : VxShape(SHAPE_SCALEBAR) {}

VxScaleBar::VxScaleBar(VxScaleBar const* other)
    : VxShape(other)
    , m_length(other->m_length)
{
}

VxScaleBar::~VxScaleBar() = default;

bool VxScaleBar::setLength(double pixels)
{
    if (!std::isfinite(pixels) || pixels < 0)
        return false;
    m_length = pixels;
    updateExternShape();
    m_regionDirty = true;
    return true;
}

bool VxScaleBar::isMoved(QPointF const& p)
{
    if (m_pts.isEmpty())
        return false;
    return VxShape::isMoved(p);
}

bool VxScaleBar::isResized(QPointF const&) const { return false; }

void VxScaleBar::setPt(int i, QPointF const& p)
{
    if (i > m_pts.size())
        return;
    VxShape::setPt(i, p);
    updateExternShape();
}

QList<QRectF> VxScaleBar::getResizeRects()
{
    m_resizeRects.clear();
    return m_resizeRects;
}

QRectF VxScaleBar::getDrawRect() const
{
    if (m_externPts.size() != 4)
        return QRectF();
    return QRectF(m_externPts.at(0), m_externPts.at(3));
}

QPointF VxScaleBar::getLabelRoot() const { return m_pts.size() == 1 ? m_pts.at(0) : QPointF(); }

void VxScaleBar::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() != 1)
        return;
    const QPointF c = m_pts.at(0);
    const QList<QPointF> t = ticks(c, m_length);
    body.addBand(QPointF(c.x() - m_length / 2, c.y()), QPointF(c.x() + m_length / 2, c.y()), tol);
    body.addBand(t.at(0), t.at(1), tol);
    body.addBand(t.at(2), t.at(3), tol);
}

double VxScaleBar::getLength() const { return m_length; }

void VxScaleBar::updateExternShape()
{
    if (m_pts.isEmpty())
        return;
    m_externPts = ticks(m_pts.at(0), m_length);
}

QStringList VxScaleBar::labelLines() const
{
    if (m_pts.size() != 1)
        return QStringList();
    return QStringList(getLabelText(LABEL_LENGTH, 0));
}

void VxScaleBar::appendKindStateKey(QByteArray& key) const
{
    keyAppend(key, m_length);
}

void VxScaleBar::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 1)
        return;
    const QPointF c = m_pts.at(0);
    const QList<QPointF> t = ticks(c, m_length);
    painter.drawLine(QPointF(c.x() - m_length / 2, c.y()) + m_offset, QPointF(c.x() + m_length / 2, c.y()) + m_offset);
    painter.drawLine(t.at(0) + m_offset, t.at(1) + m_offset);
    painter.drawLine(t.at(2) + m_offset, t.at(3) + m_offset);
    // Antialiased like the bar; the text stands 5 pixels clear of it.
    const QStringList& lines = cachedLabelLines();
    if (lines.isEmpty())
        return;
    painter.setPen(QPen(Qt::red));
    drawLabelLine(painter, getLabelRect(lines.at(0), 0).adjusted(0, -5, 0, 0).translated(m_offset), 0);
}
