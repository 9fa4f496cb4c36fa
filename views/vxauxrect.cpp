/*
 * Paints a titled rectangle with eight handles over a picture and lets the mouse move or resize it
 * within the frame. A drag relies on the order of calls: hasFocus() stores the grabbed part in
 * m_pos, mousePress() the starting point, each updateRect() turns the pointer into new edges, and
 * mouseRelease() reports the final rectangle and lets go. The rectangle is kept in image pixels,
 * while painting works in coordinates shifted by the image centre. The scale and frame limits are
 * fields the owning surface has to set.
 */
#include "views/vxauxrect.h"

#include "views/vxwidget.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace {

// Within 4 whole pixels of v.
bool near(int value, int v)
{
    return v - 5 < value && value < v + 5;
}

// Pen for a handle that stands out against the picture under it.
QPen handlePen(QWidget* widget, QPoint const& at, QPen const& base)
{
    // Black stands in when the widget is no VxPresentWidget, which makes the handle white.
    // Otherwise the grey is the inverse of the picture's lightness: 200 gives 55.
    QRgb px = qRgb(0, 0, 0);
    if (auto* surface = qobject_cast<VxPresentWidget*>(widget))
        px = surface->getImageValue(at.x(), at.y());
    const int l = QColor(px).lightness();
    QPen pen(base);
    pen.setColor(QColor(255 - l, 255 - l, 255 - l));
    return pen;
}

} // namespace

// There is no QObject parent, so whoever creates the rectangle must delete it. Pen width 0 is
// cosmetic: the outline stays one pixel wide at any zoom.
VxAuxRect::VxAuxRect(QString const& title, QColor const& color, eAuxRectType type, QWidget* widget)
    : QObject(nullptr)
    , m_type(type)
    , m_strTitle(title)
    , m_pen(QBrush(color), 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin)
    , m_pWidget(widget)
{
}

// Tells which part of r lies under p. For corners (100, 100) and (299, 199) the left handle is
// centred at y 150: (102, 150) gives POS_LEFT, (103, 120) POS_INSIDE, and (100, 120), on the
// border between handles, POS_NONE.
ePOS VxAuxRect::getPosType(QPointF p, QRect const& r) const
{
    const int x = int(p.x());
    const int y = int(p.y());
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const int w = right - left + 1;
    const int h = bottom - top + 1;

    ePOS pos = (left < x && x < right && top < y && y < bottom) ? POS_INSIDE : POS_NONE;
    // Later tests win: the edge middles take precedence over the corners.
    if (near(x, left) && near(y, top))
        pos = POS_TOP_LEFT;
    if (near(x, right) && near(y, top))
        pos = POS_TOP_RIGHT;
    if (near(x, left) && near(y, bottom))
        pos = POS_BOTTOM_LEFT;
    if (near(x, right) && near(y, bottom))
        pos = POS_BOTTOM_RIGHT;
    if (near(x, left) && near(y, top + h / 2))
        pos = POS_LEFT;
    if (near(x, right) && near(y, top + h / 2))
        pos = POS_RIGHT;
    if (near(x, left + w / 2) && near(y, top))
        pos = POS_TOP;
    if (near(x, left + w / 2) && near(y, bottom))
        pos = POS_BOTTOM;
    return pos;
}

// Besides answering, this records the part that the following drag will act on; mouseHover() asks
// the same without touching m_pos.
bool VxAuxRect::hasFocus(QPointF const& p)
{
    m_pos = getPosType(p, m_rect);
    return m_pos != POS_NONE && !m_bHidden;
}

ePOS VxAuxRect::mouseHover(QPointF const& p)
{
    if (m_bHidden)
        return POS_NONE;
    return getPosType(p, m_rect);
}

void VxAuxRect::mousePress(QPointF const& p)
{
    m_lastPt = p;
}

// Reports even when nothing moved, and before m_pos is cleared.
void VxAuxRect::mouseRelease()
{
    emit sizeChangedFini(m_rect, m_type);
    m_pos = POS_NONE;
}

void VxAuxRect::updateRect(QPointF const& p)
{
    if (m_pos == POS_NONE)
        return;
    // The travel since the last step is used only for moving the whole rectangle; a grabbed edge
    // or corner goes to the pointer's own position.
    const int dx = qRound(p.x() - m_lastPt.x());
    const int dy = qRound(p.y() - m_lastPt.y());
    const int px = int(p.x());
    const int py = int(p.y());
    int left = m_rect.left(), top = m_rect.top(), right = m_rect.right(), bottom = m_rect.bottom();
    switch (m_pos) {
    case POS_INSIDE:
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        break;
    case POS_TOP_LEFT:
        left = px;
        top = py;
        break;
    case POS_TOP:
        top = py;
        break;
    case POS_TOP_RIGHT:
        right = px;
        top = py;
        break;
    case POS_LEFT:
        left = px;
        break;
    case POS_RIGHT:
        right = px;
        break;
    case POS_BOTTOM_LEFT:
        left = px;
        bottom = py;
        break;
    case POS_BOTTOM:
        bottom = py;
        break;
    case POS_BOTTOM_RIGHT:
        right = px;
        bottom = py;
        break;
    default:
        break;
    }
    // Advances even if the step is refused below, so the next move counts only its own travel.
    m_lastPt = p;

    // The minimum of 25 also refuses an edge dragged past its opposite. The top margin grows as
    // the picture shrinks, keeping room for a title above: at scale 0.5 it is 5 + 20 = 25 image
    // pixels. While the frame size is 0, every step is refused.
    const bool ok = right - left >= 25 && bottom - top >= 25 && left >= 5
                    && double(top) >= 5.0 + 10.0 / m_fScale && right <= m_iMaxW - 5
                    && bottom <= m_iMaxH - 5;
    if (!ok)
        return;
    m_rect = QRect(QPoint(left, top), QPoint(right, bottom));
    emit sizeChanged(m_rect, m_type);
}

QPointF VxAuxRect::titleBaseline(QRect const& r, QFontMetricsF const& fm, QPoint const& center) const
{
    // The white-balance title stands above the top-left corner. Both
    // regions start at the same place, so the auto-exposure title stands
    // below the bottom-left corner instead, or just inside the bottom edge
    // where below would leave the frame.
    if (m_type != AUX_AE)
        return QPointF(r.left() + 10, r.top() - 10);
    const double below = r.bottom() + 10 + fm.ascent();
    // r is already shifted by -center, so the frame's bottom must be shifted too. With a height of
    // 480, centre 240, ascent 12 and descent 3, a bottom edge at 200 gives 225 <= 240 and the
    // title goes below; at 220 it would reach 245, so its baseline moves inside, to 207. An unset
    // height counts as room enough.
    if (m_iMaxH <= 0 || below + fm.descent() <= m_iMaxH - center.y())
        return QPointF(r.left() + 10, below);
    return QPointF(r.left() + 10, r.bottom() - 10 - fm.descent());
}

void VxAuxRect::paint(QPainter& painter, QPoint const& center)
{
    // The default rectangle, whose right edge is -1, is skipped here as well.
    if (m_bHidden || m_rect.left() > m_rect.right() || m_rect.top() > m_rect.bottom()
        || m_rect.right() - m_rect.left() + 1 < 11)
        return;
    painter.save();
    const QRect r = m_rect.translated(-center.x(), -center.y());
    painter.setPen(m_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));

    QFont font = painter.font();
    // The painter scales by m_fScale, so dividing keeps the title the same size on screen: 30
    // points at scale 0.5 still look like 15.
    font.setPointSizeF(15.0 / m_fScale);
    painter.setFont(font);
    painter.drawText(titleBaseline(r, QFontMetricsF(font, painter.device()), center), m_strTitle);

    const int a = int(5.0 / m_fScale);
    const int w = r.right() - r.left() + 1;
    const int h = r.bottom() - r.top() + 1;
    // Middles are counted from the bottom right here and from the top left in getPosType(). For an
    // even size they differ by one pixel, well within the grab range.
    const QPoint handles[8] = {
        {r.left(), r.top()},
        {r.left(), r.bottom()},
        {r.right(), r.top()},
        {r.right(), r.bottom()},
        {r.left(), r.bottom() - h / 2},
        {r.right() - w / 2, r.top()},
        {r.right(), r.bottom() - h / 2},
        {r.right() - w / 2, r.bottom()},
    };
    for (QPoint const& hp : handles) {
        // Adding center turns the handle's place back into image pixels for reading the picture.
        painter.setPen(handlePen(m_pWidget, hp + center, m_pen));
        // An outline spanning X - a .. X + a - 1 (QRect draws its right and
        // bottom edge one pixel inside).
        painter.drawRect(QRect(hp.x() - a, hp.y() - a, 2 * a - 1, 2 * a - 1));
    }
    painter.restore();
}
