#pragma once
// One ROI rectangle over the live picture (white balance or auto exposure):
// painted with its title and eight handles, hovered, dragged and resized by
// the left mouse button within the frame, reporting every accepted change.

#include "common/vxdefine.h"

#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QString>

class QFontMetricsF;
class QPainter;
class QWidget;

class VxAuxRect : public QObject
{
    Q_OBJECT
public:
    VxAuxRect(QString const& title, QColor const& color, eAuxRectType type, QWidget* widget);

    // center: the image centre of the surface, whose painter already maps
    // image pixels centred on that point.
    void paint(QPainter& painter, QPoint const& center);

    bool hasFocus(QPointF const& p);
    ePOS mouseHover(QPointF const& p);
    void mousePress(QPointF const& p);
    void mouseMove(QPointF const& p) { updateRect(p); }
    void mouseRelease();
    // One drag step; a step that breaks a limit is refused whole.
    void updateRect(QPointF const& p);
    ePOS getPosType(QPointF p, QRect const& r) const;
    // Where the title's baseline starts for the outline r (moved by
    // -center like the painter's coordinates), fm the title font's metrics.
    QPointF titleBaseline(QRect const& r, QFontMetricsF const& fm, QPoint const& center) const;

    eAuxRectType m_type;
    QString m_strTitle;
    ePOS m_pos = POS_NONE;
    bool m_bHidden = true;
    QRect m_rect = QRect(QPoint(0, 0), QPoint(-1, -1));
    QPointF m_lastPt;
    QPen m_pen;
    QWidget* m_pWidget;

    // The owning surface's scale and frame size; each surface sets its own,
    // so another live view's zoom never reaches these rectangles.
    double m_fScale = 1.0;
    int m_iMaxW = 0;
    int m_iMaxH = 0;

signals:
    void sizeChanged(QRect rect, eAuxRectType type);
    void sizeChangedFini(QRect rect, eAuxRectType type);
};
