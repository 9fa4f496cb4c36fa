#pragma once
// Free text in a box spanned by two corners, and the scale bar: a
// horizontal bar of a set length with an end tick at each side and its
// length written above it.

#include "measure/shapes/vxshape.h"

// Points 0 and 1 opposite corners of the box (never sorted). The text is
// drawn centred at the top of the box and elided to its width; the whole
// box is hit.
class VxText : public VxShape
{
public:
    VxText();
    // Copies the base and the text.
    explicit VxText(VxText const* other);
    ~VxText() override;

    bool isMoved(QPointF const& p) override;
    QList<QRectF> getResizeRects() override;
    void getHitBody(VxHitBody& body, int tol) const override;
    QString getText() const override;
    void setText(QString const& text) override;
    void paintShapePrivate(QPainter& painter) const override;

    // The text as painted into a box of the given width with the label
    // font: elided at its right end.
    QString elidedText(double width) const;
    bool outlineReach(QRectF& reach) const override;

    QString m_text;

private:
    // The text elided to a box width in a font, kept while they stay.
    struct Shown {
        bool valid = false;
        int width = 0;
        QFont font;
        QString text;
        QString shown;
    };
    QString const& shownText(QFont const& font, int width) const;
    mutable Shown m_shown;
};

// Point 0 the middle of the bar. Auxiliary points: the ends of the two
// ticks (left top, left bottom, right top, right bottom). No handles; its
// length is painted whatever the shown labels hold.
class VxScaleBar : public VxShape
{
public:
    VxScaleBar();
    // Copies the base and the bar length.
    explicit VxScaleBar(VxScaleBar const* other);
    ~VxScaleBar() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    void setPt(int i, QPointF const& p) override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    void updateExternShape() override;
    void paintShapePrivate(QPainter& painter) const override;
    // The painted length text (not a draggable label line).
    QStringList labelLines() const override;
    void appendKindStateKey(QByteArray& key) const override;

    // Sets the bar length in image pixels and rebuilds the ticks. A length
    // that is negative or not a number is refused: false, nothing changes.
    bool setLength(double pixels);

    double m_length = 0;
};
