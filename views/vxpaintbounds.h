#pragma once
// A paint device that paints nothing: it gathers the device rectangle that
// what is painted on it may touch, pen widths, antialiasing and glyph
// overhang included, so that a repaint can be limited to where one item
// was and is. The rectangle errs on the large side, never on the small.

#include <QPaintDevice>
#include <QRect>

#include <memory>

class QWidget;

class VxPaintBounds : public QPaintDevice
{
public:
    // Fonts are sized by like's resolution, so that text takes the room it
    // takes on like.
    explicit VxPaintBounds(QWidget const* like);
    ~VxPaintBounds() override;

    QPaintEngine* paintEngine() const override;

    // Everything painted since the last take, then forgets it; empty when
    // nothing was painted.
    QRect take();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
    QWidget const* m_like;
};
