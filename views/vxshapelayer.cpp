#include "views/vxshapelayer.h"

#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

namespace {
// Shapes that cost this much to paint (VxShape::paintCost: about a vertex
// each) go into a layer built over several turns of the event loop, each
// painting shapes for about this long: about as long as painting them all
// takes (some 600 labelled shapes of a mixed field, 80 polygons of 250
// vertices).
constexpr qint64 kLayerCost = 20000;
constexpr int kLayerBudgetMs = 20;
// Below that cost the time painting them was measured to take decides: a
// layer is kept from this long, and one kept is given up below the
// second, so that a measure that swings does not take it and drop it in
// turn. A unit of a cheap shape's cost takes longer than one of a long
// outline: 1000 lines or rectangles (about 10 each) take a few ms.
constexpr qint64 kKeepNs = 1000000;
constexpr qint64 kDropNs = 400000;
// Fewer shapes than this cost are painted again as quickly as a layer is
// laid over the picture.
constexpr qint64 kFewCost = 2000;
// Shapes are painted into the layer this far past the widget, where a
// layer moved to a new scroll shows them until it is built anew.
constexpr int kLayerMargin = 8;
// A paint that ended this recently and the turn that follows it hold the
// window as one.
constexpr qint64 kHeldGapNs = 2000000;
// A layer built with no earlier one in view is shown this often.
constexpr qint64 kLayerShowNs = 100000000;
// While the mouse acts over the view (a hover's events come every few
// milliseconds, and each waits for the turn before it), and for a second
// after, when its next act is likely, the layer's turns take at most
// this long: a few percent more turns in all.
constexpr qint64 kInputNs = 1000000000;
constexpr int kInputBudgetMs = 3;


void clearArea(QImage& image, QRegion const& area)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (QRect const& r : area)
        painter.fillRect(r, Qt::transparent);
}
} // namespace

qint64 VxShapeLayer::nowNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

VxShapeLayer::VxShapeLayer(VxMeasureManager* manager, VxShapeLayerHost* host) : m_pMManager(manager), m_host(host) {}

VxShapeLayer::~VxShapeLayer() = default;

bool VxShapeLayer::sameShapeKey(QByteArray const& a, QByteArray const& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool VxShapeLayer::samePaint(PaintKey const& a, PaintKey const& b)
{
    if (a.view != b.view || a.shapes.size() != b.shapes.size())
        return false;
    for (int i = 0; i < a.shapes.size(); ++i)
        if (!sameShapeKey(a.shapes.at(i), b.shapes.at(i)))
            return false;
    return true;
}

void VxShapeLayer::drop()
{
    dropLayer();
    dropEdit();
}

QRect VxShapeLayer::layerNear() const
{
    return rect().adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin).translated(-layerRect().topLeft());
}

QTransform VxShapeLayer::layerTransform() const
{
    const QPoint c = widgetCenter();
    const QPoint m = -layerRect().topLeft();
    QTransform t;
    t.translate(c.x() + m.x(), c.y() + m.y());
    t.scale(scale(), scale());
    t.translate(-offset().x(), -offset().y());
    return t;
}

QRect VxShapeLayer::layerReach(int i) const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (i < 0 || i >= shapes.size())
        return QRect();
    VxShape* s = shapes.at(i);
    if (!s->m_visible)
        return QRect();
    s->fitLabelFont();
    QRectF reach;
    if (!s->paintReach(1.0 / scale(), reach))
        return m_layer.rect();
    // Two pixels for the antialiasing of the rounding.
    return layerTransform().mapRect(reach.translated(VxShape::m_offset)).toAlignedRect().adjusted(-2, -2, 2, 2)
           & m_layer.rect();
}

void VxShapeLayer::dropLayer()
{
    if (m_layerTimer)
        m_layerTimer->stop();
    m_layer = QImage();
    m_layerShown = QImage();
    m_layerSpare = QImage();
    m_layerKey = PaintKey();
    m_layerBounds.clear();
    m_layerNext = 0;
    m_layerFromEdit = false;
    dropMend();
}

bool VxShapeLayer::manyToPaint(PaintKey const& key)
{
    // Found again only for the shapes that changed since the last paint.
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    const int count = shapes.size();
    const bool again = key.shapes.size() != count || m_costs.size() != count || m_costKey.shapes.size() != count
                       || key.view != m_costKey.view;
    if (again)
        m_costs = QVector<int>(count);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        // Past what makes a layer worth keeping a cost only paces the
        // layer's turns: laying out every label of a file just opened
        // would hold its first paint as long as painting them.
        if (again)
            m_costs[i] = total < kLayerCost ? shapes.at(i)->paintCost() : shapes.at(i)->roughPaintCost();
        else if (!sameShapeKey(key.shapes.at(i), m_costKey.shapes.at(i)))
            m_costs[i] = shapes.at(i)->paintCost();
        total += m_costs.at(i);
    }
    m_costKey = key;
    m_paintCost = total;
    m_costFresh = true;
    if (total >= kLayerCost)
        return true;
    if (total < kFewCost)
        return false;
    return likelyPaintNs() >= (held() ? kDropNs : kKeepNs);
}

qint64 VxShapeLayer::s_paceForTests = -1;

void VxShapeLayer::setPaceForTests(qint64 nsPerCost)
{
    s_paceForTests = nsPerCost;
}

qint64 VxShapeLayer::likelyPaintNs() const
{
    const qint64 pacePs = s_paceForTests >= 0 ? 1000 * s_paceForTests : m_pacePs;
    return m_paintCost * pacePs / 1000;
}

bool VxShapeLayer::atOnce() const
{
    return m_live || m_paintCost < kLayerCost;
}

void VxShapeLayer::notePace(qint64 ns, qint64 cost)
{
    if (ns <= 0 || cost <= 0)
        return;
    // Half the last measure, half this one: one paint held up by the
    // machine moves it, and the next ones bring it back.
    const qint64 ps = 1000 * ns / cost;
    m_pacePs = m_pacePs > 0 ? (m_pacePs + ps) / 2 : ps;
}

void VxShapeLayer::paintedAll(qint64 ns)
{
    // Only with the cost of the shapes painted.
    if (std::exchange(m_costFresh, false))
        notePace(ns, m_paintCost);
}

void VxShapeLayer::dropMend()
{
    endMend();
    m_layerLeft = ShapePart();
    // The kept buffer goes with the layer.
    if (m_layer.isNull())
        m_mendSaved = QImage();
}

void VxShapeLayer::endMend()
{
    m_mendArea = QRegion();
    m_mendOrder.clear();
    m_mendNext = 0;
    m_mendLeft = ShapePart();
    m_mendCleared = m_mendGrown = false;
    m_mendChanged.clear();
}

void VxShapeLayer::saveMendPixels(QRegion const& region)
{
    // Its pixels past what a mend's area covers are never shown: a new
    // buffer is left as it comes.
    if (m_mendSaved.size() != m_layer.size() || m_mendSaved.format() != m_layer.format() || !m_mendSaved.isDetached())
        m_mendSaved = QImage(m_layer.size(), m_layer.format());
    m_mendSavedAt = QPoint(0, 0);
    const size_t depth = size_t(m_layer.depth() / 8);
    for (QRect const& r : region & m_layer.rect())
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(m_mendSaved.scanLine(y) + depth * size_t(r.left()),
                        m_layer.constScanLine(y) + depth * size_t(r.left()), depth * size_t(r.width()));
}

void VxShapeLayer::startLayer(PaintKey& key)
{
    // The old layer stays in view, moved to the new zoom and scroll, until
    // the new one is whole.
    const QSize layerSize = layerRect().size();
    if (mendPending() && !buildPending() && m_mendCleared) {
        // The mend is given up: the layer as it was shown before it.
        QPainter p(&m_layer);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRegion(m_mendArea);
        p.drawImage(m_mendSavedAt, m_mendSaved);
    }
    dropMend();
    m_layerFromEdit = false;
    // A view's first layer takes memory the allocator may have ready from
    // a view closed before; large pages pay off for the later ones, made
    // while the view is in use.
    const bool first = m_layer.isNull() && m_layerShown.isNull() && m_layerSpare.isNull();
    // The layer given up is painted anew in place.
    QImage spare;
    if (!m_layer.isNull() && !layerPending() && m_layer.size() == layerSize) {
        spare = std::exchange(m_layerShown, m_layer);
        m_layerShownTransform = m_layerBuiltTransform;
    } else {
        if (m_layerShown.size() != layerSize)
            m_layerShown = QImage();
        spare = m_layer;
    }
    m_layer = QImage();
    m_layer = clearLayerBuffer(layerSize, &spare, 1, !first);
    m_layerBuiltTransform = layerTransform();
    m_layerBounds = QVector<QRect>(key.shapes.size());
    m_layerNext = 0;
    m_layerKey = std::move(key);
    m_buildNs = 0;
    ++m_starts;
    startLayerTimer();
}

int VxShapeLayer::heldBudgetMs(qint64 heldNs)
{
    // Never nothing: every turn paints at least a band of a shape.
    return int(std::max<qint64>(0, kLayerBudgetMs - 1 - heldNs / 1000000));
}

int VxShapeLayer::turnBudgetMs(qint64 heldNs) const
{
    const int budgetMs = heldBudgetMs(heldNs);
    return nowNs() - m_inputNs < kInputNs ? std::min(budgetMs, kInputBudgetMs) : budgetMs;
}

void VxShapeLayer::startLayerTimer()
{
    if (!m_layerTimer) {
        m_layerTimer = new QTimer(this);
        m_layerTimer->setSingleShot(true);
        m_layerTimer->setInterval(0);
        connect(m_layerTimer, &QTimer::timeout, this, [this] {
            // The paint just ended, and the one this turn may ask for, hold
            // the window with it. A turn due since before the paint ended
            // follows it in one stretch, with the rest of the window's
            // paint (the list, the panels) that came after the view's.
            const qint64 now = nowNs();
            const qint64 gap = now - m_paintEndNs;
            qint64 held = m_paintEndNs > 0 && gap < kHeldGapNs ? gap + m_paintHeldNs : 0;
            if (std::exchange(m_turnDueAtPaint, false))
                held = std::max(held, now - m_paintFromNs);
            // Room for the paint this turn may ask for, when it asks for
            // one: the paint after a change (the keys of every shape) is
            // no measure of the few that show the layer as it stands, and
            // kept for every turn of a build it left none with a budget.
            const qint64 room = turnAsksPaint() ? m_paintNs : 0;
            const int budgetMs = heldBudgetMs(held + room);
            // A stretch that took most of the budget ends here: the input
            // and the timers waiting behind it go first, and the next turn
            // has the budget to itself. Once only, so that paints at every
            // turn cannot hold the layer back.
            if (budgetMs < kLayerBudgetMs / 2 && !m_turnYielded) {
                m_turnYielded = true;
                m_layerTimer->start();
                return;
            }
            m_turnYielded = false;
            buildLayer(turnBudgetMs(held + room));
        });
    }
    m_layerTimer->start();
}

bool VxShapeLayer::turnAsksPaint() const
{
    // A mend shows what it painted, an edit's layers their edit, and a
    // build with no earlier layer in view its shapes now and then; one
    // with an earlier layer in view asks only once whole.
    return mendPending() || (editPending() && editing())
           || (buildPending() && m_layerShown.isNull() && nowNs() - m_layerUpdatedNs >= kLayerShowNs);
}

QVector<int> VxShapeLayer::syncLayer(PaintKey& key)
{
    const int count = key.shapes.size();
    if (m_layer.size() != layerRect().size() || key.view != m_layerKey.view
        || m_layerBounds.size() != count) {
        startLayer(key);
        return {};
    }
    // Shapes not painted yet are painted as they are when their turn comes.
    const int maxChanged = 32;
    QVector<int> changed;
    for (int i = 0; i < std::min(m_layerNext, count); ++i) {
        if (sameShapeKey(key.shapes.at(i), m_layerKey.shapes.at(i)))
            continue;
        if (changed.size() == maxChanged) {
            startLayer(key);
            return {};
        }
        changed.append(i);
    }
    m_layerKey = std::move(key);
    if (changed.isEmpty())
        return changed;
    // A mend under way is widened by the new change and begun again.
    QRegion area = m_mendArea;
    for (int i : changed) {
        area += m_layerBounds[i];
        m_layerBounds[i] = layerReach(i);
        area += m_layerBounds[i];
    }
    area &= m_layer.rect();
    // Every painted shape that reaches into the area, in paint order; when
    // that is most of them, the layer is built anew.
    QVector<int> only;
    for (int i = 0; i < m_layerNext; ++i)
        if (area.intersects(m_layerBounds[i]))
            only.append(i);
    if (4 * only.size() > count) {
        PaintKey again = m_layerKey;
        startLayer(again);
        return changed;
    }
    startMend(area, only, changed);
    // What fits in one turn's budget beside the rest of this paint is shown
    // with it, the rest once painted on later turns.
    QElapsedTimer clock;
    clock.start();
    m_layerPainted = 0;
    QRegion done;
    const qint64 spentNs = nowNs() - m_paintFromNs + m_paintNs + inputHeldNs();
    // The layer's turns go on after this paint: it paints nothing it has no
    // room for. Cheap shapes are mended whole at once, as quick as painting
    // the few near the change.
    const bool whole = atOnce();
    if (!mendLayer(whole ? -1 : turnBudgetMs(spentNs), clock, done, !whole))
        startLayerTimer();
    return changed;
}

void VxShapeLayer::startMend(QRegion const& area, QVector<int> const& order, QVector<int> const& changed)
{
    // Only where the layer holds shapes: the widget's pixels and the
    // margin about them. The pixels shown until the mend is whole: the
    // layer's, and within a mend given up for this one, what that one kept
    // (still in the kept buffer).
    const QRegion inNear = area & layerNear();
    const QRegion kept = m_mendCleared ? m_mendArea : QRegion();
    saveMendPixels(inNear.subtracted(kept));
    QVector<int> following = m_mendChanged;
    for (int i : changed)
        if (!following.contains(i))
            following.append(i);
    endMend();
    m_mendArea = inNear;
    m_mendOrder = order;
    m_mendChanged = std::move(following);
    // The build paints no more of a shape it left in part where the mend
    // paints it.
    m_layerLeft -= area;
    // An empty order still clears the area: the changed shapes left it.
    if (m_mendOrder.isEmpty()) {
        clearArea(m_layer, inNear);
        endMend();
    }
}

bool VxShapeLayer::mendLayer(int budgetMs, QElapsedTimer const& clock, QRegion& done, bool mayPaintNone)
{
    while (mendPending()) {
        if (mayPaintNone && budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
        if (!m_mendCleared) {
            clearArea(m_layer, m_mendArea);
            m_mendCleared = true;
        }
        const int from = m_mendNext;
        const int again = m_mendLeft.isEmpty() ? from : from - 1;
        m_mendNext = paintShapesInto(m_layer, m_mendOrder, m_mendNext, m_mendArea, budgetMs, clock, mayPaintNone,
                                     &m_mendLeft);
        // Labels are laid out as they are painted: the reach is told after.
        for (int k = again; k < m_mendNext; ++k)
            if (m_mendOrder.at(k) < m_layerBounds.size())
                m_layerBounds[m_mendOrder.at(k)] = layerReach(m_mendOrder.at(k));
        m_layerPainted += m_mendNext - from;
        if (mendPending())
            return false;
        done += m_mendArea;
        // A changed shape whose labels now reach past the area: mended
        // once more over where they reach.
        QRegion past;
        if (!m_mendGrown)
            for (int i : m_mendChanged)
                if (i < m_layerBounds.size())
                    past += QRegion(m_layerBounds[i]).subtracted(m_mendArea);
        past &= layerNear() & m_layer.rect();
        if (past.isEmpty())
            break;
        const QRegion area = m_mendArea + past;
        QVector<int> only;
        for (int i = 0; i < m_layerNext; ++i)
            if (area.intersects(m_layerBounds[i]))
                only.append(i);
        // What the window shows meanwhile: the area as now mended, the
        // rest as it was.
        saveMendPixels(area);
        m_mendArea = area;
        m_layerLeft -= area;
        m_mendOrder = only;
        m_mendNext = 0;
        m_mendCleared = false;
        m_mendGrown = true;
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs && mendPending())
            return false;
    }
    endMend();
    return true;
}

int VxShapeLayer::paintShapesInto(QImage& image, QVector<int> const& order, int from, QRegion const& area,
                                     int budgetMs, QElapsedTimer const& clock, bool mayPaintNone, ShapePart* left)
{
    QPainter painter(&image);
    QRegion clip(layerNear());
    if (!area.isEmpty())
        clip &= area;
    // As paintContent paints them.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QTransform transform = layerTransform();
    const QRect frame(QPoint(-center().x(), -center().y()), frameSize());
    auto clipTo = [&](QRegion const& r) {
        painter.resetTransform();
        painter.setClipRegion(r);
        painter.setTransform(transform);
        painter.setClipRect(frame, Qt::IntersectClip);
    };
    clipTo(clip);
    VxShape::m_offset = QPointF(-center().x(), -center().y());
    // The budget is checked after every shape, against the time the next
    // one is likely to take by its cost. Without left, one that alone
    // takes longer is painted whole, and the rest waits for the next turn;
    // with it, such a shape is painted in bands of rows, each of every
    // pixel it covers there, so that the pixels come out as painted whole.
    const bool costed = m_costs.size() == m_pMManager->getShapeListRef().size();
    auto costOf = [&](int i) { return std::max(1, costed && i >= 0 && i < m_costs.size() ? m_costs.at(i) : 1); };
    const qint64 budgetNs = qint64(budgetMs) * 1000000;
    const qint64 startNs = clock.nsecsElapsed();
    // Cost of the shapes painted whole so far by this call, and what a
    // unit of it took: at first the pace of the last turn. Bands are kept
    // out of it: each costs about as much again as its share.
    double paintedCost = 0;
    qint64 bandNs = 0;
    auto pace = [&](qint64 now) {
        return paintedCost > 0 ? double(now - startNs - bandNs) / paintedCost : double(m_nsPerCost);
    };
    // The rows of what is to be painted of a shape: where its painting may
    // reach within the clip.
    auto rowsOf = [&](QRegion const& r) { return r.isEmpty() ? 0 : r.boundingRect().height(); };
    // The layer's reach is told for buffers of its size.
    const bool reachable = m_layer.size() == image.size();
    ShapePart rest = left ? std::exchange(*left, ShapePart()) : ShapePart();
    if (from <= 0 || from > order.size())
        rest = ShapePart();
    // A band whose pace says that parts of the shape cost about as much as
    // all of it: the rest is painted at once.
    constexpr qint64 kBandsDoNotPay = std::numeric_limits<qint64>::max() / 4;
    constexpr int kMinBand = 16;
    int next = from;
    bool any = false;
    QVector<int> one(1);
    while (next < order.size() || !rest.isEmpty()) {
        const bool part = !rest.isEmpty();
        const int i = part ? order.at(next - 1) : order.at(next);
        one[0] = i;
        const QRegion within = part ? rest.rest & clip : clip;
        if (within.isEmpty()) {
            rest = ShapePart();
            continue;
        }
        qint64 now = clock.nsecsElapsed();
        // What painting all that is left of it likely takes.
        double share = 1;
        QRegion reach;
        if (part && budgetMs >= 0) {
            reach = reachable ? clip & layerReach(i) : within;
            const int all = rowsOf(reach);
            share = all > 0 ? std::min(1.0, double(rowsOf(within & reach)) / all) : 0.0;
        }
        const double likely = pace(now) * costOf(i) * share;
        const bool fits = budgetMs < 0 || (now < budgetNs && (!costed || now + likely < budgetNs));
        const bool mustPaint = !any && !mayPaintNone;
        // Bands only for a shape the turn has no room for from its start:
        // one that does not fit what is left of it waits for the next.
        const bool bands = left && !any && costed && budgetMs >= 0;
        const bool atOnce = part && rest.rowNs >= kBandsDoNotPay;
        if (fits || (mustPaint && (!bands || atOnce))) {
            if (part)
                clipTo(within);
            const qint64 was = clock.nsecsElapsed();
            m_pMManager->paint(painter, one);
            if (part) {
                clipTo(clip);
                rest = ShapePart();
                bandNs += clock.nsecsElapsed() - was;
            } else {
                ++next;
                paintedCost += costOf(i);
            }
            any = true;
            if (budgetMs >= 0 && next < order.size()) {
                // The next waits for the next turn when it likely takes
                // more than is left.
                now = clock.nsecsElapsed();
                const double nextLikely = costed ? pace(now) * costOf(order.at(next))
                                                 : double(now - startNs) / std::max(1, next - from);
                if (now + nextLikely >= budgetNs)
                    break;
            }
            continue;
        }
        if (!bands || atOnce)
            break;
        // A band of the rows from the top of what is left, as many as the
        // rest of the budget likely has room for by the pace of the whole
        // shapes and of its last band.
        if (!part)
            reach = reachable ? clip & layerReach(i) : within;
        const QRegion reached = within & reach;
        const QRect box = reached.isEmpty() ? within.boundingRect() : reached.boundingRect();
        const int rows = box.height();
        double perRow = rows > 0 ? likely / rows : likely;
        if (part)
            perRow = std::max(perRow, double(rest.rowNs));
        int band = perRow > 0 ? int(std::min<double>(rows, double(budgetNs - now) / perRow)) : rows;
        if (band < kMinBand) {
            if (!mustPaint)
                break;
            band = kMinBand;
        }
        band = std::min(band, rows);
        const QRect bound = within.boundingRect();
        const int cut = box.top() + band;
        const QRegion above = within & QRect(bound.left(), bound.top(), bound.width(), cut - bound.top());
        const QRegion below = within & QRect(bound.left(), cut, bound.width(), bound.bottom() + 1 - cut);
        const qint64 was = clock.nsecsElapsed();
        clipTo(above);
        m_pMManager->paint(painter, one);
        clipTo(clip);
        const qint64 took = clock.nsecsElapsed() - was;
        bandNs += took;
        any = true;
        if (!part)
            ++next;
        // Labels are laid out as they are painted: where it reaches is
        // told after.
        rest.rest = !reachable || below.intersects(layerReach(i)) ? below : QRegion();
        rest.rowNs = took / std::max(1, band);
        if (rows > 0 && double(took) > 2 * likely * band / rows + 1000000)
            rest.rowNs = kBandsDoNotPay;
    }
    if (left)
        *left = rest;
    if (costed && paintedCost > 0)
        m_nsPerCost = qint64(pace(clock.nsecsElapsed()));
    return next;
}

void VxShapeLayer::buildLayer(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    auto later = [&] {
        if (budgetMs >= 0 && m_layerTimer)
            m_layerTimer->start();
    };
    auto editPending = [&] { return !m_edit.view.isEmpty() && !m_edit.whole(); };
    // While shapes are edited with the mouse their layers come first: the
    // window shows them meanwhile.
    if (editPending() && editing()) {
        buildEdit(budgetMs, clock);
        if (!m_edit.whole()) {
            later();
            return;
        }
        update();
        if (spent()) {
            if (layerPending())
                later();
            return;
        }
    }
    if (!m_layerKey.view.isEmpty()) {
        const int count = std::min(m_layerKey.shapes.size(), m_pMManager->getShapeListRef().size());
        const bool mended = mendPending();
        if (mended) {
            // Before the build goes on: it paints later shapes over the area.
            m_layerPainted = 0;
            QRegion done;
            if (!mendLayer(budgetMs, clock, done)) {
                later();
                return;
            }
            update(done.translated(layerRect().topLeft()));
            if (spent()) {
                if (layerPending() || editPending())
                    later();
                return;
            }
        }
        const bool building = m_layerNext < count || !m_layerLeft.isEmpty();
        if (building) {
            // Every shape in paint order, kept across turns: made anew at
            // each, it cost more than painting the few a turn has room for
            // when they are many. Shapes changed meanwhile are painted as
            // they are when their turn comes.
            if (m_buildOrder.size() != count) {
                m_buildOrder.resize(count);
                std::iota(m_buildOrder.begin(), m_buildOrder.end(), 0);
            }
            // From the shape left in part, when there is one.
            const int first = m_layerLeft.isEmpty() ? m_layerNext : m_layerNext - 1;
            const int from = m_layerNext;
            const qint64 paintFrom = nowNs();
            const int next = paintShapesInto(m_layer, m_buildOrder, from, QRegion(), budgetMs, clock, false,
                                             &m_layerLeft);
            m_buildNs += nowNs() - paintFrom;
            for (int k = first; k < next; ++k)
                m_layerBounds[k] = layerReach(k);
            const int done = next - from;
            m_layerPainted = mended ? m_layerPainted + done : done;
            m_layerNext += done;
        }
        if (building && m_layerNext >= count && m_layerLeft.isEmpty()) {
            // Every shape painted: the pace of a painting of them all.
            if (m_costs.size() == count)
                notePace(std::exchange(m_buildNs, 0), std::accumulate(m_costs.begin(), m_costs.end(), qint64(0)));
            m_layerNext = m_layerKey.shapes.size();
            m_layerSpare = std::exchange(m_layerShown, QImage());
            update();
        } else if (buildPending()) {
            // The old layer is shown until the new one is whole; without
            // one, the shapes appear as they are painted, a few turns at a
            // time: a repaint of the whole window at every turn would hold
            // it as long again on a busy machine.
            const qint64 now = nowNs();
            if (m_layerShown.isNull() && now - m_layerUpdatedNs >= kLayerShowNs) {
                m_layerUpdatedNs = now;
                update();
            }
            later();
            return;
        }
        // A turn with no budget left still paints a shape of the edit's
        // layers when the layer had none to paint.
        if ((mended || building) && spent()) {
            if (editPending())
                later();
            return;
        }
    }
    // The layers for the selection's next edits, once the layer is whole.
    if (editPending()) {
        buildEdit(budgetMs, clock);
        if (!m_edit.whole())
            later();
    }
}

bool VxShapeLayer::inOrder(QVector<int> const& live)
{
    return !live.isEmpty() && live.last() - live.first() + 1 == live.size();
}

bool VxShapeLayer::sameLiveKeys(QVector<int> const& live) const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (m_layerKey.shapes.size() != shapes.size())
        return false;
    for (int i : live)
        if (!sameShapeKey(shapes.at(i)->stateKey(), m_layerKey.shapes.at(i)))
            return false;
    return true;
}

void VxShapeLayer::layerFromEdit()
{
    m_layerFromEdit = false;
    EditLayers const& e = m_edit;
    const int count = m_layerKey.shapes.size();
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (!e.whole() || e.view != m_layerKey.view || e.keys.size() != count || shapes.size() != count
        || m_layerBounds.size() != count || m_layer.size() != e.under.size() || !inOrder(e.live))
        return;
    // The others' bounds tell where the layer holds them only when it holds
    // them as the edit's layers do.
    for (int i = 0; i < count; ++i)
        if (!e.live.contains(i) && !sameShapeKey(e.keys.at(i), m_layerKey.shapes.at(i)))
            return;
    // The shapes in paint order: those under the selected ones, the
    // selected ones as they are now, those over them.
    dropMend();
    // Into the layer's own buffer: a new one costs more than a turn on a
    // busy machine.
    QImage into = layerBuffer(e.under.size(), &m_layer, 1);
    std::memcpy(into.bits(), e.under.constBits(), size_t(e.under.sizeInBytes()));
    m_layer = std::move(into);
    QElapsedTimer clock;
    clock.start();
    paintShapesInto(m_layer, e.live, 0, QRegion(), -1, clock);
    if (!e.over.isNull()) {
        QPainter p(&m_layer);
        p.drawImage(0, 0, e.over);
    }
    for (int i : e.live) {
        m_layerKey.shapes[i] = shapes.at(i)->stateKey();
        m_layerBounds[i] = layerReach(i);
    }
    m_layerNext = count;
    keepSpare(m_layerShown);
}

void VxShapeLayer::drawLayer(QPainter& painter)
{
    painter.save();
    if (buildPending() && !m_layerShown.isNull()) {
        // Only a stand-in until the new layer is whole: filled with the
        // nearest pixels, which for a step of a zoom costs half what
        // drawing the image through the transform does.
        const QPoint at = layerRect().topLeft();
        const QTransform shown = m_layerShownTransform.inverted() * layerTransform()
                                 * QTransform::fromTranslate(at.x(), at.y());
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        QBrush brush(m_layerShown);
        brush.setTransform(shown);
        painter.fillRect(shown.mapRect(QRectF(m_layerShown.rect())), brush);
    } else if (mendPending() && m_mendCleared) {
        // The mended area as it was until the mend is whole.
        painter.resetTransform();
        const QPoint m = -layerRect().topLeft();
        const QRegion area = m_mendArea.translated(-m);
        painter.save();
        painter.setClipRegion(QRegion(m_layer.rect().translated(-m)).subtracted(area), Qt::IntersectClip);
        painter.drawImage(-m, m_layer);
        painter.restore();
        painter.setClipRegion(area, Qt::IntersectClip);
        painter.drawImage(m_mendSavedAt - m, m_mendSaved);
    } else {
        painter.resetTransform();
        painter.drawImage(layerRect().topLeft(), m_layer);
    }
    painter.restore();
}

// ------------------------------------------------------------ the edit

bool VxShapeLayer::editing() const
{
    VxMeasureManager const* mm = m_pMManager;
    // From the first step of a drag on, and while a new shape's points are
    // placed: a click alone edits nothing.
    return (mm->m_bPtsChanged && (mm->m_bMoving || mm->m_bResizing)) || (mm->m_bLabelChanged && mm->m_bLabelMoving)
           || mm->m_createState == 1;
}

QVector<int> VxShapeLayer::liveShapes() const
{
    QVector<int> live;
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i)
        if (shapes.at(i)->m_selected && shapes.at(i)->m_visible)
            live.append(i);
    return live;
}

bool VxShapeLayer::EditLayers::whole() const
{
    return !view.isEmpty() && underNext >= underOrder.size() && overNext >= overOrder.size() && underLeft.isEmpty()
           && overLeft.isEmpty();
}

bool VxShapeLayer::editMatches(PaintKey const& key, QVector<int> const& live) const
{
    if (m_edit.view.isEmpty() || m_edit.view != key.view || m_edit.live != live
        || m_edit.keys.size() != key.shapes.size()
        || m_edit.under.size() != layerRect().size())
        return false;
    for (int i = 0, k = 0; i < key.shapes.size(); ++i) {
        if (k < live.size() && live.at(k) == i) {
            ++k;
            continue;
        }
        if (!sameShapeKey(key.shapes.at(i), m_edit.keys.at(i)))
            return false;
    }
    return true;
}

bool VxShapeLayer::othersAsEdited() const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    QVector<int> const& live = m_edit.live;
    if (m_edit.keys.size() != shapes.size())
        return false;
    for (int i = 0, k = 0; i < shapes.size(); ++i) {
        if (k < live.size() && live.at(k) == i) {
            ++k;
            continue;
        }
        if (!sameShapeKey(shapes.at(i)->stateKey(), m_edit.keys.at(i)))
            return false;
    }
    return true;
}

bool VxShapeLayer::syncEdit(PaintKey const& key, QImage* given)
{
    const QVector<int> live = liveShapes();
    if (live.isEmpty())
        return false;
    if (!editMatches(key, live)) {
        const QSize layerSize = layerRect().size();
        EditLayers& e = m_edit;
        QImage old[4] = {std::move(e.under), std::move(e.over)};
        if (given) {
            old[2] = std::move(given[0]);
            old[3] = std::move(given[1]);
        }
        e = EditLayers();
        e.view = key.view;
        e.keys = key.shapes;
        e.live = live;
        // The others in paint order: under the first edited shape those
        // before it, over it those after it.
        for (int i = 0, k = 0; i < key.shapes.size(); ++i) {
            if (k < live.size() && live.at(k) == i) {
                ++k;
                continue;
            }
            (i < live.first() ? e.underOrder : e.overOrder).append(i);
        }
        e.under = clearLayerBuffer(layerSize, old, 4);
        if (!e.overOrder.isEmpty())
            e.over = clearLayerBuffer(layerSize, old, 4);
        for (QImage& o : old)
            keepSpare(o);
        if (m_paintCost < kLayerCost) {
            // Few shapes: as quick as one painting of them all.
            QElapsedTimer clock;
            clock.start();
            buildEdit(-1, clock);
        } else {
            startLayerTimer();
        }
    }
    return m_edit.whole();
}

void VxShapeLayer::buildEdit(int budgetMs, QElapsedTimer const& clock)
{
    EditLayers& e = m_edit;
    if (e.underNext < e.underOrder.size() || !e.underLeft.isEmpty()) {
        e.underNext = paintShapesInto(e.under, e.underOrder, e.underNext, QRegion(), budgetMs, clock, false,
                                      &e.underLeft);
        // A turn with no budget left still paints one shape of the next
        // layer when the one below had none to paint.
        if (e.underNext < e.underOrder.size() || !e.underLeft.isEmpty()
            || (budgetMs >= 0 && clock.elapsed() >= budgetMs))
            return;
    }
    if (e.overNext < e.overOrder.size() || !e.overLeft.isEmpty())
        e.overNext = paintShapesInto(e.over, e.overOrder, e.overNext, QRegion(), budgetMs, clock, false, &e.overLeft);
}

bool VxShapeLayer::fitsLayer(QImage const& image, QSize size)
{
    return image.size() == size && image.format() == QImage::Format_ARGB32_Premultiplied && image.isDetached();
}

QImage VxShapeLayer::layerBuffer(QSize size, QImage* given, int count)
{
    for (int i = 0; i < count; ++i)
        if (fitsLayer(given[i], size))
            return std::exchange(given[i], QImage());
    if (fitsLayer(m_layerSpare, size))
        return std::exchange(m_layerSpare, QImage());
    return freshLayerBuffer(size);
}

QImage VxShapeLayer::clearLayerBuffer(QSize size, QImage* given, int count, bool large)
{
    // One whose pages are in use already is cleared quickly.
    QImage* reused = nullptr;
    for (int i = 0; i < count && !reused; ++i)
        if (fitsLayer(given[i], size))
            reused = &given[i];
    if (!reused && fitsLayer(m_layerSpare, size))
        reused = &m_layerSpare;
    if (!reused)
        return freshLayerBuffer(size, large);
    QImage image = std::exchange(*reused, QImage());
    image.fill(Qt::transparent);
    return image;
}

QImage VxShapeLayer::freshLayerBuffer(QSize size, bool large)
{
    // Memory the system maps afresh is transparent already: filling a new
    // buffer of the window's size at once, page by page, takes longer than
    // a turn on a busy machine. In large pages it is mapped in a few steps
    // as it is painted and shown; otherwise the allocator clears only what
    // it hands out again.
    const qsizetype bytesPerLine = 4 * qsizetype(size.width());
    const size_t bytes = size_t(bytesPerLine) * size_t(std::max(0, size.height()));
    if (size.isEmpty())
        return QImage();
#ifdef Q_OS_UNIX
    if (large) {
        const size_t page = size_t(2) << 20;
        const size_t mapped = bytes + page;
        void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            const quintptr start = (reinterpret_cast<quintptr>(region) + page - 1) & ~quintptr(page - 1);
            auto* at = reinterpret_cast<uchar*>(start);
#ifdef MADV_HUGEPAGE
            madvise(at, bytes, MADV_HUGEPAGE);
#endif
            auto* info = new std::pair<void*, size_t>(region, mapped);
            return QImage(at, size.width(), size.height(), int(bytesPerLine), QImage::Format_ARGB32_Premultiplied,
                          [](void* i) {
                              auto* m = static_cast<std::pair<void*, size_t>*>(i);
                              munmap(m->first, m->second);
                              delete m;
                          },
                          info);
        }
    }
#else
    Q_UNUSED(large);
#endif
    if (void* data = std::calloc(bytes, 1))
        return QImage(static_cast<uchar*>(data), size.width(), size.height(), int(bytesPerLine),
                      QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, data);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void VxShapeLayer::keepSpare(QImage& image)
{
    // One spare at most, of the layer's size.
    const QSize size = layerRect().size();
    if (fitsLayer(image, size) && !fitsLayer(m_layerSpare, size))
        m_layerSpare = std::move(image);
    image = QImage();
}

void VxShapeLayer::dropEdit()
{
    m_edit = EditLayers();
}

QRegion VxShapeLayer::liveArea() const
{
    QRegion area;
    for (QRect const& r : shapeBounds(m_edit.live))
        area += r;
    return area & rect();
}

void VxShapeLayer::drawLayerImage(QPainter& painter, QImage const& layer, QRegion const& exposed) const
{
    if (layer.isNull())
        return;
    const QTransform t = painter.transform();
    painter.resetTransform();
    const QPoint m = -layerRect().topLeft();
    for (QRect const& r : exposed)
        painter.drawImage(r, layer, r.translated(m));
    painter.setTransform(t);
}


void VxShapeLayer::noteInput(qint64 fromNs)
{
    // A press and the release that follows it hold the window as one.
    if (m_inputEndNs <= 0 || fromNs - m_inputEndNs >= kHeldGapNs)
        m_inputFromNs = fromNs;
    m_inputEndNs = nowNs();
}

qint64 VxShapeLayer::inputHeldNs() const
{
    const qint64 gap = m_paintFromNs - m_inputEndNs;
    return m_inputEndNs > 0 && gap >= 0 && gap < kHeldGapNs ? m_paintFromNs - m_inputFromNs : 0;
}

void VxShapeLayer::paintBegan()
{
    m_paintFromNs = nowNs();
    m_paintMendNs = 0;
    m_costFresh = false;
}

void VxShapeLayer::paintEnded()
{
    m_paintEndNs = nowNs();
    m_paintNs = std::max<qint64>(0, m_paintEndNs - m_paintFromNs - m_paintMendNs);
    m_paintHeldNs = m_paintEndNs - m_paintFromNs + inputHeldNs();
    m_turnDueAtPaint = m_layerTimer && m_layerTimer->isActive();
}

QRegion VxShapeLayer::shapesChanged(PaintKey key)
{
    const int starts = m_starts;
    const QVector<QRect> before = m_layerBounds;
    const QVector<int> changed = bringTo(key, false);
    if (m_starts != starts)
        return QRegion(rect());
    QRegion area;
    for (int i : changed) {
        if (i < before.size())
            area += before.at(i);
        if (i < m_layerBounds.size())
            area += m_layerBounds.at(i);
    }
    return area.translated(layerRect().topLeft()) & rect();
}

void VxShapeLayer::paint(QPainter& painter, QRegion const& exposed)
{
    painter.save();
    painter.setClipRegion(exposed, Qt::IntersectClip);
    drawLayer(painter);
    painter.restore();
}

bool VxShapeLayer::turn(int budgetMs)
{
    buildLayer(budgetMs);
    return whole();
}

QVector<int> VxShapeLayer::bringTo(PaintKey& key, bool grab, QRegion const& exposed, bool liveView)
{
    m_live = liveView;
    // Whether it is built at once follows the cost of these shapes.
    if (key.view != m_costKey.view || key.shapes.size() != m_costKey.shapes.size())
        manyToPaint(key);
    const QVector<int> live = liveShapes();
    if (m_layerFromEdit)
        layerFromEdit();
    const qint64 syncFrom = nowNs();
    const int starts = m_starts;
    const QVector<int> changed = syncLayer(key);
    // A grab shows every shape; so does the window, for shapes that cost
    // little to paint (as quick as painting them straight into it, as it
    // did before they were kept here) and for a live view's.
    if (grab) {
        buildLayer(-1);
    } else if (atOnce() && pending()) {
        m_quiet = true;
        m_quietAsked = QRegion();
        buildLayer(-1);
        m_quiet = false;
        const QRegion rest = m_quietAsked.subtracted(exposed);
        if (!rest.isEmpty())
            m_host->repaintArea(rest);
    }
    m_paintMendNs = nowNs() - syncFrom;
    const bool begunAnew = m_starts != starts;
    const bool selectionMoved = live != m_liveSeen;
    m_liveSeen = live;
    // The key went into the layer's.
    PaintKey const& now = m_layerKey;
    // The buffers of edit layers given up serve the next ones: a new
    // buffer of the size costs more than a turn on a busy machine.
    QImage given[2];
    if (!m_edit.view.isEmpty() && !editMatches(now, live)) {
        given[0] = std::move(m_edit.under);
        given[1] = std::move(m_edit.over);
        dropEdit();
    }
    // The window shows the layer: where it shows the selected shapes is
    // not known to a step of an edit.
    m_edit.shown = QRegion();
    // The selected shapes alone changed, or the selection moved to them
    // (a click, the list, Tab): their next edits are shown over layers of
    // the others, built on later turns.
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    auto selectedOrLeft = [&](int i) { return live.contains(i) || (i < shapes.size() && !shapes.at(i)->m_selected); };
    // So too when the selection moved to a few shapes as a layer was begun
    // anew (an undo that brings a deleted shape back makes it current); not
    // at the view's first layer, which a repaint shows from its copy.
    const bool movedToFew = begunAnew && starts > 0 && selectionMoved && !live.isEmpty() && live.size() <= kFewLive;
    if (!m_live && m_edit.view.isEmpty() && inOrder(live)
        && (movedToFew
            || (!changed.isEmpty() && std::any_of(changed.begin(), changed.end(), [&](int i) { return live.contains(i); })
                && std::all_of(changed.begin(), changed.end(), selectedOrLeft))))
        syncEdit(now, given);
    for (QImage& g : given)
        keepSpare(g);
    return changed;
}
