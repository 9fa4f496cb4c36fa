/*
 * Draws a 256-bin histogram with a low and a high level handle, and wraps the plot in a panel with
 * a channel list and two buttons. Bins and levels come in through setters that store them and ask
 * for a repaint. A mouse press marks a handle as grabbed, moves turn the pointer position into a
 * level through dragTo, and levelChanged carries the four pairs out through the panel. m_nChannel
 * decides which curves are drawn and, through levelPair, which pair is shown and dragged. A pick
 * in the channel list is merely signalled; the plot changes when setHistogramChannel is called.
 */
#include "panels/vxhistpanel.h"
#include "common/maploader.h"

#include "common/identity.h"
#include "panels/vxpanelparts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// In pixels, and compared with a strict less-than: a handle at x = 100 can be grabbed from 98 to
// 102.
const int kGrabDistance = 3;

// Divides the given arrays by their common largest bin (at least the
// smallest normal float, so that an empty histogram stays zero).
void normalise(float (*hist)[256], int first, int count)
{
    double m = 0.0;
    for (int c = first; c < first + count; ++c)
        for (int i = 0; i < 256; ++i)
            m = std::max(m, double(hist[c][i]));
    const double tiny = double(std::numeric_limits<float>::min());
    if (std::fabs(m) < tiny)
        m = tiny;
    for (int c = first; c < first + count; ++c)
        for (int i = 0; i < 256; ++i)
            hist[c][i] = float(double(hist[c][i]) / m);
}

} // namespace

// ---- the plot ----

VxHistWidget::VxHistWidget(QWidget* parent) : QWidget(parent)
{
    std::memset(m_hist, 0, sizeof m_hist);
    // Full range until setLevel brings other values, so the handles start at the two edges of the
    // plot.
    for (auto& pair : m_level) {
        pair[0] = 0;
        pair[1] = 255;
    }
    setAutoFillBackground(true);
    // Without tracking, Qt sends move events just while a button is held, and the cursor would not
    // change when hovering over a handle.
    setMouseTracking(true);
}

void VxHistWidget::setHistogram(const float (*hist)[256])
{
    // Copies 4 × 256 floats, so the caller must supply four full arrays and may reuse them
    // afterwards.
    std::memcpy(m_hist, hist, sizeof m_hist);
    // One divisor for the three colours keeps their heights comparable: with a largest bin of 200
    // in green, a red bin of 50 becomes 0.25.
    normalise(m_hist, 0, 3);
    normalise(m_hist, 3, 1);
    update();
}

void VxHistWidget::setHistogramChannel(unsigned char channel)
{
    m_nChannel = channel;
    // The three colour pairs are widened to one that covers them all: lows 10, 20, 5 and highs
    // 200, 240, 250 become 5 and 250. The change is emitted so that receivers hold the same
    // levels. Other channels leave the levels alone and emit nothing.
    if (channel == 3) {
        const unsigned short low = std::min({m_level[0][0], m_level[1][0], m_level[2][0]});
        const unsigned short high = std::max({m_level[0][1], m_level[1][1], m_level[2][1]});
        for (int c = 0; c < 3; ++c) {
            m_level[c][0] = low;
            m_level[c][1] = high;
        }
        emitLevels();
    }
    update();
}

// Expects levels on the 0 to 255 scale, which handleX stretches over the plot's width.
void VxHistWidget::setLevel(const unsigned short* low, const unsigned short* high)
{
    for (int c = 0; c < 4; ++c) {
        m_level[c][0] = low[c];
        m_level[c][1] = high[c];
    }
    update();
}

int VxHistWidget::levelPair() const
{
    if (m_nChannel <= 2)
        return m_nChannel;
    // The combined view uses the blue pair to stand for the three colours, which
    // setHistogramChannel and dragTo keep equal; channel 4 has its grey pair at index 3.
    return m_nChannel == 3 ? 2 : 3;
}

double VxHistWidget::handleX(int value) const
{
    // 0 lies at the left edge and 255 at the full width; in a plot 510 pixels wide, 128 lies at
    // 256. mouseMoveEvent does the reverse.
    return value * width() / 255.0;
}

void VxHistWidget::emitLevels()
{
    // These arrays end with the call, so receivers need a direct connection; a queued one would
    // get pointers to memory that is gone.
    ushort low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        low[c] = m_level[c][0];
        high[c] = m_level[c][1];
    }
    emit levelChanged(low, high);
}

void VxHistWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), Qt::white);
    QFontMetrics fm = p.fontMetrics();
    // One text height at the bottom is kept for the scale, and the curves get the remaining h - f.
    const int f = fm.height();

    p.setPen(Qt::black);
    p.drawLine(0, h - f, w, h - f);
    for (int value : {0, 50, 100, 150, 200}) {
        const int x = int(value * w / 255.0);
        p.drawLine(x, h - f, x, h - 2 * f / 3);
        const QString label = QString::number(value);
        const int tw = fm.horizontalAdvance(label);
        // The 0 starts at the left edge, since centring it on its tick would cut off half. The 255
        // is set against the right edge below for the same reason.
        if (value == 0)
            p.drawText(QRect(0, h - f, tw, f), Qt::AlignLeft, label);
        else
            p.drawText(QRectF(value * w / 255.0 - tw / 2.0, h - f, tw, f), Qt::AlignHCenter, label);
    }
    p.drawLine(w, h - f, w, h - 2 * f / 3);
    const QString last = QStringLiteral("255");
    const int lw = fm.horizontalAdvance(last);
    p.drawText(QRect(w - lw, h - f, lw, f), Qt::AlignLeft, last);

    // The curves go first, so the level handles and their numbers lie on top.
    drawHistogram(p, fm, w, h);
    drawLevel(p, fm, w, h);
}

void VxHistWidget::drawHistogram(QPainter& p, QFontMetrics& fm, int w, int h)
{
    // The colours are partly transparent, so where the three curves overlap in the combined view
    // each still shows through.
    QColor colours[4] = {QColor(255, 0, 0, 100), QColor(0, 255, 0, 100), QColor(0, 0, 255, 100),
                         QColor(192, 192, 192, 100)};
    if (m_nChannel <= 2) {
        drawHistogramChannel(p, fm, colours[m_nChannel], m_nChannel, w, h);
    } else if (m_nChannel == 3) {
        for (unsigned char c = 0; c < 3; ++c)
            drawHistogramChannel(p, fm, colours[c], c, w, h);
    } else if (m_nChannel == 4) {
        // Channel 4 has its bins and its colour at index 3.
        drawHistogramChannel(p, fm, colours[3], 3, w, h);
    }
}

void VxHistWidget::drawHistogramChannel(QPainter& p, QFontMetrics& fm, QColor& color, unsigned char channel,
                                        int w, int h)
{
    const int f = fm.height();
    QPolygonF poly;
    // 256 bins plus the two baseline corners that close the shape.
    poly.reserve(258);
    // A bin of 1.0 reaches y = 0 and an empty one lies on the baseline h - f; bin 255 falls at x =
    // w.
    for (int i = 0; i < 256; ++i)
        poly << QPointF(i * w / 255.0, (1.0 - m_hist[channel][i]) * (h - f));
    poly << QPointF(w, h - f) << QPointF(0, h - f);
    p.setPen(color);
    p.setBrush(color);
    p.drawPolygon(poly, Qt::OddEvenFill);
}

void VxHistWidget::drawLevel(QPainter& p, QFontMetrics& fm, int w, int h)
{
    Q_UNUSED(w)
    const int f = fm.height();
    const int pair = levelPair();
    p.setBrush(Qt::NoBrush);

    const QString lowText = QString::number(m_level[pair][0]);
    const double lx = handleX(m_level[pair][0]);
    p.setPen(QPen(QColor(255, 0, 255, 255), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(QPointF(lx, 0), QPointF(lx, h - f / 2.0));
    const int ltw = fm.horizontalAdvance(lowText);
    // The low number stands to the right of its line and the high one to the left of its own, so
    // neither runs off the plot when the handles are at the edges.
    p.drawText(QRectF(lx + 2, (h - f) / 2.0, ltw, f), Qt::AlignLeft, lowText);

    const QString highText = QString::number(m_level[pair][1]);
    const double hx = handleX(m_level[pair][1]);
    p.setPen(QPen(QColor(0, 255, 255, 255), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(QPointF(hx, 0), QPointF(hx, h - f / 2.0));
    const int htw = fm.horizontalAdvance(highText);
    p.drawText(QRectF(hx - htw - 2, (h - f) / 2.0, htw, f), Qt::AlignRight, highText);
}

void VxHistWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int x = qRound(event->localPos().x());
        const int pair = levelPair();
        // The low handle is tested first and wins when both are in reach. A press therefore grabs
        // one handle at most, and dragTo passes the drag on if that handle crosses the other.
        if (std::fabs(x - handleX(m_level[pair][0])) < kGrabDistance)
            m_bLowGrab = true;
        else if (std::fabs(x - handleX(m_level[pair][1])) < kGrabDistance)
            m_bHighGrab = true;
    }
    QWidget::mousePressEvent(event);
}

void VxHistWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bLowGrab = false;
        m_bHighGrab = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void VxHistWidget::dragTo(bool low, int v)
{
    const int pair = levelPair();
    unsigned short& lo = m_level[pair][0];
    unsigned short& hi = m_level[pair][1];
    (low ? lo : hi) = static_cast<unsigned short>(v);
    // With the pair at 50 and 100, dragging the low end to 120 gives 120 and 100, which are
    // swapped to 100 and 120. The flags swap too, so the drag continues with the high handle. This
    // comes before the copying below so that red and green receive an ordered pair.
    if (hi < lo) {
        std::swap(lo, hi);
        std::swap(m_bLowGrab, m_bHighGrab);
    }
    if (m_nChannel == 3)
        for (int c = 0; c < 2; ++c) {
            m_level[c][0] = lo;
            m_level[c][1] = hi;
        }
    update();
    emitLevels();
}

void VxHistWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int x = qRound(event->localPos().x());
    const int w = width();
    // Outside the plot the drag pauses at its last level and the grab stays on. x == w is let
    // through because it is the one position that yields 255.
    if (x < 0 || x > w) {
        event->ignore();
        return;
    }
    const int pair = levelPair();
    const bool near = std::fabs(x - handleX(m_level[pair][0])) < kGrabDistance ||
                      std::fabs(x - handleX(m_level[pair][1])) < kGrabDistance;
    setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
    // A plot of width 0 gets past the check above with x = 0 and would divide by zero here.
    if (w > 0) {
        // Integer division that stays within 0 to 255: x = 100 in a width of 300 gives 85.
        const int v = x * 255 / w;
        if (m_bLowGrab)
            dragTo(true, v);
        // Tested again rather than with else: after a crossing, the first call has turned this
        // flag on. The high end already holds v by then, so the levels stay the same and are
        // emitted once more.
        if (m_bHighGrab)
            dragTo(false, v);
    }
    QWidget::mouseMoveEvent(event);
}

// ---- the panel ----

VxHistPanel::VxHistPanel(QWidget* parent) : m_pParent(parent)
{
    // m_pParent is already set, as initNavBar needs it. Virtual calls made from this body reach
    // the overrides of this class, which they would not from the base constructor.
    initPanel();
}

void VxHistPanel::initGroupBox()
{
    m_pHistWidget = new VxHistWidget;
    m_pHistWidget->setFixedHeight(DpiScale(120));
    connect(m_pHistWidget, &VxHistWidget::levelChanged, this, &VxHistPanel::levelChanged);

    m_pComboChannel = new QComboBox;
    // Needs both the plot and the list to exist, and runs before the list is connected, so the
    // first filling does not look like a user's pick.
    setHistMode(0);
    connect(m_pComboChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxHistPanel::currentIndexChanged);

    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    m_pBtnAuto = new QPushButton(langText("ids_auto"));
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxHistPanel::clickedHisDft);
    connect(m_pBtnAuto, &QPushButton::clicked, this, &VxHistPanel::clickedHisAuto);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pHistWidget, 0, 0, 7, 8);
    // One row when the three fit the column, else the buttons below the
    // channel, side by side or, for long texts, one under the other.
    const int room = DpiScale(280);
    const int buttons = m_pBtnDefault->sizeHint().width() + m_pBtnAuto->sizeHint().width();
    if (m_pComboChannel->sizeHint().width() + buttons <= room) {
        grid->addWidget(m_pComboChannel, 7, 0, 1, 2);
        grid->addWidget(m_pBtnDefault, 7, 2, 1, 3);
        grid->addWidget(m_pBtnAuto, 7, 5, 1, 3);
    } else if (buttons <= room) {
        grid->addWidget(m_pComboChannel, 7, 0, 1, 8);
        grid->addWidget(m_pBtnDefault, 8, 0, 1, 4);
        grid->addWidget(m_pBtnAuto, 8, 4, 1, 4);
    } else {
        grid->addWidget(m_pComboChannel, 7, 0, 1, 8);
        grid->addWidget(m_pBtnDefault, 8, 0, 1, 8);
        grid->addWidget(m_pBtnAuto, 9, 0, 1, 8);
    }
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(grid);
}

void VxHistPanel::setHistogram(const float (*hist)[256])
{
    m_pHistWidget->setHistogram(hist);
}

void VxHistPanel::setHistogramChannel(unsigned char channel)
{
    // The list keeps its index, so showing a channel this way emits no currentIndexChanged.
    m_pHistWidget->setHistogramChannel(channel);
}

void VxHistPanel::setLevel(const unsigned short* low, const unsigned short* high)
{
    m_pHistWidget->setLevel(low, high);
}

void VxHistPanel::setHistMode(int mode)
{
    // Once the list is connected, clearing and refilling it emits currentIndexChanged along the
    // way: -1 for the empty list, 0 for the first entry, then 3 in colour mode. Receivers have to
    // cope with the -1 and the intermediate 0.
    m_pComboChannel->clear();
    if (mode == 0) {
        for (const char* key : {"ids_red", "ids_green", "ids_blue", "ids_rgb"})
            m_pComboChannel->addItem(langText(key));
        m_pComboChannel->setCurrentIndex(3);
        m_pHistWidget->setHistogramChannel(3);
    } else if (mode == 1) {
        m_pComboChannel->addItem(langText("ids_gray"));
        // The single entry has index 0 but the plot shows channel 4, so a receiver has to read the
        // index according to the mode.
        m_pHistWidget->setHistogramChannel(4);
    }
}

// Disabling the plot also blocks new drags, because a disabled widget gets no mouse events.
void VxHistPanel::enableHist(bool on)
{
    for (QWidget* wdg : {static_cast<QWidget*>(m_pHistWidget), static_cast<QWidget*>(m_pComboChannel),
                         static_cast<QWidget*>(m_pBtnDefault), static_cast<QWidget*>(m_pBtnAuto)})
        wdg->setEnabled(on);
}
