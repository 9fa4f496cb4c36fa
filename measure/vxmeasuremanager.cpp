#include "measure/vxmeasuremanager.h"

#include "common/vxstatekey.h"

#include "common/vxutils.h"
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxcommand.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"
#include "measure/vxmeasurehost.h"
#include "measure/texteditdialog.h"
#include "common/vxdialogprovider.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Point equality of the manager's direct point changes.
bool samePoint(QPointF const& a, QPointF const& b, double tol)
{
    return std::fabs(a.x() - b.x()) <= tol && std::fabs(a.y() - b.y()) <= tol;
}

// A record point of (0, 0) means the shape has no such point; -0.0 counts
// as zero too.
bool isZeroPoint(QPointF const& p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

bool isLineKind(eShapeType t)
{
    return t == SHAPE_HLINE || t == SHAPE_VLINE || t == SHAPE_LINE || t == SHAPE_ARROW;
}

bool isEditable(VxShape const* s)
{
    return s && s->m_selected && s->m_visible && !s->m_locked;
}

} // namespace

struct VxMeasureManager::HeldChanges {
    explicit HeldChanges(VxMeasureManager* m)
        : m(m)
    {
        m->holdChanges();
    }
    ~HeldChanges() { m->releaseChanges(); }
    HeldChanges(HeldChanges const&) = delete;
    HeldChanges& operator=(HeldChanges const&) = delete;
    VxMeasureManager* m;
};

class VxMeasureManager::HeldStep : public QUndoCommand
{
public:
    HeldStep(VxMeasureManager* m, QString const& text)
        : QUndoCommand(text)
        , m_manager(m)
    {
    }
    void redo() override
    {
        // Its steps ran as they were made.
        if (std::exchange(m_made, false))
            return;
        const HeldChanges held(m_manager);
        QUndoCommand::redo();
    }
    void undo() override
    {
        const HeldChanges held(m_manager);
        QUndoCommand::undo();
    }
    ~HeldStep() override
    {
        // An edit of many steps leaves their points to be freed later.
        if (childCount() < kStepsFreedLater)
            return;
        for (int i = 0; i < childCount(); ++i)
            if (auto* pts = dynamic_cast<SetPtsCommand const*>(child(i)))
                const_cast<SetPtsCommand*>(pts)->handPointsTo(m_manager->m_pointsToFree);
        m_manager->freePointsLater();
    }

private:
    static constexpr int kStepsFreedLater = 256;
    VxMeasureManager* m_manager;
    bool m_made = true;
};

void VxMeasureManager::freePointsLater()
{
    // A manager going away frees them with itself.
    if (m_freeScheduled || m_pointsToFree.empty() || !m_undoStack)
        return;
    m_freeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_freeScheduled = false;
        QElapsedTimer clock;
        clock.start();
        // A share of a turn, then the next turn.
        constexpr qint64 kShareNs = 2000000;
        int n = 0;
        while (!m_pointsToFree.empty() && (++n % 64 != 0 || clock.nsecsElapsed() < kShareNs))
            m_pointsToFree.pop_back();
        freePointsLater();
    });
}

VxMeasureManager::VxMeasureManager()
    : QObject(nullptr)
    , m_undoStack(new QUndoStack(this))
{
}

VxMeasureManager::~VxMeasureManager()
{
    m_curShape = nullptr;
    for (int i = m_shapes.size() - 1; i >= 0; --i)
        delete m_shapes.at(i);
    m_shapes.clear();
    delete m_calibShape;
    m_calibShape = nullptr;
    // The commands delete the shapes they hold out of the list; nobody
    // listens to a stack that is going away.
    m_undoStack->blockSignals(true);
    QUndoStack* stack = std::exchange(m_undoStack, nullptr);
    delete stack;
}

// ------------------------------------------------------------------ modes

void VxMeasureManager::setMeasureMode(eMMode mode)
{
    // A shape the user did not finish leaves no trace.
    dropUnfinished();
    m_mode = mode;
    m_createState = (mode == MMODE_SCALEBAR || mode == MMODE_CALIBRATION) ? 2 : 0;
    if (mode == MMODE_SELECT)
        emit postMeasureMsg(MMSG_SELECT_MODE);
}

// --------------------------------------------------------------- painting

namespace {

// What painter can still change, in image pixels, and the size there of one
// pixel of its device; false when that cannot be told (a turned painter).
bool visibleArea(QPainter& painter, QRectF& area, double& pixel)
{
    const QTransform t = painter.deviceTransform();
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    if (!device || t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0)
        return false;
    QRectF r(0, 0, device->width(), device->height());
    // A paint event's region: the rest of the device is left as it is.
    const QRegion exposed = engine ? engine->systemClip() : QRegion();
    if (!exposed.isEmpty())
        r &= QRectF(exposed.boundingRect());
    area = t.inverted().mapRect(r);
    if (painter.hasClipping())
        area &= painter.clipBoundingRect();
    area.translate(-VxShape::m_offset);
    pixel = 1.0 / std::min(t.m11(), t.m22());
    return true;
}

} // namespace

void VxMeasureManager::paint(QPainter& painter)
{
    // The calibration line lies under every shape.
    if (m_calibShape) {
        m_calibShape->paintShape(painter);
        emit calibrationLengthChanged(m_calibShape->getLength());
    }
    paintListed(painter, nullptr);
}

void VxMeasureManager::paint(QPainter& painter, QVector<int> const& indices)
{
    paintListed(painter, &indices);
}

void VxMeasureManager::paintListed(QPainter& painter, QVector<int> const* indices)
{
    // Shapes wholly outside what can be seen are not painted: at a close
    // zoom most of a file's shapes are.
    QRectF area;
    double pixel = 1;
    const bool culls = visibleArea(painter, area, pixel);
    VxShape* unpainted = nullptr;
    auto paintOne = [&](VxShape* s) {
        if (!s->m_visible)
            return;
        if (culls) {
            s->fitLabelFont();
            QRectF reach;
            if (s->paintReach(pixel, reach) && !reach.intersects(area)) {
                unpainted = s;
                return;
            }
        }
        s->paintShape(painter);
        unpainted = nullptr;
    };
    if (indices) {
        for (int i : *indices)
            if (i >= 0 && i < m_shapes.size())
                paintOne(m_shapes.at(i));
    } else {
        for (VxShape* s : m_shapes)
            paintOne(s);
    }
    // The painter is left with the font the last shape would have given it.
    if (unpainted)
        painter.setFont(unpainted->m_labelFont);
}

bool VxMeasureManager::paintKeys(QVector<QByteArray>& keys) const
{
    keys.clear();
    if (m_calibShape)
        return false;
    keys.reserve(m_shapes.size());
    for (VxShape const* s : m_shapes)
        keys.append(s->stateKey());
    return true;
}

qint64 VxMeasureManager::paintCost() const
{
    qint64 cost = 0;
    for (VxShape const* s : m_shapes)
        cost += s->paintCost();
    return cost;
}

// -------------------------------------------------------------- selection

void VxMeasureManager::clearFocus()
{
    for (VxShape* s : m_shapes)
        s->m_selected = false;
    if (m_calibShape)
        m_calibShape->m_selected = false;
}

void VxMeasureManager::makeCurrent(VxShape* shape)
{
    if (shape == m_curShape)
        return;
    clearFocus();
    m_curShape = shape;
    if (shape)
        shape->m_selected = true;
    emit postMeasureMsg(MMSG_SELECTION);
}

void VxMeasureManager::dropCurrent()
{
    clearFocus();
    m_curShape = nullptr;
    emit postMeasureMsg(MMSG_SELECTION);
}

void VxMeasureManager::setCurShape(VxShape* shape)
{
    if (shape)
        makeCurrent(shape);
    else
        dropCurrent();
}

void VxMeasureManager::choseShape(int const& row, bool const& keep)
{
    if (!keep)
        clearFocus();
    VxShape* target = (row >= 0 && row < m_shapes.size()) ? m_shapes.at(row) : m_curShape;
    if (target) {
        m_curShape = target;
        target->m_selected = true;
    }
    notifyChanged(nullptr);
}

void VxMeasureManager::choseShape(int const& first, int const& last)
{
    clearFocus();
    if (first < 0 || last < 0)
        return;
    const int lo = qMin(first, last);
    const int hi = qMax(first, last);
    for (int row = lo; row <= hi; ++row) {
        VxShape* s = row < m_shapes.size() ? m_shapes.at(row) : m_curShape;
        if (s)
            s->m_selected = true;
        // Every further row is beyond the list as well.
        if (row >= m_shapes.size())
            break;
    }
    notifyChanged(nullptr);
}

int VxMeasureManager::indexOf(VxShape* shape) const
{
    return shape ? m_shapes.indexOf(shape) : -1;
}

void VxMeasureManager::updateAll()
{
    notifyChanged(nullptr, 0);
}

void VxMeasureManager::updateProfile()
{
    if (m_curShape && isLineKind(m_curShape->m_type))
        emit postProfileMsg(m_curShape->getStartPt(), m_curShape->getEndPt());
    else
        emit postProfileMsg(QPointF(), QPointF());
}

// ---------------------------------------------------------- lists, copies

void VxMeasureManager::getShapeList(QList<VxShape*>& out)
{
    out.clear();
    // A shape still being drawn is not the user's yet (a capture meanwhile).
    VxShape const* unfinished = m_createState == 1 ? building() : nullptr;
    for (VxShape const* s : m_shapes) {
        if (s == unfinished)
            continue;
        if (VxShape* copy = VxShapeFactory::copyShape(s))
            out.append(copy);
    }
}

void VxMeasureManager::getShapeItemList(QList<tagShapeItem>& out)
{
    out.clear();
    for (int row = 0; row < m_shapes.size(); ++row) {
        tagShapeItem item;
        m_shapes.at(row)->getInfo(row, &item);
        out.append(item);
    }
}

void VxMeasureManager::addExifShapes(QList<VxShape*> const& shapes)
{
    // Callers hand these to a manager without shapes; should one already be
    // listed, the new shapes follow it rather than replacing (and leaking) it.
    _addAllShapes(shapes);
}

// ---------------------------------------------- flips, scale bar, names

void VxMeasureManager::flipAll(void (VxShape::*flip)())
{
    for (VxShape* s : m_shapes)
        (s->*flip)();
    if (m_calibShape)
        (m_calibShape->*flip)();
    notifyChanged(nullptr);
}

void VxMeasureManager::hFlip()
{
    flipAll(&VxShape::hFlip);
}

void VxMeasureManager::vFlip()
{
    flipAll(&VxShape::vFlip);
}

void VxMeasureManager::setScaleBar(float length, eUnit unit)
{
    // Without a resolution the length is taken in pixels.
    const double res = VxShapeEnv::current()->resolution();
    const double ratio = res > 0 ? px2UnitRatio(res, unit) : 1.0;
    auto* bar = new VxScaleBar();
    // The bar length first: setting the point builds the ticks from it.
    if (!(ratio > 0) || !bar->setLength(double(length) / ratio)) {
        delete bar;
        return;
    }
    bar->setPt(0, QPointF(VxShape::m_fW * 0.5, VxShape::m_fH * 0.5));
    addShape(bar);
}

void VxMeasureManager::enableCalibration(bool on)
{
    if (m_curShape && m_curShape == m_calibShape)
        m_curShape = nullptr;
    delete m_calibShape;
    m_calibShape = nullptr;
    if (!on) {
        dropCurrent();
        return;
    }
    m_calibShape = new VxCalibrationShape();
    VxMeasureHost const* host = VxMeasureHost::current();
    const double w = host->visibleWidth();
    const QPointF c = host->visibleCenter();
    const int h = int(w * 0.3);
    m_calibShape->setPt(0, QPointF(c.x() - h, c.y()));
    m_calibShape->setPt(1, QPointF(c.x() + h, c.y()));
    makeCurrent(m_calibShape);
}

QString VxMeasureManager::assignDftName(eShapeType type) const
{
    const QString code = typeToShortString(type);
    int count = 0;
    for (VxShape const* s : m_shapes) {
        if (typeToShortString(s->m_type) == code)
            ++count;
    }
    return QString("%1%2").arg(code).arg(count + 1);
}

void VxMeasureManager::rmAllObjects()
{
    m_curShape = nullptr;
    delete m_calibShape;
    m_calibShape = nullptr;
    const bool listed = !m_shapes.isEmpty();
    for (VxShape* s : m_shapes)
        delete s;
    m_shapes.clear();
    // The list drops their rows too: kept, they would still be exported and
    // edited with the places the shapes had in a picture that is gone.
    if (listed)
        emit postMeasureMsg(MMSG_REMOVED, -1);
    notifyChanged(nullptr);
}

// ------------------------------------------------ mouse and keyboard

namespace {

// Modes that build a shape of a fixed number of points, with that kind.
struct FixedMode {
    eMMode mode;
    eShapeType kind;
    int count;
};

const FixedMode kFixedModes[] = {
    {MMODE_RECT, SHAPE_RECT, 2},
    {MMODE_ELLIPSE, SHAPE_ELLIPSE, 2},
    {MMODE_HLINE, SHAPE_HLINE, 2},
    {MMODE_VLINE, SHAPE_VLINE, 2},
    {MMODE_ARBLINE, SHAPE_LINE, 2},
    {MMODE_ARROW, SHAPE_ARROW, 2},
    {MMODE_ANGLE, SHAPE_ANGLE, 3},
    {MMODE_4PT_ANGLE, SHAPE_4PT_ANGLE, 4},
    {MMODE_PARALLEL, SHAPE_PARALLEL, 4},
    {MMODE_TWO_PARALLELS, SHAPE_TWO_PARALLELS, 8},
    {MMODE_CIRCLE, SHAPE_CIRCLE, 2},
    {MMODE_2PT_CIRCLE, SHAPE_2PT_CIRCLE, 2},
    {MMODE_3PT_CIRCLE, SHAPE_3PT_CIRCLE, 3},
    {MMODE_ANNULUS, SHAPE_ANNULUS, 3},
    {MMODE_TWO_CIRCLES, SHAPE_TWO_CIRCLES, 4},
    {MMODE_3PT_TWO_CIRCLES, SHAPE_3PT_TWO_CIRCLES, 6},
    {MMODE_ARC, SHAPE_ARC, 3},
    {MMODE_TEXT, SHAPE_TEXT, 2},
    {MMODE_VERTICAL, SHAPE_VERTICAL, 3},
    {MMODE_4PT_VERTICAL, SHAPE_4PT_VERTICAL, 4},
};

FixedMode const* fixedMode(eMMode mode)
{
    for (FixedMode const& f : kFixedModes)
        if (f.mode == mode)
            return &f;
    return nullptr;
}

bool isBox(eShapeType t)
{
    return t == SHAPE_RECT || t == SHAPE_ELLIPSE || t == SHAPE_TEXT;
}

// Kinds whose handle i moves defining point i.
bool resizesByPoint(eShapeType t)
{
    return (t >= SHAPE_POLYGON && t <= SHAPE_ARROW) || (t >= SHAPE_ANGLE && t <= SHAPE_3PT_CIRCLE)
           || (t >= SHAPE_ANNULUS && t <= SHAPE_ARC) || t == SHAPE_SCALEBAR || t == SHAPE_CALIBRATION;
}

// A press outside the picture places its point on the nearest edge, as
// moves are kept inside it.
QPointF clampToImage(QPointF const& p)
{
    return QPointF(qBound(0.0, p.x(), VxShape::m_fW), qBound(0.0, p.y(), VxShape::m_fH));
}

} // namespace

bool VxMeasureManager::onHandle(VxShape* shape, QPointF const& p)
{
    if (!shape)
        return false;
    shape->getResizeRects();
    return shape->isResized(p);
}

bool VxMeasureManager::regionAt(QPointF const& p) const
{
    if (m_calibShape && m_calibShape->isMoved(p))
        return true;
    for (VxShape* s : m_shapes)
        if (s->isMoved(p))
            return true;
    return false;
}

bool VxMeasureManager::labelAt(QPointF const& p) const
{
    // The label a press there drags: that of the shape the press takes,
    // not another's lying over its outline.
    VxShape* hit = shapeAt(p);
    return hit && hit != m_calibShape && hit->isLabelMoved(p);
}

VxShape* VxMeasureManager::shapeAt(QPointF const& p) const
{
    if (m_calibShape && m_calibShape->isMoved(p))
        return m_calibShape;
    for (VxShape* s : m_shapes)
        if (s->isMoved(p) || s->isLabelMoved(p))
            return s;
    return nullptr;
}

bool VxMeasureManager::appendShape(VxShape* hit, bool control)
{
    if (!hit || !control)
        return false;
    const int row = indexOf(hit);
    // The calibration line joins no selection.
    VxShape* target = row >= 0 ? hit : m_curShape;
    if (target) {
        m_curShape = target;
        target->m_selected = true;
    }
    notifyChanged(nullptr);
    emit postMeasureMsg(MMSG_SELECT_ROW, row);
    return true;
}

VxShape* VxMeasureManager::building()
{
    if (!m_building)
        return nullptr;
    // Compared as pointers only: the shape may be gone with its command.
    if (m_building != m_curShape || !m_shapes.contains(m_building)) {
        endCreation();
        return nullptr;
    }
    return m_building;
}

void VxMeasureManager::endCreation()
{
    m_createState = 0;
    m_ptCount = 0;
    m_building = nullptr;
    m_buildIndex = -1;
}

void VxMeasureManager::startShape(VxShape* shape, QPointF const& p)
{
    _setPt(shape, 0, p);
    m_ptCount = 1;
    m_createState = 1;
    addShape(shape);
    m_building = shape;
    m_buildIndex = m_undoStack->index();
}

void VxMeasureManager::dropBuilding()
{
    VxShape* shape = m_building;
    const int index = m_buildIndex;
    endCreation();
    if (!shape || !m_shapes.contains(shape))
        return;
    if (m_undoStack->index() == index) {
        m_undoStack->undo();
        return;
    }
    // Something was recorded on the shape since it was made.
    const int row = indexOf(shape);
    pushStep(new RemoveShapeCommand(this, QList<VxShape*>{shape}, QList<int>{row}, m_openEdit));
}

void VxMeasureManager::dropUnfinished()
{
    VxShape* s = m_createState == 1 ? building() : nullptr;
    if (!s) {
        endCreation();
        return;
    }
    if (m_mode == MMODE_POLYGON) {
        // Ended as a right press ends it, but only the point that follows
        // the pointer goes: the ones the user placed stay.
        if (s->m_pts.size() > m_ptCount) {
            s->popBackPt();
            s->m_regionDirty = true;
            changed(s);
        }
        finishPolygon(s);
    } else if (m_mode == MMODE_CURVE) {
        if (s->m_pts.size() < 2)
            dropBuilding();
        else
            endCreation();
    } else {
        dropBuilding();
    }
}

void VxMeasureManager::finishPolygon(VxShape* polygon)
{
    // A polygon needs two points to be seen and picked again.
    if (polygon->m_pts.size() < 2)
        dropBuilding();
    else
        endCreation();
}

void VxMeasureManager::runTextDialog()
{
    TextEditDialog dlg(QString(), VxMeasureHost::current()->dialogParent());
    if (dialogProvider()->exec(dlg) == QDialog::Accepted) {
        _setText(m_curShape, dlg.getTextString());
        endCreation();
    } else {
        dropBuilding();
    }
}

void VxMeasureManager::mousePress(QMouseEvent* event, QPointF const& pos)
{
    if (!event)
        return;
    const QPointF p = clampToImage(pos);
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The keys held with this press, not a state kept from key events
        // that another window may have taken the release of.
        if (m_mode == MMODE_SELECT)
            leftPressSelect(p, event->modifiers() & Qt::ControlModifier);
        else
            leftPressCreate(p);
    } else if (event->button() == Qt::RightButton) {
        event->ignore();
        rightPress();
    }
}

void VxMeasureManager::leftPressSelect(QPointF const& p, bool control)
{
    if (m_curShape && onHandle(m_curShape, p)) {
        m_bResizing = true;
        m_resizeIndex = m_curShape->getResizeHandleIndex(p);
        m_curShape->backupPts();
    } else {
        VxShape* hit = shapeAt(p);
        if (!appendShape(hit, control)) {
            if (!hit)
                dropCurrent();
            else if (hit != m_curShape)
                makeCurrent(hit);
        }
        if (hit) {
            // The drag moves what of the pressed shape lies under the press.
            if (hit == m_curShape && hit != m_calibShape && hit->isLabelMoved(p)) {
                m_bLabelMoving = true;
                m_labelDiffOrg = hit->m_labelDiff;
            }
            if (hit->isMoved(p)) {
                m_bMoving = true;
                hit->backupPts();
                for (VxShape* s : m_shapes)
                    if (isEditable(s))
                        s->backupPts();
            }
        }
    }
    m_pressPt = m_lastPt = p;
}

void VxMeasureManager::leftPressCreate(QPointF const& p)
{
    if (m_createState == 1 && !building())
        endCreation(); // the shape in progress is gone: start a new one
    if (m_mode == MMODE_POINT) {
        if (VxShape* s = VxShapeFactory::createShape(SHAPE_POINT)) {
            _setPt(s, 0, p);
            addShape(s);
        }
        return;
    }
    if (m_mode == MMODE_CURVE) {
        if (VxShape* s = VxShapeFactory::createShape(SHAPE_CURVE))
            startShape(s, p);
        return;
    }
    if (m_mode == MMODE_POLYGON) {
        if (m_createState == 0) {
            if (VxShape* s = VxShapeFactory::createShape(SHAPE_POLYGON))
                startShape(s, p);
        } else if (m_createState == 1) {
            placePoint(p);
        } else {
            m_ptCount = 0;
        }
        return;
    }
    FixedMode const* fixed = fixedMode(m_mode);
    if (!fixed)
        return;
    if (m_createState == 0) {
        if (VxShape* s = VxShapeFactory::createShape(fixed->kind))
            startShape(s, p);
        return;
    }
    if (m_createState != 1 || !placePoint(p))
        return;
    if (m_ptCount < fixed->count)
        return;
    if (fixed->kind == SHAPE_TEXT)
        runTextDialog();
    else
        endCreation();
}

bool VxMeasureManager::placePoint(QPointF const& p)
{
    VxShape* cur = m_curShape;
    // The second press of a double click lands on the point the first one
    // placed: it would make a shape of no size.
    if (cur && m_ptCount > 0 && samePoint(cur->getPt(m_ptCount - 1), p, 1e-9))
        return false;
    _setPt(cur, m_ptCount, p);
    ++m_ptCount;
    return true;
}

void VxMeasureManager::rightPress()
{
    if (m_mode == MMODE_SELECT) {
        dropCurrent();
        return;
    }
    if (m_mode == MMODE_POLYGON) {
        m_ptCount = 0;
        if (m_createState != 0) {
            if (VxShape* s = building()) {
                s->popBackPt();
                s->m_regionDirty = true;
                changed(s);
                finishPolygon(s);
                return;
            }
            endCreation();
            return;
        }
    } else if (m_mode != MMODE_POINT && (m_mode == MMODE_CURVE || fixedMode(m_mode))) {
        if (m_createState == 1 && building()) {
            dropBuilding();
            return;
        }
    }
    endCreation();
    m_mode = MMODE_SELECT;
    emit postMeasureMsg(MMSG_SELECT_MODE);
}

void VxMeasureManager::mouseMove(QPointF const& pos)
{
    const QPointF p = clampToImage(pos);
    setMeasureCursor(p);
    VxShape* cur = m_curShape;
    if (!isEditable(cur))
        return;
    m_bPtsChanged = m_bMoving || m_bResizing;
    m_bLabelChanged = m_bLabelMoving;

    if (m_createState == 1 && (m_mode == MMODE_POLYGON || fixedMode(m_mode))) {
        if (building())
            _setPt(cur, m_ptCount, p);
        return;
    }
    if (m_mode == MMODE_CURVE) {
        if (m_createState == 1 && building()) {
            _setPt(cur, m_ptCount, p);
            ++m_ptCount;
        }
        return;
    }
    if (m_mode != MMODE_SELECT)
        return;

    if (m_bResizing) {
        if (isBox(cur->m_type))
            _resize(cur, m_resizeIndex, p);
        else if (resizesByPoint(cur->m_type))
            _setPt(cur, m_resizeIndex, p);
    } else if (m_bLabelMoving) {
        const QPointF d = p - m_lastPt;
        m_lastPt = p;
        cur->m_labelDiff += d;
        cur->adjustLabel();
        changed(cur);
    } else if (m_bMoving) {
        const QPointF d = p - m_pressPt;
        m_pressPt = p;
        if (m_calibShape) {
            m_calibShape->moveDiff(d);
            notifyChanged(nullptr);
        }
        for (VxShape* s : m_shapes) {
            if (!isEditable(s))
                continue;
            s->moveDiff(d);
            changed(s);
        }
    }
}

void VxMeasureManager::_resize(VxShape* shape, int handle, QPointF const& p)
{
    if (!shape || shape->m_pts.size() < 2)
        return;
    QPointF p0 = shape->getPt(0);
    QPointF p1 = shape->getPt(1);
    switch (handle) {
    case 0: p0 = p; break;
    case 1: p0.setX(p.x()); break;
    case 2: p0.setX(p.x()); p1.setY(p.y()); break;
    case 3: p0.setY(p.y()); break;
    case 4: p1.setY(p.y()); break;
    case 5: p0.setY(p.y()); p1.setX(p.x()); break;
    case 6: p1.setX(p.x()); break;
    case 7: p1 = p; break;
    default: return;
    }
    shape->setPt(0, p0);
    shape->setPt(1, p1);
    shape->adjustLabel();
    shape->m_regionDirty = true;
    changed(shape);
}

void VxMeasureManager::mouseRelease(QMouseEvent* event, QPointF const& pos)
{
    const QPointF p = clampToImage(pos);
    if (m_mode == MMODE_CURVE) {
        if (m_createState == 1) {
            VxShape* s = building();
            // A click without a drag leaves nothing to see.
            if (s && s->m_pts.size() < 2)
                dropBuilding();
        }
        endCreation();
    } else {
        if (event)
            event->accept();
        if (m_mode == MMODE_SELECT)
            releaseSelect();
    }
    setMeasureCursor(p);
    updateProfile();
}

void VxMeasureManager::releaseSelect()
{
    if (m_bMoving) {
        for (VxShape* s : m_shapes)
            if (isEditable(s))
                s->m_regionDirty = true;
        if (isEditable(m_calibShape))
            m_calibShape->m_regionDirty = true;
    }
    if (VxShape* cur = m_curShape) {
        if (m_bPtsChanged) {
            if (m_calibShape) {
                for (int i = 0; i < m_calibShape->m_pts.size(); ++i)
                    m_calibShape->setPt(i, m_calibShape->getPt(i));
                if (isEditable(m_calibShape))
                    m_calibShape->m_regionDirty = true;
                notifyChanged(nullptr);
            }
            QList<VxShape*> changed;
            if (m_bResizing) {
                if (indexOf(cur) >= 0)
                    changed << cur;
            } else if (m_bMoving) {
                for (VxShape* s : m_shapes)
                    if (isEditable(s))
                        changed << s;
            }
            if (!changed.isEmpty()) {
                beginEdit("update pts");
                for (VxShape* s : changed)
                    setPts(s, s->m_pts);
                endEdit();
            }
        }
        if (m_bLabelChanged)
            setLabelDiff(cur, cur->m_labelDiff);
    }
    m_labelDiffOrg = QPointF(0, 0);
    m_bMoving = m_bResizing = m_bLabelMoving = false;
    m_bPtsChanged = m_bLabelChanged = false;
    m_resizeIndex = -1;
}

bool VxMeasureManager::mouseDoubleClick(QMouseEvent* event, QPointF const& pos)
{
    if (m_mode != MMODE_SELECT)
        return false;
    if (event)
        event->accept();
    const QPointF p = clampToImage(pos);
    clearFocus();
    VxShape* hit = shapeAt(p);
    if (!hit || hit == m_calibShape)
        return false;
    // The shape stays the selected one while its properties are open, so
    // that it can still be dragged afterwards.
    hit->m_selected = true;
    m_curShape = hit;
    tagShapeItem item;
    hit->getInfo(indexOf(hit), &item);
    if (VxMeasureHost::current()->editShapeProperties(item))
        updateShapeWithInfo(item);
    return true;
}

void VxMeasureManager::setMeasureCursor(QPointF const& p)
{
    if (m_mode != MMODE_SELECT) {
        emit postMeasureMsg(MMSG_CURSOR, 2, Qt::CrossCursor);
        return;
    }
    if (!m_bLabelMoving && !m_bMoving && (m_bResizing || onHandle(m_curShape, p)))
        emit postMeasureMsg(MMSG_CURSOR, 2, getCursor(m_curShape, p));
    else if (!m_bMoving && (m_bLabelMoving || labelAt(p)))
        emit postMeasureMsg(MMSG_CURSOR, 1, 5);
    else if (m_bLabelMoving)
        emit postMeasureMsg(MMSG_CURSOR, 1, 3);
    else if (m_bMoving || regionAt(p))
        emit postMeasureMsg(MMSG_CURSOR, 1, 4);
    else
        emit postMeasureMsg(MMSG_CURSOR, 1, 3);
}

Qt::CursorShape VxMeasureManager::getCursor(VxShape* shape, QPointF const& p) const
{
    if (!shape || !isBox(shape->m_type) || shape->m_pts.size() < 2)
        return Qt::SizeAllCursor;
    const QPointF p0 = shape->getPt(0);
    const QPointF p1 = shape->getPt(1);
    const double d = (p0.y() - p1.y()) * (p0.x() - p1.x());
    // While a handle is dragged it keeps its cursor off the handle too.
    const int handle = m_bResizing ? m_resizeIndex : shape->getResizeHandleIndex(p);
    switch (handle) {
    case 0:
    case 7: return d >= 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    case 2:
    case 5: return d >= 0 ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    case 1:
    case 6: return Qt::SizeHorCursor;
    case 3:
    case 4: return Qt::SizeVerCursor;
    default: return Qt::SizeAllCursor;
    }
}

void VxMeasureManager::holdChanges()
{
    ++m_changesHolders;
}

void VxMeasureManager::releaseChanges()
{
    if (m_changesHolders <= 0 || --m_changesHolders > 0 || !std::exchange(m_changesHeld, false))
        return;
    const QVector<VxShape*> shapes = std::exchange(m_heldShapes, {});
    notifyChanged(std::exchange(m_heldAny, false) ? nullptr : &shapes);
}

void VxMeasureManager::beginEdit(QString const& text)
{
    // Edits of several steps are not nested: each is one call that ends
    // it before it returns.
    m_openEdit = new HeldStep(this, text);
    holdChanges();
}

void VxMeasureManager::endEdit()
{
    if (HeldStep* edit = std::exchange(m_openEdit, nullptr))
        m_undoStack->push(edit);
    releaseChanges();
}

void VxMeasureManager::pushStep(QUndoCommand* step)
{
    // Made as a step of the open edit (its parent), it is run at once.
    if (m_openEdit)
        step->redo();
    else
        m_undoStack->push(step);
}

namespace {
// Beyond this many shapes a change is reported as one of any: the list and
// the view would look for each among all of them.
constexpr int kNamedShapes = 32;
} // namespace

void VxMeasureManager::changed(VxShape* shape)
{
    if (m_changesHolders > 0) {
        m_changesHeld = true;
        if (m_heldAny || (shape && m_heldShapes.contains(shape)))
            return;
        if (!shape || m_heldShapes.size() >= kNamedShapes) {
            m_heldAny = true;
            m_heldShapes.clear();
        } else {
            m_heldShapes.append(shape);
        }
        return;
    }
    if (!shape) {
        notifyChanged(nullptr);
        return;
    }
    const QVector<VxShape*> one{shape};
    notifyChanged(&one);
}

void VxMeasureManager::notifyChanged(QVector<VxShape*> const* shapes, int first)
{
    // A shape outside the list (the calibration line, one not yet added)
    // has no row: the change is then one of any.
    QVector<int> rows;
    bool named = shapes && shapes->size() <= kNamedShapes;
    for (int i = 0; named && i < shapes->size(); ++i) {
        const int row = indexOf(shapes->at(i));
        named = row >= 0;
        rows.append(row);
    }
    if (named) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    // Restored after: a message sent meanwhile by a listener is its own.
    QVector<int> const* outer = std::exchange(m_changedRows, named ? &rows : nullptr);
    emit postMeasureMsg(MMSG_CHANGED, first);
    m_changedRows = outer;
}

void VxMeasureManager::move(eDirection dir, int step)
{
    const HeldChanges held(this);
    QPointF d;
    switch (dir) {
    case DIR_LEFT: d = QPointF(-step, 0); break;
    case DIR_RIGHT: d = QPointF(step, 0); break;
    case DIR_UP: d = QPointF(0, -step); break;
    case DIR_DOWN: d = QPointF(0, step); break;
    default: return;
    }
    bool opened = false;
    // The list may not change while its shapes are moved: iterate a copy.
    const QList<VxShape*> shapes = m_shapes;
    for (VxShape* s : shapes) {
        if (!isEditable(s))
            continue;
        if (!opened) {
            beginEdit("update pts");
            opened = true;
        }
        s->backupPts();
        s->moveDiff(d);
        // A step of the open edit, made as already done: moveDiff left the
        // points and what follows from them as its redo would, and a redo
        // rebuilding them would make every shape's state key new once more.
        new SetPtsCommand(this, s, s->m_pts, m_openEdit);
        s->m_regionDirty = true;
        changed(s);
    }
    if (opened)
        endEdit();
}

void VxMeasureManager::rmShape()
{
    QList<VxShape*> shapes;
    QList<int> rows;
    for (int row = 0; row < m_shapes.size(); ++row) {
        if (m_shapes.at(row)->m_selected) {
            shapes.append(m_shapes.at(row));
            rows.append(row);
        }
    }
    // An empty command would still count as a change of the image.
    if (shapes.isEmpty())
        return;
    pushStep(new RemoveShapeCommand(this, shapes, rows, m_openEdit));
}

void VxMeasureManager::rmAllShapes()
{
    if (m_shapes.isEmpty())
        return;
    pushStep(new RemoveAllShapesCommand(this, m_shapes, m_openEdit));
}

void VxMeasureManager::reSetMMager()
{
    rmAllShapes();
    m_undoStack->clear();
}

// -------------------------------------------------------- undo back ends

void VxMeasureManager::currentToLast()
{
    if (m_shapes.isEmpty())
        dropCurrent();
    else
        makeCurrent(m_shapes.last());
}

void VxMeasureManager::_addShape(VxShape* shape, int row)
{
    // A shape listed twice would be deleted twice.
    if (!shape || m_shapes.contains(shape))
        return;
    if (shape->m_name.isNull())
        shape->m_name = assignDftName(shape->m_type);
    if (row < 0 || row >= m_shapes.size()) {
        m_shapes.append(shape);
        row = m_shapes.size() - 1;
    } else {
        m_shapes.insert(row, shape);
    }
    makeCurrent(shape);
    emit postMeasureMsg(MMSG_ADDED, row);
}

void VxMeasureManager::_addAllShapes(QList<VxShape*> const& shapes)
{
    // A set of the listed ones: a file of thousands of shapes would take
    // a search of the list for each.
    QSet<VxShape*> listed(m_shapes.begin(), m_shapes.end());
    VxShape* last = nullptr;
    for (VxShape* s : shapes) {
        if (!s || listed.contains(s))
            continue;
        listed.insert(s);
        m_shapes.append(s);
        last = s;
        emit postMeasureMsg(MMSG_ADDED, m_shapes.size() - 1);
    }
    if (last)
        makeCurrent(last);
}

void VxMeasureManager::_rmShape(VxShape* shape)
{
    const int row = indexOf(shape);
    // Row -1 would tell the list to drop every row.
    if (row < 0)
        return;
    m_shapes.removeAt(row);
    emit postMeasureMsg(MMSG_REMOVED, row);
    currentToLast();
    notifyChanged(nullptr);
}

void VxMeasureManager::_rmShape(QList<int> rows)
{
    bool removed = false;
    for (int i = rows.size() - 1; i >= 0; --i) {
        const int row = rows.at(i);
        if (row < 0 || row >= m_shapes.size())
            continue;
        m_shapes.removeAt(row);
        removed = true;
        emit postMeasureMsg(MMSG_REMOVED, row);
    }
    if (!removed)
        return;
    currentToLast();
    notifyChanged(nullptr);
}

void VxMeasureManager::_rmAllShapes()
{
    m_shapes.clear();
    dropCurrent();
    emit postMeasureMsg(MMSG_REMOVED, -1);
    notifyChanged(nullptr);
}

template <typename T>
void VxMeasureManager::setField(VxShape* shape, T VxShape::*field, T const& value)
{
    if (!shape)
        return;
    shape->*field = value;
    changed(shape);
}

void VxMeasureManager::_setVisible(VxShape* shape, bool const& visible)
{
    setField(shape, &VxShape::m_visible, visible);
}

void VxMeasureManager::_setLock(VxShape* shape, bool const& locked)
{
    setField(shape, &VxShape::m_locked, locked);
}

void VxMeasureManager::_setName(VxShape* shape, QString const& name)
{
    setField(shape, &VxShape::m_name, name);
}

void VxMeasureManager::_setColor(VxShape* shape, QColor const& color)
{
    setField(shape, &VxShape::m_color, color);
}

void VxMeasureManager::_setWidth(VxShape* shape, int const& width)
{
    setField(shape, &VxShape::m_penWidth, width);
}

void VxMeasureManager::_setStyle(VxShape* shape, ePenStyle const& style)
{
    if (!shape || shape->m_penStyle == style)
        return;
    setField(shape, &VxShape::m_penStyle, style);
}

void VxMeasureManager::_setText(VxShape* shape, QString const& text)
{
    if (!shape || shape->getText() == text)
        return;
    shape->setText(text);
    changed(shape);
}

void VxMeasureManager::_setLabelDiff(VxShape* shape, QPointF const& offset)
{
    setField(shape, &VxShape::m_labelDiff, offset);
}

void VxMeasureManager::_setPts(VxShape* shape, QList<QPointF> const& pts)
{
    if (!shape)
        return;
    shape->restorePts(pts);
    // Also for a hidden or locked shape: it must be hit where it now is once
    // it is shown or unlocked again.
    shape->m_regionDirty = true;
    changed(shape);
}

void VxMeasureManager::_setPt(VxShape* shape, int i, QPointF const& p)
{
    if (!shape)
        return;
    // Only an existing point can be unchanged: a new point at (0, 0) (a
    // click on the image corner) must still be placed.
    if (i >= 0 && i < shape->m_pts.size() && samePoint(shape->getPt(i), p, 1e-12))
        return;
    shape->setPt(i, p);
    shape->adjustLabel();
    shape->m_regionDirty = true;
    changed(shape);
}

// ----------------------------------------------------------------- setters

template <typename Command, typename T>
void VxMeasureManager::pushIfChanged(VxShape* shape, T VxShape::*field, T const& value)
{
    if (shape && shape->*field != value)
        pushStep(new Command(this, shape, value, m_openEdit));
}

void VxMeasureManager::setVisible(VxShape* shape, bool const& visible)
{
    pushIfChanged<SetVisibleCommand>(shape, &VxShape::m_visible, visible);
}

void VxMeasureManager::setLock(VxShape* shape, bool const& locked)
{
    pushIfChanged<SetLockCommand>(shape, &VxShape::m_locked, locked);
}

void VxMeasureManager::setName(VxShape* shape, QString const& name)
{
    pushIfChanged<SetNameCommand>(shape, &VxShape::m_name, name);
}

void VxMeasureManager::setColor(VxShape* shape, QColor const& color)
{
    pushIfChanged<SetColorCommand>(shape, &VxShape::m_color, color);
}

void VxMeasureManager::setWidth(VxShape* shape, int const& width)
{
    pushIfChanged<SetWidthCommand>(shape, &VxShape::m_penWidth, width);
}

void VxMeasureManager::setStyle(VxShape* shape, ePenStyle const& style)
{
    pushIfChanged<SetStyleCommand>(shape, &VxShape::m_penStyle, style);
}

void VxMeasureManager::setText(VxShape* shape, QString const& text)
{
    if (shape && shape->getText() != text)
        pushStep(new SetTextCommand(this, shape, text, m_openEdit));
}

void VxMeasureManager::setLabelDiff(VxShape* shape, QPointF const& offset)
{
    if (shape)
        pushStep(new SetLabelDiffCommand(this, shape, offset, m_openEdit));
}

void VxMeasureManager::setPts(VxShape* shape, QList<QPointF> const& pts)
{
    if (shape)
        pushStep(new SetPtsCommand(this, shape, pts, m_openEdit));
}

void VxMeasureManager::addShape(VxShape* shape)
{
    if (shape)
        pushStep(new AddShapeCommand(this, shape, m_openEdit));
}

void VxMeasureManager::updateShapeWithInfo(tagShapeItem const& item)
{
    if (item.index < 0 || item.index >= m_shapes.size())
        return;
    VxShape* shape = m_shapes.at(item.index);
    if (!shape)
        return;
    makeCurrent(shape);

    const HeldChanges held(this);
    beginEdit("update info");
    setVisible(shape, item.visible);
    setLock(shape, item.locked);
    setName(shape, item.name);

    // The shown labels are not part of the undo history.
    if (shape->m_labelShow != item.shownLabels) {
        shape->m_labelShow = item.shownLabels;
        changed(shape);
    }

    setWidth(shape, item.lineWidth);
    setColor(shape, item.color);
    setStyle(shape, item.style);
    setText(shape, item.text);

    shape->backupPts();
    // The ratio getInfo made the row with: 1 when uncalibrated.
    const double ratio = VxShape::unitRatio();
    const QPointF oldCenter = shape->getCenterPt();
    if (!isZeroPoint(item.start) && !isZeroPoint(item.end)) {
        _setPt(shape, 0, item.start / ratio);
        _setPt(shape, 1, item.end / ratio);
    }
    // Move by the centre only when the row's centre was edited: a row whose
    // start or end was typed still holds the old centre, and moving back to
    // it would undo the typed point.
    if (!isZeroPoint(item.center)) {
        const QPointF target = item.center / ratio;
        if (!samePoint(target, oldCenter, 1e-9)) {
            shape->moveDiff(target - shape->getCenterPt());
            changed(shape);
        }
    }
    setPts(shape, shape->m_pts);
    endEdit();
}
