// Measuring with the mouse on a real still-image view: presses, moves,
// releases and double clicks in widget coordinates, at two zooms, build
// and edit shapes through the view's measurement manager.
#include "common/vxdialogprovider.h"
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"
#include "measure/texteditdialog.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "views/vxpaintbounds.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Msg = std::pair<int, int>; // (eMMsg, first value), cursor messages left out

// Stands in for the main window around the manager: the property dialog
// answers from a queue.
class FakeHost : public VxMeasureHost
{
public:
    // Each call is counted and the item it was given kept before the answer is looked up, so a
    // refused dialog shows up in calls and shown too. With no answer queued it returns false and
    // leaves item as it was, like a cancelled dialog. A queued answer overwrites item and is used
    // up, so the next call needs its own.
    bool editShapeProperties(tagShapeItem& item) const override
    {
        ++calls;
        shown.push_back(item);
        if (answers.empty())
            return false;
        item = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    // These three are mutable because the overridden method is const yet has to record its calls
    // and use up its answers.
    mutable int calls = 0;
    mutable std::vector<tagShapeItem> shown;
    mutable std::vector<tagShapeItem> answers;
};

// One step of a mouse script, in image pixels.
struct Step {
    // Press, Release and DoubleClick stand for the left button. RightPress is a whole right click,
    // since run sends the release straight after the press.
    enum Kind { Press, Move, Release, RightPress, DoubleClick } kind;
    QPointF at;
};

Step press(double x, double y) { return {Step::Press, {x, y}}; }
Step moveTo(double x, double y) { return {Step::Move, {x, y}}; }
Step release(double x, double y) { return {Step::Release, {x, y}}; }
Step rightPress(double x, double y) { return {Step::RightPress, {x, y}}; }

// Sets up a view with its measurement manager, the shape environment and the host, and drives it
// with scripts given in image pixels. The environment and the host are installed globally, so two
// of these must not be alive at once: the second would replace the first one's, and its destructor
// would leave none installed.
class MouseView
{
public:
    // The environment and the host are installed before the view is made, so they are in place for
    // whatever its construction and first events ask of them. The same zoom goes to the
    // environment and to the view, because the shapes and the widget coordinates have to agree on
    // it.
    explicit MouseView(double zoom, bool live = false) : m_zoom(zoom)
    {
        m_env.m_hasView = true;
        m_env.m_scale = zoom;
        VxShapeEnv::install(&m_env);
        VxMeasureHost::install(&m_host);
        if (live) {
            auto* v = new VxVideoView;
            m_surface = v->m_pWidget;
            m_view.reset(v);
        } else {
            auto* v = new VxImageView(false);
            m_surface = v->m_pWidget;
            m_view.reset(v);
        }
        m_view->resize(520, 420);
        m_view->show();
        QApplication::processEvents();
        // 401 x 301: the picture centre (200, 150) is a whole pixel, so even
        // image points are whole widget points at half zoom too.
        m_view->setInitSize(401, 301);
        m_view->setScale(zoom);
        surface()->setMouseTracking(true);
        // Messages go to two places: a cursor message overwrites m_cursor, so only the latest can
        // be checked, while the others are queued in order with their first value. Keeping the
        // cursor apart lets tests compare whole message lists although moves may post cursor
        // changes in between. The second value of a queued message is dropped.
        QObject::connect(manager(), &VxMeasureManager::postMeasureMsg,
                         [this](eMMsg msg, int first, int second) {
                             if (msg == MMSG_CURSOR)
                                 m_cursor = {first, second};
                             else
                                 m_msgs.emplace_back(int(msg), first);
                         });
    }
    ~MouseView()
    {
        // The view goes first, while the environment and the host it may still use are installed.
        // It is also reset by hand because m_msgs and m_cursor are declared after it and would
        // otherwise be destroyed before it, and a message posted during its destruction would then
        // write into dead members.
        m_view.reset();
        VxMeasureHost::install(nullptr);
        VxShapeEnv::install(nullptr);
    }

    VxPresentWidget* surface() const { return m_surface; }
    VxMeasureManager* manager() const { return m_view->getMManager(); }

    // Image pixel to the widget point that maps back onto it.
    QPoint toWidget(QPointF const& img) const
    {
        // The middle of the widget is found with integer division, so a surface 520 wide has its
        // middle at 259. With the picture centre at 200 and no offset, image x 100 then lies at
        // 259 - 200 = 59 at zoom 2 and at 259 - 50 = 209 at zoom 0.5.
        VxPresentWidget* w = surface();
        const QPointF c((w->width() - 1) / 2, (w->height() - 1) / 2);
        const QPointF rel = (img - QPointF(w->m_center + w->m_offset)) * m_zoom;
        return (c + rel).toPoint();
    }

    // The event is built by hand because the move has to say which buttons are held, and
    // QTest::mouseMove takes no buttons. sendEvent delivers it at once, so its effects can be
    // checked on return.
    void sendMove(QPoint const& pos, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(QEvent::MouseMove, pos, surface()->mapToGlobal(pos), Qt::NoButton, buttons,
                       Qt::NoModifier);
        QApplication::sendEvent(surface(), &ev);
    }

    void run(std::vector<Step> const& steps, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Moves carry the left button from a Press until the next Release. Nothing is held at the
        // start of every run, so a press in one call followed by a move in the next reaches the
        // view as a move without a button. Drags therefore have to stand in a single script.
        Qt::MouseButtons held;
        for (Step const& s : steps) {
            const QPoint pos = toWidget(s.at);
            switch (s.kind) {
            case Step::Press:
                QTest::mousePress(surface(), Qt::LeftButton, mods, pos);
                held = Qt::LeftButton;
                break;
            case Step::Move: sendMove(pos, held); break;
            case Step::Release:
                QTest::mouseRelease(surface(), Qt::LeftButton, mods, pos);
                held = Qt::NoButton;
                break;
            case Step::RightPress:
                QTest::mousePress(surface(), Qt::RightButton, mods, pos);
                QTest::mouseRelease(surface(), Qt::RightButton, mods, pos);
                break;
            // The held buttons are left as they were, so a move after this step carries what it
            // would have carried without it.
            case Step::DoubleClick:
                QTest::mouseDClick(surface(), Qt::LeftButton, mods, pos);
                break;
            }
        }
    }
    // A double click as the window system delivers it: press, release,
    // press (which the application also reports as a double click),
    // release, all on one spot.
    void doubleClickAt(double x, double y)
    {
        // This goes to the native window rather than to the widget, so that the application itself
        // recognises the double click. The position therefore has to be mapped from the surface to
        // its top-level window.
        QWidget* top = surface()->window();
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           surface()->mapTo(top, toWidget(QPointF(x, y))));
    }
    // A left click: press and release without a move.
    void clickAt(double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        run({press(x, y), release(x, y)}, mods);
    }
    void drag(QPointF from, QPointF to)
    {
        // The pointer jumps to the target in one move and is released on the same point, so the
        // release adds no further distance.
        run({press(from.x(), from.y()), moveTo(to.x(), to.y()), release(to.x(), to.y())});
    }
    // Hands over the messages queued since the last call and leaves the queue empty. Tests also
    // call it just to drop what their setup posted.
    std::vector<Msg> take()
    {
        std::vector<Msg> out;
        out.swap(m_msgs);
        return out;
    }

    double m_zoom;
    VxShapeFixedEnv m_env;
    FakeHost m_host;
    std::unique_ptr<VxView> m_view;
    VxPresentWidget* m_surface = nullptr;
    std::vector<Msg> m_msgs;
    // The last cursor message. In the tests below a first value of 2 goes with a Qt cursor shape
    // as the second, and a first value of 1 with one of the view's own numbers: 3 over nothing, 4
    // over a shape and 5 over a label.
    std::pair<int, int> m_cursor{0, 0};
};

} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so this and the list overload have to
// stand in the namespace of the Qt types, outside the unnamed one. Without them a failed
// comparison would print raw bytes or a less readable form.
void PrintTo(QPointF const& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

void PrintTo(QList<QPointF> const& pts, std::ostream* os)
{
    for (QPointF const& p : pts)
        PrintTo(p, os);
}

namespace {

// Gives one bracketed pair per message, such as (3,-1)(5,0). It serves both the failure output and
// the search in contains.
std::string str(std::vector<Msg> const& msgs)
{
    std::string s;
    for (auto const& m : msgs)
        s += "(" + std::to_string(m.first) + "," + std::to_string(m.second) + ")";
    return s;
}

// True if seq occurs in msgs as an unbroken run, in that order; other messages may come before or
// after but not between. Comparing text is exact because of the brackets: (1,0) is not found
// inside (11,0). An empty seq is found in any list.
bool contains(std::vector<Msg> const& msgs, std::vector<Msg> const& seq)
{
    return str(msgs).find(str(seq)) != std::string::npos;
}

// The parameter is the zoom. The tests state their points in image pixels, so the same
// expectations have to hold at each zoom.
class AtZoom : public ::testing::TestWithParam<double>
{
};

// ------------------------------------------------------------ creation

struct Script {
    const char* name;
    eMMode mode;
    std::vector<Step> steps;
    int kind; // -1: nothing listed
    std::vector<QPointF> pts;
    // The number of commands on the undo stack at the end, undone ones included. That is why a
    // script that leaves no shape can still expect 1: its creation was recorded and then undone,
    // and now waits to be redone.
    int undoCount;
    eMMode modeAfter;
};

void PrintTo(Script const& s, std::ostream* os)
{
    *os << s.name;
}

// Every creating mode, with the presses, moves and releases its kind takes.
const Script kScripts[] = {
    {"rect", MMODE_RECT, {press(100, 100), moveTo(140, 120), press(150, 130)}, SHAPE_RECT,
     {{100, 100}, {150, 130}}, 1, MMODE_RECT},
    {"ellipse", MMODE_ELLIPSE, {press(100, 100), moveTo(130, 120), press(160, 140)},
     SHAPE_ELLIPSE, {{100, 100}, {160, 140}}, 1, MMODE_ELLIPSE},
    {"arbitrary line", MMODE_ARBLINE, {press(100, 100), moveTo(120, 130), press(180, 160)},
     SHAPE_LINE, {{100, 100}, {180, 160}}, 1, MMODE_ARBLINE},
    {"arrow", MMODE_ARROW, {press(90, 80), press(200, 120)}, SHAPE_ARROW, {{90, 80}, {200, 120}}, 1,
     MMODE_ARROW},
    {"angle", MMODE_ANGLE, {press(100, 200), moveTo(150, 150), press(160, 100), press(250, 200)},
     SHAPE_ANGLE, {{100, 200}, {160, 100}, {250, 200}}, 1, MMODE_ANGLE},
    {"angle undone by a right press", MMODE_ANGLE,
     {press(100, 200), press(160, 100), moveTo(200, 150), rightPress(200, 150)}, -1, {}, 1,
     MMODE_ANGLE},
    {"three-point circle", MMODE_3PT_CIRCLE, {press(100, 150), press(200, 100), press(300, 150)},
     SHAPE_3PT_CIRCLE, {{100, 150}, {200, 100}, {300, 150}}, 1, MMODE_3PT_CIRCLE},
    {"four-point angle", MMODE_4PT_ANGLE,
     {press(100, 100), press(200, 110), press(120, 200), moveTo(150, 230), press(220, 220)},
     SHAPE_4PT_ANGLE, {{100, 100}, {200, 110}, {120, 200}, {220, 220}}, 1, MMODE_4PT_ANGLE},
    {"polygon ended by a right press", MMODE_POLYGON,
     {press(100, 100), moveTo(150, 100), press(200, 100), moveTo(200, 150), press(200, 200),
      moveTo(150, 200), press(100, 200), moveTo(80, 150), rightPress(80, 150)},
     SHAPE_POLYGON, {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, 1, MMODE_POLYGON},
    {"polygon: right press without a move takes the last point", MMODE_POLYGON,
     {press(100, 100), press(200, 100), press(200, 200), press(100, 200), rightPress(100, 200)},
     SHAPE_POLYGON, {{100, 100}, {200, 100}, {200, 200}}, 1, MMODE_POLYGON},
    {"polygon: second right press goes to select mode", MMODE_POLYGON,
     {press(100, 100), press(200, 100), moveTo(210, 150), rightPress(210, 150), rightPress(0, 0)},
     SHAPE_POLYGON, {{100, 100}, {200, 100}}, 1, MMODE_SELECT},
    {"curve follows the pointer", MMODE_CURVE,
     {press(100, 100), moveTo(110, 104), moveTo(120, 110), moveTo(130, 120), release(130, 120)},
     SHAPE_CURVE, {{100, 100}, {110, 104}, {120, 110}, {130, 120}}, 1, MMODE_CURVE},
    {"curve: a click alone leaves nothing", MMODE_CURVE, {press(100, 100), release(100, 100)}, -1,
     {}, 1, MMODE_CURVE},
    {"point", MMODE_POINT, {press(120, 90), release(120, 90)}, SHAPE_POINT, {{120, 90}}, 1,
     MMODE_POINT},
    {"point: right press goes to select mode", MMODE_POINT, {rightPress(10, 10)}, -1, {}, 0,
     MMODE_SELECT},
    {"scale bar mode creates nothing", MMODE_SCALEBAR, {press(100, 100), press(200, 200)}, -1, {},
     0, MMODE_SCALEBAR},
    // Outside the picture: points on its edge (the widget is larger at half zoom).
    {"press beyond the picture is clamped", MMODE_ARBLINE, {press(-30, 120), press(430, 320)},
     SHAPE_LINE, {{0, 120}, {401, 301}}, 1, MMODE_ARBLINE},
};

// Pairs each script with each zoom.
class Creating : public ::testing::TestWithParam<std::tuple<double, Script>>
{
};

TEST_P(Creating, ScriptGivesTheShape)
{
    const double zoom = std::get<0>(GetParam());
    const Script sc = std::get<1>(GetParam());
    MouseView v(zoom);
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(sc.mode);
    v.take();
    // Points beyond the widget are still delivered to it.
    v.run(sc.steps);

    if (sc.kind < 0) {
        EXPECT_TRUE(mm->m_shapes.isEmpty());
    } else {
        ASSERT_EQ(mm->m_shapes.size(), 1);
        VxShape* s = mm->m_shapes.first();
        EXPECT_EQ(s->m_type, sc.kind);
        EXPECT_EQ(s->m_pts, QList<QPointF>(sc.pts.begin(), sc.pts.end()));
        // A finished shape stays current and selected, so it can be edited without being clicked
        // first.
        EXPECT_EQ(mm->m_curShape, s);
        EXPECT_TRUE(s->m_selected);
    }
    EXPECT_EQ(mm->m_undoStack->count(), sc.undoCount);
    EXPECT_EQ(mm->m_mode, sc.modeAfter);
    // A finished shape and a dropped one both leave the state at 0, ready for a new first press.
    // Scale bar mode is the exception and stays at 2, where presses create nothing.
    EXPECT_EQ(mm->m_createState, sc.mode == MMODE_SCALEBAR ? 2 : 0);
    // Undo takes every created shape away again.
    while (mm->m_undoStack->canUndo())
        mm->m_undoStack->undo();
    // This holds for the scripts without a shape too: undoing stops at the bottom of the stack and
    // must not bring a dropped shape back.
    EXPECT_TRUE(mm->m_shapes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, Creating,
                         ::testing::Combine(::testing::Values(2.0, 0.5),
                                            ::testing::ValuesIn(kScripts)));

TEST_P(AtZoom, FirstPressListsTheShapeAndTheModeStays)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_RECT);
    v.take();
    v.run({press(110, 110)});
    // The selection is cleared immediately before the new shape is announced in row 0. The shape
    // is thus listed from its first press, while it still has only one point.
    EXPECT_TRUE(contains(v.take(), {{MMSG_SELECTION, -1}, {MMSG_ADDED, 0}}));
    EXPECT_EQ(mm->m_createState, 1);
    v.run({moveTo(120, 120)});
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::CrossCursor)));
    // The first press here ends the rectangle begun at (110, 110). The next two make a second one
    // from (160, 160) to (190, 180) with no new call to setMeasureMode, which gives two shapes and
    // two undo steps.
    v.run({moveTo(150, 140), press(150, 140), press(160, 160), press(190, 180)});
    ASSERT_EQ(mm->m_shapes.size(), 2);
    EXPECT_EQ(mm->m_shapes[1]->m_pts, (QList<QPointF>{{160, 160}, {190, 180}}));
    EXPECT_EQ(mm->m_undoStack->count(), 2);
    EXPECT_EQ(mm->m_mode, MMODE_RECT);
}

TEST_P(AtZoom, TextAsksForItsText)
{
    FakeDialogs fake;
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_TEXT);

    // Cancel: the shape goes, its creation waits on the redo side.
    v.run({press(100, 100), moveTo(180, 130), press(180, 130)});
    // No answer is queued yet, so the dialog counts as cancelled. The check also makes sure of the
    // dialog's type before the answer below casts to it.
    ASSERT_EQ(fake.dialogs, QStringList{"TextEditDialog"});
    EXPECT_TRUE(mm->m_shapes.isEmpty());
    EXPECT_EQ(mm->m_undoStack->count(), 1);
    EXPECT_TRUE(mm->m_undoStack->canRedo());

    fake.dialogAnswers << [](QDialog& d) {
        static_cast<TextEditDialog&>(d).textEdit()->setPlainText("abc");
        return int(QDialog::Accepted);
    };
    v.run({press(100, 100), press(180, 130)});
    ASSERT_EQ(mm->m_shapes.size(), 1);
    EXPECT_EQ(mm->m_shapes[0]->getText(), "abc");
    // Still one command: pushing the new creation discards the cancelled one that was waiting on
    // the redo side.
    EXPECT_EQ(mm->m_undoStack->count(), 1);
    mm->m_undoStack->undo();
    EXPECT_TRUE(mm->m_shapes.isEmpty());
    mm->m_undoStack->redo();
    // Redo has to bring back the text along with the shape.
    EXPECT_EQ(mm->m_shapes[0]->getText(), "abc");
}

TEST_P(AtZoom, UndoWhileCollectingEndsTheShapeInProgress)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_RECT);
    v.run({press(100, 100), press(150, 150)});
    VxShape* first = mm->m_shapes[0];
    // A copy of the points, so that a later change to the shape shows up in the comparison.
    const QList<QPointF> firstPts = first->m_pts;
    v.run({press(200, 200), moveTo(220, 220)});
    mm->m_undoStack->undo(); // the second rectangle goes
    // The pointer goes on moving: the first rectangle is not dragged along,
    // and the next press starts a new shape.
    v.run({moveTo(250, 250), press(260, 260)});
    EXPECT_EQ(first->m_pts, firstPts);
    ASSERT_EQ(mm->m_shapes.size(), 2);
    // The press at (260, 260) has given the new shape its first point and nothing more, so the
    // state is 1 and a second press is awaited. Had the undo left the old creation running, this
    // press would have gone into the first rectangle or ended a shape instead.
    EXPECT_EQ(mm->m_shapes[1]->m_pts.size(), 1);
    EXPECT_EQ(mm->m_createState, 1);
}

TEST_P(AtZoom, DoubleClickPlacesOnePoint)
{
    // Two presses on one spot would make a shape of no size: the second
    // places nothing, the shape waits for its next point.
    FakeDialogs fake;
    fake.dialogAnswers << [](QDialog& d) {
        static_cast<TextEditDialog&>(d).textEdit()->setPlainText("t");
        return int(QDialog::Accepted);
    };
    // Each mode gets a fresh view, so counts and rows start from zero. The fake dialogs outlive
    // the loop and gather what all the modes opened.
    for (eMMode mode : {MMODE_RECT, MMODE_ELLIPSE, MMODE_CIRCLE, MMODE_2PT_CIRCLE, MMODE_ARBLINE, MMODE_HLINE,
                        MMODE_ARROW, MMODE_TEXT, MMODE_ANGLE, MMODE_POLYGON}) {
        MouseView v(GetParam());
        VxMeasureManager* mm = v.manager();
        mm->setMeasureMode(mode);
        v.doubleClickAt(100, 100);
        ASSERT_EQ(mm->m_shapes.size(), 1) << mode;
        VxShape* s = mm->m_shapes[0];
        // The double click brings two presses, yet only one point may be stored and the state has
        // to stay at 1.
        EXPECT_EQ(s->m_pts, QList<QPointF>{QPointF(100, 100)}) << mode;
        EXPECT_EQ(mm->m_createState, 1) << mode;
        // The user goes on as with a single click.
        v.run({moveTo(150, 130), press(150, 130), release(150, 130)});
        // An angle takes three points, so it needs one press more than the two-point kinds.
        if (mode == MMODE_ANGLE)
            v.run({press(200, 100), release(200, 100)});
        // A polygon has no fixed number of points and goes on until a right press. This one comes
        // on the spot of the last point without a move, so it takes that point back and leaves the
        // two that are compared below.
        if (mode == MMODE_POLYGON)
            v.run({press(120, 180), release(120, 180), rightPress(120, 180)});
        EXPECT_EQ(mm->m_createState, 0) << mode;
        ASSERT_EQ(mm->m_shapes.size(), 1) << mode;
        EXPECT_EQ(s->m_pts.at(0), QPointF(100, 100)) << mode;
        EXPECT_NE(s->m_pts.at(1), s->m_pts.at(0)) << mode;
        EXPECT_EQ(mm->m_undoStack->count(), 1) << mode;
    }
    // One dialog over all the modes: the text shape asks once, when its second point is placed,
    // and not on the double click.
    EXPECT_EQ(fake.dialogs, QStringList{"TextEditDialog"});
}

// ------------------------------------------------------------ selection

// Two rectangles 0 (100,100)-(160,140) and 1 (200,100)-(260,140), made
// through the creation commands; nothing selected at the end.
std::vector<VxShape*> twoRects(MouseView& v)
{
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_RECT);
    // Two presses make one rectangle, and the mode stays for the next, so four presses make both.
    v.run({press(100, 100), press(160, 140), press(200, 100), press(260, 140)});
    // Without labels: at half zoom a label, 20 points on the screen, is
    // about as wide as this small picture and would take the presses.
    for (VxShape* s : mm->m_shapes)
        s->m_labelShow = 0;
    mm->setMeasureMode(MMODE_SELECT);
    mm->setCurShape(nullptr);
    // With the two creations forgotten, a test can count undo steps from 0, and undoing everything
    // cannot take the rectangles away.
    mm->m_undoStack->clear();
    v.take();
    return {mm->m_shapes[0], mm->m_shapes[1]};
}

TEST_P(AtZoom, PressSelectsAndControlPressAdds)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    auto r = twoRects(v);

    v.clickAt(100, 120); // on the left edge of rectangle 0
    EXPECT_EQ(mm->m_curShape, r[0]);
    EXPECT_TRUE(r[0]->m_selected);
    EXPECT_FALSE(r[1]->m_selected);
    v.take();

    v.clickAt(260, 120, Qt::ControlModifier);
    // Only the first message is checked here; the full list for a Control press is compared in
    // ControlPressPostsTheRow.
    EXPECT_EQ(v.take().front(), Msg(MMSG_CHANGED, -1));
    EXPECT_TRUE(r[0]->m_selected && r[1]->m_selected);
    EXPECT_EQ(mm->m_curShape, r[1]);

    // A press on nothing clears the selection; so does a right press.
    v.clickAt(30, 250);
    EXPECT_EQ(mm->m_curShape, nullptr);
    EXPECT_FALSE(r[0]->m_selected || r[1]->m_selected);
    v.clickAt(100, 120);
    v.take();
    v.run({rightPress(100, 120)});
    // A right press posts the cleared selection and nothing else. It clears even when it lands on
    // the selected shape.
    EXPECT_EQ(v.take(), (std::vector<Msg>{{MMSG_SELECTION, -1}}));
    EXPECT_EQ(mm->m_curShape, nullptr);
    // Selecting and clearing are not edits, so nothing has reached the undo stack.
    EXPECT_EQ(mm->m_undoStack->count(), 0);
}

TEST_P(AtZoom, ControlPressPostsTheRow)
{
    MouseView v(GetParam());
    auto r = twoRects(v);
    v.clickAt(100, 120);
    v.take();
    v.run({press(260, 120)}, Qt::ControlModifier);
    // Checked before the release, so both messages are known to come from the press itself. The
    // row is 1, that of the shape just added to the selection.
    EXPECT_EQ(v.take(), (std::vector<Msg>{{MMSG_CHANGED, -1}, {MMSG_SELECT_ROW, 1}}));
    v.run({release(260, 120)});

    // Control went down here and came up in another window: a plain press
    // is a plain one.
    QTest::keyPress(v.surface(), Qt::Key_Control);
    // The key press above has no matching release, while this click carries no modifier. The
    // click's own modifiers have to decide, otherwise rectangle 1 would stay selected alongside
    // rectangle 0.
    v.clickAt(100, 120);
    EXPECT_TRUE(r[0]->m_selected);
    EXPECT_FALSE(r[1]->m_selected);
}

TEST_P(AtZoom, MovingSeveralShapesIsOneUndoStep)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    auto r = twoRects(v);
    const QList<QPointF> before0 = r[0]->m_pts;
    const QList<QPointF> before1 = r[1]->m_pts;
    v.clickAt(100, 120);
    v.clickAt(260, 120, Qt::ControlModifier);

    // Grabbed by the current shape, away from its handles.
    v.run({press(245, 100), moveTo(249, 106)});
    // The cursor of a shape, not of a handle, which confirms the grab point. At x 245 on the top
    // edge it lies 15 pixels from both the middle handle at 230 and the corner at 260, or 7.5
    // widget points at half zoom.
    EXPECT_EQ(v.m_cursor, std::make_pair(1, 4));
    v.run({moveTo(255, 110), release(255, 110)});
    // The pointer went from (245, 100) to (255, 110), so both rectangles shift by (10, 10). The
    // stop at (249, 106) must not be added on top.
    EXPECT_EQ(r[0]->m_pts, (QList<QPointF>{{110, 110}, {170, 150}}));
    EXPECT_EQ(r[1]->m_pts, (QList<QPointF>{{210, 110}, {270, 150}}));
    ASSERT_EQ(mm->m_undoStack->count(), 1);
    EXPECT_EQ(mm->m_undoStack->text(0), "update pts");
    // One child per moved shape under a single command, so one undo puts both back.
    EXPECT_EQ(mm->m_undoStack->command(0)->childCount(), 2);

    mm->m_undoStack->undo();
    EXPECT_EQ(r[0]->m_pts, before0);
    EXPECT_EQ(r[1]->m_pts, before1);
    mm->m_undoStack->redo();
    EXPECT_EQ(r[1]->m_pts, (QList<QPointF>{{210, 110}, {270, 150}}));

    // A press and release without a move records nothing.
    v.clickAt(255, 110);
    EXPECT_EQ(mm->m_undoStack->count(), 1);
    // The moved shape is hit where it now is.
    v.clickAt(30, 250);
    // Rectangle 1 now has its right edge at x 270, where it was 260 before the drag. Selecting it
    // here shows that hit testing does not go by the old outline.
    v.clickAt(270, 130);
    EXPECT_EQ(mm->m_curShape, r[1]);
}

TEST_P(AtZoom, ResizingByAHandle)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    auto r = twoRects(v);
    v.clickAt(100, 120);
    // Handle 5 of a rectangle drawn from top left to bottom right: (x1, y0).
    v.run({moveTo(160, 100)});
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::SizeBDiagCursor)));
    v.run({press(160, 100), moveTo(170, 90), moveTo(180, 80), release(180, 80)});
    // The handle moves x1 from 160 to 180 and y0 from 100 to 80, while x0 and y1 stay. The
    // rectangle therefore becomes (100, 80) to (180, 140), and the other one, not being selected,
    // is untouched.
    EXPECT_EQ(r[0]->m_pts, (QList<QPointF>{{100, 80}, {180, 140}}));
    EXPECT_EQ(r[1]->m_pts, (QList<QPointF>{{200, 100}, {260, 140}}));
    // The drag had two moves but is recorded as one step, so a single undo leads back to the start
    // and not to (170, 90).
    ASSERT_EQ(mm->m_undoStack->count(), 1);
    mm->m_undoStack->undo();
    EXPECT_EQ(r[0]->m_pts, (QList<QPointF>{{100, 100}, {160, 140}}));
}

TEST_P(AtZoom, ResizingAPointHandleOfALine)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_ARBLINE);
    v.run({press(100, 100), press(200, 150)});
    mm->setMeasureMode(MMODE_SELECT);
    // The line was just drawn and is still selected, so its end handles answer without a click.
    v.run({moveTo(200, 150)});
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::SizeAllCursor)));
    v.drag({200, 150}, {220, 190});
    EXPECT_EQ(mm->m_shapes[0]->m_pts, (QList<QPointF>{{100, 100}, {220, 190}}));
    // One step for the creation and one for the drag.
    EXPECT_EQ(mm->m_undoStack->count(), 2);
}

TEST_P(AtZoom, LabelDragIsUndoneInOneStep)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_ARBLINE);
    v.run({press(100, 150), press(300, 150)});
    mm->setMeasureMode(MMODE_SELECT);
    VxShape* line = mm->m_shapes[0];
    // Turns on all the label parts this kind supports, so that there is a label to grab.
    line->m_labelShow = line->m_labelSupport;
    const QRectF label = line->getLabelUpdateRect();
    ASSERT_FALSE(label.isEmpty());
    // Rounded because the scripts end up on whole widget points. The drag of (10, 20) is even in
    // both directions, so at half zoom it is exactly (5, 10) widget points and no rounding enters
    // the measured shift.
    const QPointF grab(qRound(label.center().x()), qRound(label.center().y()));
    const QPointF orig = line->m_labelDiff;
    const QList<QPointF> pts = line->m_pts;

    v.run({moveTo(grab.x(), grab.y())});
    EXPECT_EQ(v.m_cursor, std::make_pair(1, 5));
    v.run({press(grab.x(), grab.y()), moveTo(grab.x() + 10, grab.y() + 20),
           release(grab.x() + 10, grab.y() + 20)});
    // A label wider than the picture keeps its right edge on the picture's.
    const double dx = label.width() < VxShape::m_fW ? 10 : 0;
    EXPECT_EQ(line->m_labelDiff, orig + QPointF(dx, 20));
    EXPECT_EQ(line->m_pts, pts); // the label moved, not the line
    mm->m_undoStack->undo();
    EXPECT_EQ(line->m_labelDiff, orig);
    // The remembered starting offset is back at zero, so the next label drag does not begin from
    // this one.
    EXPECT_EQ(mm->m_labelDiffOrg, QPointF());
}

TEST_P(AtZoom, CalibrationLineMovesWithTheShapesAndIsNeverRecorded)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    auto r = twoRects(v);
    VxShape::m_fW = 401;
    VxShape::m_fH = 301;
    // Gives the manager a visible area 100 pixels wide around (200, 250). The calibration line
    // comes out 60 long, from 200 - 30 to 200 + 30.
    struct Host : FakeHost {
        double visibleWidth() const override { return 100; }
        QPointF visibleCenter() const override { return {200, 250}; }
    } host;
    VxMeasureHost::install(&host);
    mm->enableCalibration(true); // (170, 250) to (230, 250)
    VxShape* calib = mm->m_calibShape;
    ASSERT_NE(calib, nullptr);

    // A point on the top edge of rectangle 0, between its corner at 100 and its middle handle at
    // 130, so the drag that follows moves the shape and does not resize it.
    v.clickAt(116, 100);
    v.drag({116, 100}, {120, 96});
    // The drag by (4, -4) takes the unselected calibration line along: x 170 becomes 174 and y 250
    // becomes 246. The single undo step counted below is the rectangle's.
    EXPECT_EQ(calib->m_pts, (QList<QPointF>{{174, 246}, {234, 246}}));
    EXPECT_EQ(r[0]->m_pts, (QList<QPointF>{{104, 96}, {164, 136}}));
    EXPECT_EQ(mm->m_undoStack->count(), 1);

    // Dragging the line alone records nothing; a double click on it opens nothing.
    v.drag({200, 246}, {200, 240});
    EXPECT_EQ(calib->m_pts, (QList<QPointF>{{174, 240}, {234, 240}}));
    EXPECT_EQ(mm->m_undoStack->count(), 1);
    v.run({{Step::DoubleClick, {200, 240}}});
    EXPECT_EQ(host.calls, 0);
    // The local host is destroyed before v, so the view's own host is put back first. Otherwise
    // the view would be left with a pointer to a dead object.
    VxMeasureHost::install(&v.m_host);
}

// ------------------------------------------------------------ double click

TEST_P(AtZoom, DoubleClickOpensThePropertiesAndAppliesThem)
{
    MouseView v(GetParam());
    VxMeasureManager* mm = v.manager();
    auto r = twoRects(v);

    // Rejected: nothing changes.
    v.run({press(260, 120), release(260, 120), {Step::DoubleClick, {260, 120}}});
    ASSERT_EQ(v.m_host.calls, 1);
    // The dialog was given the item of row 1, the rectangle under the pointer.
    EXPECT_EQ(v.m_host.shown[0].index, 1);
    EXPECT_EQ(mm->m_undoStack->count(), 0);
    // The shape stays selected and can be dragged straight away.
    EXPECT_TRUE(r[1]->m_selected);
    // Only 2 image pixels, a single widget point at half zoom. A drag this short still counts, so
    // leaving the dialog must not have left the view waiting or the shape deselected.
    v.drag({244, 100}, {246, 100});
    EXPECT_EQ(r[1]->m_pts[0], QPointF(202, 100));
    mm->m_undoStack->undo();

    // Starts from the item the dialog was shown, so the fields not set here keep their present
    // values.
    tagShapeItem edited = v.m_host.shown[0];
    edited.name = "edited";
    edited.visible = false;
    v.m_host.answers.push_back(edited);
    v.run({{Step::DoubleClick, {260, 120}}});
    EXPECT_EQ(r[1]->m_name, "edited");
    EXPECT_FALSE(r[1]->m_visible);
    // The stack's index points behind the last command carried out, so index() - 1 names the one
    // just pushed.
    EXPECT_EQ(mm->m_undoStack->text(mm->m_undoStack->index() - 1), "update info");
    mm->m_undoStack->undo();
    EXPECT_TRUE(r[1]->m_visible);

    // On nothing, or outside select mode, nothing opens.
    v.run({{Step::DoubleClick, {30, 250}}});
    mm->setMeasureMode(MMODE_RECT);
    v.run({{Step::DoubleClick, {260, 120}}});
    // The two calls are the rejected dialog and the accepted one. The double clicks on empty space
    // and in rectangle mode added none.
    EXPECT_EQ(v.m_host.calls, 2);
}

TEST_P(AtZoom, CursorFollowsWhatIsUnderThePointer)
{
    MouseView v(GetParam());
    twoRects(v);
    v.run({moveTo(30, 250)});
    EXPECT_EQ(v.m_cursor, std::make_pair(1, 3));
    v.run({moveTo(100, 120)});
    // The same spot is tried twice. Here the rectangle is not selected, so the edge offers a move;
    // once it is selected, handle 1 lies there and takes precedence.
    EXPECT_EQ(v.m_cursor, std::make_pair(1, 4));
    v.clickAt(100, 120);
    v.run({moveTo(100, 120)}); // handle 1 of the selected rectangle
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::SizeHorCursor)));
    v.run({moveTo(130, 140)}); // handle 4
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::SizeVerCursor)));
    v.manager()->setMeasureMode(MMODE_POLYGON);
    v.run({moveTo(30, 250)});
    // In a creating mode the cross shows whatever lies below.
    EXPECT_EQ(v.m_cursor, std::make_pair(2, int(Qt::CrossCursor)));
}

TEST_P(AtZoom, LiveViewDrawsAndMovesLikeAStillImage)
{
    MouseView v(GetParam(), true);
    VxMeasureManager* mm = v.manager();
    mm->setMeasureMode(MMODE_CIRCLE);
    v.run({press(200, 150), moveTo(230, 150), press(240, 150)});
    mm->setMeasureMode(MMODE_SELECT);
    ASSERT_EQ(mm->m_shapes.size(), 1);
    EXPECT_EQ(mm->m_shapes[0]->m_pts, (QList<QPointF>{{200, 150}, {240, 150}}));
    // (160, 150) is on the outline, 40 left of the centre and opposite the stored point at (240,
    // 150). Pulling there moves the whole circle by (-10, -10) and keeps its radius of 40.
    v.drag({160, 150}, {150, 140});
    EXPECT_EQ(mm->m_shapes[0]->m_pts, (QList<QPointF>{{190, 140}, {230, 140}}));
    EXPECT_EQ(mm->m_undoStack->count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Zooms, AtZoom, ::testing::Values(2.0, 0.5));

} // namespace

// Clicks and hovers through mouse events over many large circles, as a
// file may bring them: concentric, from 600 to 1400 pixels across the
// radius on a picture of 4001 x 3001. A point on the outermost outline
// hits it, one in the middle of every ring hits none, one just past the
// outermost band hits none.
TEST(ManyCircles, ClicksAndHoversAnswerAsTheirOutlines)
{
    MouseView v(1.0);
    v.m_view->setInitSize(4001, 3001);
    v.m_view->setScale(1.0);
    const QPointF c(2000, 1500);
    QList<VxShape*> circles;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_CIRCLE);
        s->setPt(0, c);
        // The radius grows by 0.4 per circle, from 600 to 600 + 1999 * 0.4 = 1399.6. The lines are
        // so close together that many of them lie within reach of one click.
        s->setPt(1, c + QPointF(600 + i * 0.4, 0));
        circles.append(s);
    }
    VxMeasureManager* mm = v.manager();
    mm->addExifShapes(circles);
    mm->setMeasureMode(MMODE_SELECT);
    mm->setCurShape(nullptr);
    const double outer = 600 + (n - 1) * 0.4;

    const struct {
        const char* what;
        QPointF at;
        bool hit;
    } cases[] = {
        {"on the outermost outline", c + QPointF(outer, 0), true},
        {"on it diagonally", c + QPointF(outer, outer) / std::sqrt(2.0), true},
        {"inside every ring", c + QPointF(150, 230), false},
        {"just past the outermost band", c + QPointF(0, outer + 12), false},
        {"far outside", QPointF(10, 10), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        v.sendMove(v.toWidget(k.at), Qt::NoButton);
        // The hover comes before the click, so this tests finding a shape with none selected by
        // the click below.
        EXPECT_EQ(v.m_cursor, (std::pair<int, int>(1, k.hit ? 4 : 3)));
        // Cleared so that the result comes from this click alone, and not from a circle picked in
        // the round before.
        mm->setCurShape(nullptr);
        v.clickAt(k.at.x(), k.at.y());
        VxShape* picked = mm->m_curShape;
        EXPECT_EQ(picked != nullptr, k.hit);
        if (picked) {
            const double r = QLineF(picked->getPt(0), picked->getPt(1)).length();
            // Which of the crowded circles is picked is left open, as long as its outline passes
            // within 7 pixels of the click. At 0.4 pixels apart, that allows about 17 circles
            // inward from the outermost.
            EXPECT_NEAR(QLineF(c, k.at).length(), r, 7.0);
        }
    }
}

// A shape made at a low zoom keeps its label inside the picture as it is
// painted there, without being dragged first.
TEST(LabelPlacement, NewShapesKeepTheirLabelsInsideThePicture)
{
    for (double zoom : {1.0 / 3, 0.5}) {
        SCOPED_TRACE(zoom);
        MouseView v(zoom);
        VxMeasureManager* mm = v.manager();
        mm->setMeasureMode(MMODE_POINT);
        // A point near the top right corner, and below it a line near the bottom right one.
        // Between them their labels would run over the right, top and bottom edges if nothing held
        // them back.
        v.clickAt(395, 12);
        mm->setMeasureMode(MMODE_ARBLINE);
        v.run({press(300, 290), press(398, 298)});
        ASSERT_EQ(mm->m_shapes.size(), 2);
        // Paints the view at once, so the label rectangles read below are those of a painted view.
        v.surface()->grab();
        for (VxShape* s : mm->m_shapes) {
            const QRectF r = s->getLabelUpdateRect();
            ASSERT_FALSE(r.isEmpty()) << s->m_type;
            EXPECT_LE(r.right(), VxShape::m_fW + 1) << s->m_type;
            EXPECT_LE(r.bottom(), VxShape::m_fH + 1) << s->m_type;
            EXPECT_GE(r.top(), 0) << s->m_type;
            // A label wider than the picture cannot keep both sides inside. Its left edge is
            // therefore checked only if it fits; the right edge is checked either way.
            if (r.width() <= VxShape::m_fW) {
                EXPECT_GE(r.left(), 0) << s->m_type;
            }
        }
    }
}

namespace {

// A device that paints nothing and counts the outlines drawn on it.
class CountingDevice : public QPaintDevice
{
public:
    explicit CountingDevice(QSize size) : m_size(size) {}
    // The engine is mutable because this method is const but has to hand out a pointer that can be
    // written to. The count lives in the engine and grows over the device's whole life, so each
    // new measurement takes a new device.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    int polygons() const { return m_engine.polygons; }

protected:
    // The painter asks for these before it draws. Size and resolution have to be plausible and the
    // pixel ratio 1, so that the widget is laid out on the device as on an ordinary screen.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming all features makes the painter pass its calls on instead of emulating them with
        // other primitives, which would change the count.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(QPaintEngineState const&) override {}
        void drawPixmap(QRectF const&, QPixmap const&, QRectF const&) override {}
        void drawImage(QRectF const&, QImage const&, QRectF const&, Qt::ImageConversionFlags) override {}
        void drawTextItem(QPointF const&, QTextItem const&) override {}
        // Both overloads count, so an outline is counted whether it arrives in whole or in
        // fractional coordinates.
        void drawPolygon(QPointF const*, int, PolygonDrawMode) override { ++polygons; }
        void drawPolygon(QPoint const*, int, PolygonDrawMode) override { ++polygons; }
        Type type() const override { return QPaintEngine::User; }
        int polygons = 0;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// A traced outline of 250 vertices about c.
VxShape* outline(QPointF c, double r)
{
    VxShape* s = VxShapeFactory::createShape(SHAPE_POLYGON);
    QList<QPointF> pts;
    for (int k = 0; k < 250; ++k) {
        const double t = 2 * M_PI * k / 250;
        // Rounded to whole pixels, so a click aimed at a vertex is exact in image coordinates. At
        // radius 12 the circumference is about 75 pixels, so many of the 250 vertices coincide
        // with their neighbours.
        pts.append(QPointF(std::round(c.x() + r * std::cos(t)), std::round(c.y() + r * std::sin(t))));
    }
    s->restorePts(pts);
    return s;
}

} // namespace

// Zoomed in on a picture of many long polygons, the view paints those it
// shows and leaves the others out; clicks find them.
TEST(LongPolygons, OnlyThoseInSightArePaintedAndAllAreHit)
{
    MouseView v(4.0);
    VxMeasureManager* mm = v.manager();
    QList<VxShape*> shapes;
    for (int y = 20; y < 300; y += 40)
        for (int x = 20; x < 400; x += 40)
            shapes.append(outline(QPointF(x, y), 12));
    // The loops above give 7 rows of 10, so 70 polygons spaced 40 pixels apart.
    mm->addExifShapes(shapes);
    mm->setMeasureMode(MMODE_SELECT);
    VxPresentWidget* w = v.surface();
    // The part of the picture the surface shows, and that part grown by
    // what a polygon's labels and handles may reach.
    const QPointF topLeft = QPointF(w->m_center + w->m_offset) - QPointF((w->width() - 1) / 2, (w->height() - 1) / 2) / 4.0;
    // The widget rectangle turned back into image pixels, the reverse of toWidget. At zoom 4, a
    // surface of 520 x 420 shows 130 x 105 pixels of the picture.
    const QRectF seen(topLeft, QSizeF(w->width(), w->height()) / 4.0);
    const QRectF reach = seen.adjusted(-60, -30, 60, 30);
    // Bounds for the count: polygons wholly in sight have to be painted, and those whose box
    // misses the grown area must not be. The ones in between may go either way.
    int inside = 0, near = 0;
    for (VxShape* s : shapes) {
        const QRectF box = s->getDrawRect();
        inside += seen.contains(box) ? 1 : 0;
        near += reach.intersects(box) ? 1 : 0;
    }
    // These two keep the test from passing for nothing. Some polygon has to be in sight, and fewer
    // than half, that is fewer than 35, may be near, so that painting everything would break the
    // upper bound.
    ASSERT_GT(inside, 0);
    ASSERT_LT(near, shapes.size() / 2);

    CountingDevice device(w->size());
    w->render(&device);
    EXPECT_GE(device.polygons(), inside);
    EXPECT_LE(device.polygons(), near);

    // A click on the outline of a polygon in sight picks it, and the
    // repaint that follows still leaves the others out.
    int clicked = 0;
    for (VxShape* s : shapes) {
        if (!seen.contains(s->getDrawRect()))
            continue;
        mm->setCurShape(nullptr);
        // Vertex 60 lies at 86.4 degrees, which rounds to (x + 1, y + 12) from the polygon's
        // centre. For the one around (20, 20) that is (21, 32), at the bottom of its outline.
        const QPointF on = s->m_pts.at(60);
        v.clickAt(on.x(), on.y());
        EXPECT_EQ(mm->m_curShape, s);
        ++clicked;
    }
    // Every polygon counted as in sight was clicked, so the loop has not skipped any.
    EXPECT_EQ(clicked, inside);
    CountingDevice again(w->size());
    w->render(&again);
    EXPECT_LE(again.polygons(), near);
}

// What a kind that tells its reach paints lies within it, labels, handles
// and wide pens included, at every zoom.
TEST(LongPolygons, PaintingStaysWithinTheShapesReach)
{
    VxShapeFixedEnv env;
    env.m_hasView = true;
    // There is no MouseView here, so the environment is installed for this scope only. The scale
    // is changed in it for every round.
    VxShapeEnvScope scope(&env);
    QWidget like;
    const struct {
        eShapeType kind;
        std::vector<QPointF> pts;
    } kinds[] = {
        {SHAPE_POLYGON, {{40, 50}, {160, 60}, {140, 150}, {60, 130}}},
        {SHAPE_CURVE, {{40, 50}, {80, 90}, {120, 60}, {160, 140}}},
        {SHAPE_RECT, {{40, 50}, {160, 140}}},
        {SHAPE_ELLIPSE, {{40, 50}, {160, 140}}},
        {SHAPE_LINE, {{160, 50}, {40, 140}}},
        {SHAPE_HLINE, {{40, 90}, {160, 90}}},
        {SHAPE_VLINE, {{100, 50}, {100, 140}}},
    };
    for (auto const& k : kinds)
        for (double scale : {0.3, 1.0, 3.0})
            for (int width : {0, 7}) {
                SCOPED_TRACE(std::to_string(k.kind) + " at " + std::to_string(scale) + " width " + std::to_string(width));
                env.m_scale = scale;
                std::unique_ptr<VxShape> s(VxShapeFactory::createShape(k.kind));
                // An index equal to the present number of points appends, so the points go in one
                // by one in order.
                for (QPointF const& p : k.pts)
                    s->setPt(s->m_pts.size(), p);
                s->m_labelShow = s->m_labelSupport;
                s->m_penWidth = width;
                s->m_selected = true;
                // Selection adds the handles, and this offset pulls the label away from its usual
                // place. The reach has to cover both.
                s->m_labelDiff = QPointF(-30, 25);
                // A static shared by all shapes, which is why it is set back to zero at the end of
                // the test. A value other than zero shows whether the painting and the reach agree
                // on it.
                VxShape::m_offset = QPointF(7, -3);
                VxPaintBounds device(&like);
                QPainter painter(&device);
                painter.setRenderHint(QPainter::Antialiasing);
                // Translating before scaling means the shift is in device pixels: at scale 3,
                // image x 40 with the offset of 7 lands at 47 * 3 + 11 = 152.
                painter.translate(11, 5);
                painter.scale(scale, scale);
                s->paintShape(painter);
                const QRect painted = device.take();
                QRectF reach;
                // The reach is asked for with the size of one device pixel in image units, 1 /
                // scale, because parts of fixed size on the screen cover more of the picture at a
                // low zoom. It comes without the shared offset, which is added below.
                ASSERT_TRUE(s->paintReach(1.0 / scale, reach));
                // The reach goes through the painter's own transform, so both rectangles are in
                // device pixels. It is then widened to whole pixels and by one more on each side,
                // which leaves room for the soft edge of antialiased lines.
                const QRect allowed = painter.deviceTransform()
                                          .mapRect(reach.translated(VxShape::m_offset))
                                          .toAlignedRect()
                                          .adjusted(-1, -1, 1, 1);
                // Makes sure that something was painted, since otherwise there would be nothing to
                // compare with the reach.
                EXPECT_FALSE(painted.isEmpty());
                EXPECT_TRUE(allowed.contains(painted))
                    << painted.x() << "," << painted.y() << " " << painted.width() << "x" << painted.height()
                    << " beyond " << allowed.x() << "," << allowed.y() << " " << allowed.width() << "x"
                    << allowed.height();
            }
    VxShape::m_offset = QPointF();
}
