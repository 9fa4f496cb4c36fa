// The measurement manager without a view: shape list, messages, selection,
// undo back ends and property edits, copies, flips, ownership.
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxcommand.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasuremanager.h"

#include <QImage>
#include <QPainter>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using Msg = std::pair<int, int>; // (eMMsg, first value)
using Msgs = std::vector<Msg>;

// Writes messages as text for failure output: {1, 0} and {2, -1} become "(1,0)(2,-1)", and an
// empty list gives an empty string.
std::string toString(Msgs const& msgs)
{
    std::string s;
    for (auto const& m : msgs)
        s += "(" + std::to_string(m.first) + "," + std::to_string(m.second) + ")";
    return s;
}

// Stands in for the main window's current view.
class FakeHost : public VxMeasureHost
{
public:
    double visibleWidth() const override { return m_width; }
    QPointF visibleCenter() const override { return m_center; }
    // Tests write these fields directly to choose the view that the calibration line is laid
    // across.
    double m_width = 0;
    QPointF m_center;
};

class MeasureManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The image size is static and outlives a test. Setting it here undoes what an earlier
        // test left, such as the 200 by 100 of the paint test. Many expected points below rest on
        // 1000 by 800.
        VxShape::m_fW = 1000;
        VxShape::m_fH = 800;
        // The environment and the host are in place before the manager is made. TearDown goes the
        // other way, so the manager is gone before they are taken out, and no pointer to these
        // members outlives the fixture.
        VxShapeEnv::install(&m_env);
        VxMeasureHost::install(&m_host);
        m_mm = std::make_unique<VxMeasureManager>();
        // Records each message as kind and first value; the third argument is dropped. The
        // connection belongs to this manager, so a test that makes a new one has to connect again.
        QObject::connect(m_mm.get(), &VxMeasureManager::postMeasureMsg,
                         [this](eMMsg msg, int first, int) { m_msgs.emplace_back(int(msg), first); });
    }
    void TearDown() override
    {
        m_mm.reset();
        VxMeasureHost::install(nullptr);
        VxShapeEnv::install(nullptr);
    }

    // A free line from a to b, not yet listed.
    static VxShape* line(QPointF a, QPointF b)
    {
        // The caller owns the line until addShape or addExifShapes takes it; a line that is never
        // listed needs a unique_ptr.
        auto* s = new VxArbLine();
        s->setPt(0, a);
        s->setPt(1, b);
        return s;
    }
    // Lists n lines through their creation commands; clears the messages.
    std::vector<VxShape*> addLines(int n)
    {
        std::vector<VxShape*> out;
        for (int i = 0; i < n; ++i) {
            // Line i runs from (10 + 10i, 10) to (20 + 10i, 30), so the second one is (20, 10) to
            // (30, 30). Tests below use these numbers. Each addShape also leaves one command on
            // the undo stack and makes the new line current.
            VxShape* s = line(QPointF(10 + 10 * i, 10), QPointF(20 + 10 * i, 30));
            m_mm->addShape(s);
            out.push_back(s);
        }
        m_msgs.clear();
        return out;
    }
    // Hands over the messages so far and leaves the record empty, so each check sees just what
    // came after the previous one.
    Msgs take()
    {
        Msgs out;
        out.swap(m_msgs);
        return out;
    }

    VxShapeFixedEnv m_env;
    FakeHost m_host;
    std::unique_ptr<VxMeasureManager> m_mm;
    Msgs m_msgs;
};

TEST_F(MeasureManagerTest, NewManagerIsEmptyInSelectMode)
{
    EXPECT_EQ(m_mm->m_mode, MMODE_SELECT);
    EXPECT_EQ(m_mm->m_createState, 0);
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
    EXPECT_EQ(m_mm->m_curShape, nullptr);
    EXPECT_EQ(m_mm->m_calibShape, nullptr);
    EXPECT_EQ(m_mm->m_undoStack->count(), 0);
    EXPECT_EQ(m_mm->indexOf(nullptr), -1);
}

TEST_F(MeasureManagerTest, ModeSwitchSetsCreationStateAndOnlySelectPosts)
{
    // The expected creation state and messages after a switch to the mode. The scale bar and the
    // calibration line start in state 2, the other modes here in state 0.
    struct Case {
        eMMode mode;
        int state;
        Msgs msgs;
    };
    const Case cases[] = {
        {MMODE_RECT, 0, {}},
        {MMODE_SCALEBAR, 2, {}},
        {MMODE_CALIBRATION, 2, {}},
        {MMODE_TEXT, 0, {}},
        {MMODE_SELECT, 0, {{MMSG_SELECT_MODE, -1}}},
        {MMODE_SELECT, 0, {{MMSG_SELECT_MODE, -1}}}, // also when already selecting
    };
    for (Case const& c : cases) {
        // A leftover point count from a shape half drawn; each switch must reset it, even one to
        // the mode already set.
        m_mm->m_ptCount = 3;
        m_mm->setMeasureMode(c.mode);
        EXPECT_EQ(m_mm->m_mode, c.mode);
        EXPECT_EQ(m_mm->m_createState, c.state) << "mode " << c.mode;
        EXPECT_EQ(m_mm->m_ptCount, 0);
        EXPECT_EQ(take(), c.msgs) << "mode " << c.mode;
    }
}

// Message sequences of the list commands, first run (push), undo and redo.
TEST_F(MeasureManagerTest, ListCommandMessageSequences)
{
    // One list command with the messages expected when it is pushed, undone and redone. A removal
    // message with row -1 stands for all rows.
    struct Case {
        const char* name;
        int listed;                                              // lines listed first
        std::function<void(VxMeasureManager&, std::vector<VxShape*>&)> act;
        Msgs push, undo, redo;
    };
    // Order carries meaning here. Rows are removed from the highest down, since taking out row 0
    // first would turn row 2 into row 1. Undo puts them back from the lowest up, so each row
    // number is right at the moment it is inserted.
    const std::vector<Case> cases = {
        {"add the only shape", 0,
         [](VxMeasureManager& mm, std::vector<VxShape*>&) { mm.addShape(line({1, 1}, {5, 5})); },
         {{MMSG_SELECTION, -1}, {MMSG_ADDED, 0}},
         {{MMSG_REMOVED, 0}, {MMSG_SELECTION, -1}, {MMSG_CHANGED, -1}},
         {{MMSG_SELECTION, -1}, {MMSG_ADDED, 0}}},
        {"remove rows 0 and 2 of three", 3,
         [](VxMeasureManager& mm, std::vector<VxShape*>& s) {
             // The last line added is still selected; without this, a removal could take more than
             // the rows flagged below.
             mm.clearFocus();
             s[0]->m_selected = true;
             s[2]->m_selected = true;
             mm.rmShape();
         },
         {{MMSG_REMOVED, 2}, {MMSG_REMOVED, 0}, {MMSG_SELECTION, -1}, {MMSG_CHANGED, -1}},
         {{MMSG_SELECTION, -1}, {MMSG_ADDED, 0}, {MMSG_SELECTION, -1}, {MMSG_ADDED, 2}},
         {{MMSG_REMOVED, 2}, {MMSG_REMOVED, 0}, {MMSG_SELECTION, -1}, {MMSG_CHANGED, -1}}},
        {"remove all of three", 3, [](VxMeasureManager& mm, std::vector<VxShape*>&) { mm.rmAllShapes(); },
         {{MMSG_SELECTION, -1}, {MMSG_REMOVED, -1}, {MMSG_CHANGED, -1}},
         {{MMSG_ADDED, 0}, {MMSG_ADDED, 1}, {MMSG_ADDED, 2}, {MMSG_SELECTION, -1}},
         {{MMSG_SELECTION, -1}, {MMSG_REMOVED, -1}, {MMSG_CHANGED, -1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager per case starts with an empty list and undo stack, and the old one takes
        // its connection with it.
        m_mm = std::make_unique<VxMeasureManager>();
        QObject::connect(m_mm.get(), &VxMeasureManager::postMeasureMsg,
                         [this](eMMsg msg, int first, int) { m_msgs.emplace_back(int(msg), first); });
        std::vector<VxShape*> shapes = addLines(c.listed);
        // A copy of the pointer list, taken before the action. Comparing with it shows that undo
        // brings back the same objects in the same rows, not equal copies.
        const QList<VxShape*> before = m_mm->getShapeListRef();
        c.act(*m_mm, shapes);
        EXPECT_EQ(take(), c.push) << toString(m_msgs);
        m_mm->m_undoStack->undo();
        EXPECT_EQ(take(), c.undo);
        EXPECT_EQ(m_mm->getShapeListRef(), before) << "undo restores the order";
        m_mm->m_undoStack->redo();
        EXPECT_EQ(take(), c.redo);
    }
}

TEST_F(MeasureManagerTest, UndoneAdditionKeepsItsNameAndCurrentShapeFollowsTheList)
{
    std::vector<VxShape*> s = addLines(1);
    EXPECT_EQ(s[0]->m_name, "L1");
    EXPECT_EQ(m_mm->m_curShape, s[0]);
    // The addition was the only one, so undoing it leaves no shape that could be current.
    m_mm->m_undoStack->undo();
    EXPECT_EQ(m_mm->m_curShape, nullptr);
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
    m_mm->m_undoStack->redo();
    // The name is given when the shape is first added; redo must not number it afresh.
    EXPECT_EQ(s[0]->m_name, "L1");
    EXPECT_EQ(m_mm->m_curShape, s[0]);
    EXPECT_TRUE(s[0]->m_selected);

    // Removing the middle one of three makes the last one current.
    m_mm->reSetMMager();
    s = addLines(3);
    // Moves the selection as well: the line added last is deselected, so rmShape takes the middle
    // one alone.
    m_mm->setCurShape(s[1]);
    m_mm->rmShape();
    EXPECT_EQ(m_mm->m_curShape, s[2]);
    EXPECT_TRUE(s[2]->m_selected);
    EXPECT_FALSE(s[0]->m_selected);
    m_mm->m_undoStack->undo();
    // Undo returns the shape to its old row, and it becomes current again in place of the last
    // one.
    EXPECT_EQ(m_mm->indexOf(s[1]), 1);
    EXPECT_EQ(m_mm->m_curShape, s[1]);
}

TEST_F(MeasureManagerTest, NothingToRemoveChangesNothing)
{
    std::vector<VxShape*> s = addLines(2);
    m_mm->clearFocus();
    m_mm->rmShape();
    // The two commands are the additions from addLines. An empty removal would give the user an
    // undo step that does nothing.
    EXPECT_EQ(m_mm->m_undoStack->count(), 2) << "no empty removal command";
    EXPECT_FALSE(m_mm->m_undoStack->canRedo());

    // A shape that is not listed posts no removal (row -1 would empty the list).
    std::unique_ptr<VxShape> stray(line({0, 5}, {9, 5}));
    m_mm->_rmShape(stray.get());
    m_mm->_rmShape(QList<int>{});
    // Row 7 lies outside the list of two and is passed over.
    m_mm->_rmShape(QList<int>{7});
    // The cast states the argument type, so that the overload taking a shape is the one called.
    m_mm->_rmShape(static_cast<VxShape*>(nullptr));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(m_mm->m_shapes.size(), 2);

    m_mm->reSetMMager();
    // With the list already empty, removing all pushes no command either.
    m_mm->rmAllShapes();
    EXPECT_EQ(m_mm->m_undoStack->count(), 0);
}

TEST_F(MeasureManagerTest, SelectionByShapeAndByRows)
{
    std::vector<VxShape*> s = addLines(3);
    ASSERT_EQ(m_mm->m_curShape, s[2]);

    m_mm->setCurShape(s[2]);
    EXPECT_TRUE(take().empty()) << "the current shape again changes nothing";
    m_mm->setCurShape(nullptr);
    EXPECT_EQ(take(), (Msgs{{MMSG_SELECTION, -1}}));
    EXPECT_EQ(m_mm->m_curShape, nullptr);
    EXPECT_FALSE(s[2]->m_selected);

    // The type of the second argument picks the overload: with a bool it says whether to add to
    // the selection, with an int it is the last row of a range. Here row 0 replaces the selection
    // and row 1 joins it.
    m_mm->choseShape(0, false);
    m_mm->choseShape(1, true);
    EXPECT_EQ(take(), (Msgs{{MMSG_CHANGED, -1}, {MMSG_CHANGED, -1}}));
    EXPECT_TRUE(s[0]->m_selected && s[1]->m_selected && !s[2]->m_selected);
    EXPECT_EQ(m_mm->m_curShape, s[1]);
    m_mm->choseShape(9, false); // outside: the current shape
    EXPECT_TRUE(!s[0]->m_selected && s[1]->m_selected);

    // The rows run in order on the same selection. The ends of a range may come reversed, as in
    // 2..0. A negative end clears the selection without a message, whereas a range beyond the list
    // falls back to the current shape and does post.
    struct Range {
        int first, last;
        std::vector<bool> selected;
        bool posts;
    };
    const Range ranges[] = {
        {2, 0, {true, true, true}, true},
        {1, 1, {false, true, false}, true},
        {5, 7, {false, true, false}, true}, // beyond the list: the current shape only
        {-1, 2, {false, false, false}, false},
        {0, -1, {false, false, false}, false},
    };
    for (Range const& r : ranges) {
        // Drops what the calls before the loop posted, so that the first range is judged by its
        // own messages.
        take();
        m_mm->choseShape(r.first, r.last);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s[i]->m_selected, r.selected[i]) << r.first << ".." << r.last << " row " << i;
        EXPECT_EQ(!take().empty(), r.posts);
        EXPECT_EQ(m_mm->m_curShape, s[1]) << "a range keeps the current shape";
    }
}

TEST_F(MeasureManagerTest, DefaultNamesCountTheSharedShortCode)
{
    // The number is the count of listed shapes with the same short code, plus one. Free,
    // horizontal and vertical lines share "L", so the fourth line becomes L4 whatever its kind.
    auto* arb = new VxArbLine();
    auto* h1 = new VxHLine();
    m_mm->addShape(arb);
    m_mm->addShape(h1);
    EXPECT_EQ(arb->m_name, "L1");
    EXPECT_EQ(h1->m_name, "L2");
    auto* v = new VxVLine();
    m_mm->addShape(v);
    auto* h2 = new VxHLine();
    m_mm->addShape(h2);
    EXPECT_EQ(h2->m_name, "L4");

    // Numbers can repeat after a deletion.
    m_mm->setCurShape(arb);
    // Three lines remain, L2, L3 and L4, so the next one is numbered 3 + 1 and repeats L4. Names
    // are therefore no unique key for a shape.
    m_mm->rmShape();
    auto* h3 = new VxHLine();
    m_mm->addShape(h3);
    EXPECT_EQ(h3->m_name, "L4");

    // A named shape keeps its name.
    auto* named = new VxArbLine();
    named->m_name = "mine";
    m_mm->addShape(named);
    EXPECT_EQ(named->m_name, "mine");
    // Five lines are listed by now, and the one named "mine" counts too, hence L6.
    EXPECT_EQ(m_mm->assignDftName(SHAPE_CROSS_HLINE), "L6");
}

TEST_F(MeasureManagerTest, ExifShapesAreTakenWithoutUndo)
{
    // An empty list posts nothing, not even a selection message.
    m_mm->addExifShapes({});
    EXPECT_TRUE(take().empty());

    QList<VxShape*> in{line({1, 1}, {2, 2}), line({3, 3}, {4, 4}), line({5, 5}, {6, 6})};
    // Cleared first, so that the selected flag checked below must come from addExifShapes.
    for (VxShape* s : in)
        s->m_selected = false;
    m_mm->addExifShapes(in);
    // One selection message closes the whole batch, after the additions; addShape posts its
    // selection message before the addition.
    EXPECT_EQ(take(), (Msgs{{MMSG_ADDED, 0}, {MMSG_ADDED, 1}, {MMSG_ADDED, 2}, {MMSG_SELECTION, -1}}));
    EXPECT_EQ(m_mm->getShapeListRef(), in);
    EXPECT_EQ(m_mm->m_curShape, in[2]);
    EXPECT_TRUE(in[2]->m_selected);
    EXPECT_EQ(m_mm->m_undoStack->count(), 0);

    // A shape listed already, or given twice, is listed once.
    VxShape* more = line({7, 7}, {8, 8});
    // Listing a shape twice would also have it owned twice. Of the four entries, in[1] is already
    // listed, the second "more" repeats the first and the null is skipped, so just row 3 is added.
    m_mm->addExifShapes({in[1], more, more, nullptr});
    EXPECT_EQ(take(), (Msgs{{MMSG_ADDED, 3}, {MMSG_SELECTION, -1}}));
    EXPECT_EQ(m_mm->getShapeListRef(), (QList<VxShape*>{in[0], in[1], in[2], more}));
}

TEST_F(MeasureManagerTest, CopiesAreIndependent)
{
    std::vector<VxShape*> s = addLines(2);
    s[0]->m_name = "first";
    auto* text = new VxText();
    text->setPt(0, QPointF(100, 100));
    text->setPt(1, QPointF(200, 150));
    text->setText("note");
    m_mm->addShape(text);
    // The bar goes through the list like any shape and becomes its last row, after two lines and
    // the text.
    m_mm->setScaleBar(120, UNIT_PX);
    auto* bar = dynamic_cast<VxScaleBar*>(m_mm->m_shapes.last());
    ASSERT_NE(bar, nullptr);
    m_mm->enableCalibration(true); // never copied
    QList<VxShape*> copies{line({0, 0}, {1, 1})}; // emptied (not deleted) first
    // The list is emptied without deleting what it held, so the earlier entry has to keep an owner
    // here.
    std::unique_ptr<VxShape> old(copies[0]);
    m_mm->getShapeList(copies);
    // Two lines, the text and the scale bar; the calibration line is left out.
    ASSERT_EQ(copies.size(), 4);
    EXPECT_EQ(copies[2]->getText(), "note");
    ASSERT_NE(dynamic_cast<VxScaleBar*>(copies[3]), nullptr);
    EXPECT_EQ(copies[3]->getLength(), 120);
    EXPECT_NE(copies[3], bar);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copies[i], s[i]);
        EXPECT_EQ(copies[i]->m_type, s[i]->m_type);
        EXPECT_EQ(copies[i]->m_pts, s[i]->m_pts);
        EXPECT_EQ(copies[i]->m_name, s[i]->m_name);
    }
    // Moves a copy far enough to show in the original if the two shared their points.
    copies[0]->moveDiff(QPointF(100, 100));
    EXPECT_EQ(s[0]->getPt(0), QPointF(10, 10));
    // The copies belong to the caller. The checks after this read the originals, so shared data
    // freed here would come to light.
    qDeleteAll(copies);
    EXPECT_EQ(m_mm->m_shapes.size(), 4);
    EXPECT_EQ(text->getText(), "note");
    EXPECT_EQ(bar->getLength(), 120);
    EXPECT_EQ(s[1]->getPt(1), QPointF(30, 30));
}

TEST_F(MeasureManagerTest, ItemListFollowsRows)
{
    addLines(2);
    QList<tagShapeItem> items;
    // An entry left from before, which must be gone from the result.
    items.append(tagShapeItem());
    m_mm->getShapeItemList(items);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].index, 0);
    EXPECT_EQ(items[1].index, 1);
    EXPECT_EQ(items[1].name, "L2");
    EXPECT_EQ(items[1].start, QPointF(20, 10));
}

TEST_F(MeasureManagerTest, FlipsMirrorWithoutUndo)
{
    std::vector<VxShape*> s = addLines(1);
    // The calibration line spans three fifths of the visible width around the centre: 600 of 1000,
    // so x runs from 200 to 800.
    m_host.m_width = 1000;
    m_host.m_center = QPointF(500, 100);
    m_mm->enableCalibration(true); // (200, 100) - (800, 100)
    take();
    m_mm->hFlip();
    // A flip maps x to width - 1 - x, as pixels count from 0: 999 - 10 = 989, and 999 - 200 = 799
    // for the calibration line.
    EXPECT_EQ(s[0]->getPt(0), QPointF(989, 10));
    EXPECT_EQ(m_mm->m_calibShape->getPt(0), QPointF(799, 100));
    m_mm->vFlip();
    // The second flip works on points already mirrored in x: 999 - 20 = 979, then 799 - 30 = 769
    // in y.
    EXPECT_EQ(s[0]->getPt(1), QPointF(979, 769));
    EXPECT_EQ(m_mm->m_calibShape->getPt(1), QPointF(199, 699));
    EXPECT_EQ(take(), (Msgs{{MMSG_CHANGED, -1}, {MMSG_CHANGED, -1}}));
    // The one command is the line's addition; the flips push none.
    EXPECT_EQ(m_mm->m_undoStack->count(), 1);
}

TEST_F(MeasureManagerTest, RemovingEverythingWithoutUndo)
{
    addLines(2);
    m_host.m_width = 100;
    m_mm->enableCalibration(true);
    take();
    m_mm->rmAllObjects();
    // The list drops every row with the shapes.
    EXPECT_EQ(take(), (Msgs{{MMSG_REMOVED, -1}, {MMSG_CHANGED, -1}}));
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
    EXPECT_EQ(m_mm->m_curShape, nullptr);
    EXPECT_EQ(m_mm->m_calibShape, nullptr);
    m_mm->m_undoStack->clear();

    QImage img(50, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    // The two images share their pixels until one is written to; painting into img then detaches
    // it and leaves this one as it was.
    QImage before = img;
    {
        // The painter's block ends before the comparison, so painting is finished by then.
        QPainter p(&img);
        m_mm->paint(p);
    }
    EXPECT_EQ(img, before);
}

TEST_F(MeasureManagerTest, ScaleBarLengthFromResolutionAndUnit)
{
    struct Case {
        double resolution;
        eUnit unit;
        float length;
        double pixels;
    };
    // Resolution counts pixels per metre, so the pixel length is the length in metres times the
    // resolution: 0.5 mm at 1e6 gives 500, and 2 cm at 10000 gives 200. A length in pixels is
    // taken as it is, calibrated or not.
    const Case cases[] = {
        {0, UNIT_PX, 50, 50},          // uncalibrated: pixels
        {0, UNIT_MM, 50, 50},          // no resolution: the unit cannot apply
        {1e6, UNIT_MM, 0.5f, 500},     // 0.001 mm per pixel
        {1e6, UNIT_UM, 250, 250},
        {10000, UNIT_CM, 2, 200},      // 0.01 cm per pixel
        {1e6, UNIT_PX, 40, 40},
    };
    for (Case const& c : cases) {
        m_env.m_resolution = c.resolution;
        m_env.m_unit = c.unit;
        // Empties the list and the undo stack, so each case again has one shape, the name S1 and
        // one command.
        m_mm->reSetMMager();
        take();
        m_mm->setScaleBar(c.length, c.unit);
        ASSERT_EQ(m_mm->m_shapes.size(), 1);
        VxShape* bar = m_mm->m_shapes.at(0);
        EXPECT_EQ(bar->m_type, SHAPE_SCALEBAR);
        // Compared with a tolerance, since the length is given as a float and converted by the
        // unit.
        EXPECT_NEAR(bar->getLength(), c.pixels, 1e-3) << c.resolution << " " << c.unit << " " << c.length;
        EXPECT_EQ(bar->getPt(0), QPointF(500, 400)) << "the image centre";
        EXPECT_EQ(bar->m_name, "S1");
        EXPECT_EQ(m_mm->m_curShape, bar);
        EXPECT_EQ(take(), (Msgs{{MMSG_SELECTION, -1}, {MMSG_ADDED, 0}}));
        EXPECT_EQ(m_mm->m_undoStack->count(), 1);
    }
    m_mm->m_undoStack->undo();
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
}

TEST_F(MeasureManagerTest, CalibrationLineAcrossTheVisibleCentre)
{
    std::vector<VxShape*> s = addLines(1);
    struct Case {
        double width;
        QPointF center;
        QPointF p0, p1;
    };
    // The half length drops its fraction: 999 * 3 / 5 / 2 = 299.7 becomes 299, so the line runs
    // from 700 - 299 = 401 to 999.
    const Case cases[] = {
        {1000, {700, 400}, {400, 400}, {1000, 400}},
        {999, {700, 400}, {401, 400}, {999, 400}}, // half length 299
    };
    for (Case const& c : cases) {
        m_host.m_width = c.width;
        m_host.m_center = c.center;
        // The second round enables the line while the first is still there; it is laid out anew
        // for the new view, with one selection message again.
        m_mm->enableCalibration(true);
        ASSERT_NE(m_mm->m_calibShape, nullptr);
        EXPECT_EQ(m_mm->m_calibShape->getPt(0), c.p0);
        EXPECT_EQ(m_mm->m_calibShape->getPt(1), c.p1);
        EXPECT_EQ(m_mm->m_curShape, m_mm->m_calibShape);
        EXPECT_TRUE(m_mm->m_calibShape->m_selected);
        EXPECT_FALSE(s[0]->m_selected);
        EXPECT_EQ(take(), (Msgs{{MMSG_SELECTION, -1}}));
    }
    EXPECT_EQ(m_mm->m_shapes.size(), 1) << "never listed";
    // The current shape can be one that is not listed, so code that turns it into a row has to
    // expect -1.
    EXPECT_EQ(m_mm->indexOf(m_mm->m_curShape), -1);
    EXPECT_EQ(m_mm->m_undoStack->count(), 1) << "no undo command";

    m_mm->enableCalibration(false);
    EXPECT_EQ(m_mm->m_calibShape, nullptr);
    // Taking the line away leaves nothing current; the selection does not return to the listed
    // line.
    EXPECT_EQ(m_mm->m_curShape, nullptr);
    EXPECT_EQ(take(), (Msgs{{MMSG_SELECTION, -1}}));
}

// The calibration line is painted first and reports its length before the
// listed shapes are painted.
TEST_F(MeasureManagerTest, PaintReportsTheCalibrationLengthBetweenLineAndShapes)
{
    // Matches the size of the image painted below; the next SetUp puts the usual size back.
    VxShape::m_fW = 200;
    VxShape::m_fH = 100;
    m_mm->addShape(line({150, 10}, {150, 90})); // vertical, at x = 150
    m_host.m_width = 100;
    m_host.m_center = QPointF(60, 50);          // line (30, 50) - (90, 50)
    m_mm->enableCalibration(true);

    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Accepts ink one pixel above or below as well, so the check does not hang on the exact row a
    // thin line is drawn in. It reads the image at the time of the call, and so can be used
    // halfway through a paint.
    auto darkened = [&img](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            if (img.pixel(x, y + dy) != qRgb(255, 255, 255))
                return true;
        return false;
    };
    std::vector<double> lengths;
    // Both start at the failing value, so the test can't pass if the signal never comes.
    bool lineDrawn = false, shapeDrawn = true;
    QObject::connect(m_mm.get(), &VxMeasureManager::calibrationLengthChanged, [&](double len) {
        lengths.push_back(len);
        // Just the first report is of use for the order: by the second paint both lines are
        // already in the image.
        if (lengths.size() == 1) {
            lineDrawn = darkened(60, 50);
            shapeDrawn = darkened(150, 50);
        }
    });
    {
        QPainter p(&img);
        m_mm->paint(p);
        m_mm->paint(p);
    }
    // The length is reported with each paint, changed or not; 60 is three fifths of the visible
    // width of 100.
    EXPECT_EQ(lengths, (std::vector<double>{60, 60}));
    EXPECT_TRUE(lineDrawn);
    EXPECT_FALSE(shapeDrawn) << "listed shapes come after the report";
    EXPECT_TRUE(darkened(150, 50));
}

TEST_F(MeasureManagerTest, PropertyBackEndsAndSetters)
{
    std::vector<VxShape*> s = addLines(1);
    VxShape* l = s[0];
    // The stack already holds the line's addition, so pushes are counted from here.
    const int base = m_mm->m_undoStack->count();

    // Setters push only for a change; the label offset and points always.
    m_mm->setWidth(l, l->m_penWidth);
    m_mm->setStyle(l, l->m_penStyle);
    m_mm->setName(l, l->m_name);
    m_mm->setVisible(l, true);
    m_mm->setLock(l, false);
    m_mm->setColor(l, l->m_color);
    m_mm->setText(l, QString());
    EXPECT_EQ(m_mm->m_undoStack->count(), base);
    // The same offset again still pushes. With width, style, name and colour that makes the five
    // commands counted below.
    m_mm->setLabelDiff(l, l->m_labelDiff);
    m_mm->setWidth(l, 3);
    m_mm->setStyle(l, PEN_DOT);
    m_mm->setName(l, "n");
    m_mm->setColor(l, QColor(Qt::cyan));
    EXPECT_EQ(m_mm->m_undoStack->count(), base + 5);
    EXPECT_EQ(l->m_penWidth, 3);
    EXPECT_EQ(l->m_penStyle, PEN_DOT);
    // Five undos take back the setters alone and leave the addition in place, so the line is still
    // listed with its first values.
    for (int i = 0; i < 5; ++i)
        m_mm->m_undoStack->undo();
    EXPECT_EQ(l->m_penWidth, 0);
    EXPECT_EQ(l->m_penStyle, PEN_SOLID);
    EXPECT_EQ(l->m_name, "L1");
    take();

    // An unchanged style posts nothing; an unchanged name still posts.
    m_mm->_setStyle(l, l->m_penStyle);
    EXPECT_TRUE(take().empty());
    m_mm->_setName(l, l->m_name);
    EXPECT_EQ(take(), (Msgs{{MMSG_CHANGED, -1}}));
    // A null shape is ignored on both paths, and no message is sent for it.
    m_mm->_setVisible(nullptr, false);
    m_mm->setVisible(nullptr, false);
    m_mm->addShape(nullptr);
    EXPECT_TRUE(take().empty());
}

TEST_F(MeasureManagerTest, DirectPointChanges)
{
    auto* s = new VxArbLine();
    m_mm->addShape(s);
    take();
    // A first point on the image corner is still placed.
    m_mm->_setPt(s, 0, QPointF(0, 0));
    EXPECT_EQ(s->m_pts.size(), 1);
    m_mm->_setPt(s, 1, QPointF(40, 30));
    EXPECT_EQ(take(), (Msgs{{MMSG_CHANGED, -1}, {MMSG_CHANGED, -1}}));
    m_mm->_setPt(s, 1, QPointF(40, 30 + 1e-13));
    EXPECT_TRUE(take().empty()) << "equal within 1e-12";
    // The sides are 40 and 30, so the length is 50; the tiny step above was not stored.
    EXPECT_EQ(s->getLength(), 50);

    // Points restored by undo rebuild the hit region even of a locked shape.
    s->m_locked = true;
    // Cleared by hand, so that the check below shows _setPts setting it again.
    s->m_regionDirty = false;
    m_mm->_setPts(s, {QPointF(1, 1), QPointF(2, 2)});
    EXPECT_TRUE(s->m_regionDirty);
    EXPECT_EQ(s->getPt(1), QPointF(2, 2));
}

TEST_F(MeasureManagerTest, KeyboardMovesAreOneUndoStep)
{
    std::vector<VxShape*> s = addLines(3);
    const int base = m_mm->m_undoStack->count();
    m_mm->clearFocus();
    m_mm->move(DIR_RIGHT, 1);
    EXPECT_EQ(m_mm->m_undoStack->count(), base) << "nothing selected";

    s[0]->m_selected = true;
    s[2]->m_selected = true;
    s[2]->m_locked = true;
    s[1]->m_selected = true;
    // A value that is no known direction must not leave an empty step on the stack.
    m_mm->move(eDirection(9), 1);
    EXPECT_EQ(m_mm->m_undoStack->count(), base);
    // One parent command holds a child for each shape that moves. Three are selected but s[2] is
    // locked, hence two children.
    m_mm->move(DIR_DOWN, 5);
    ASSERT_EQ(m_mm->m_undoStack->count(), base + 1);
    EXPECT_EQ(m_mm->m_undoStack->command(base)->text(), "update pts");
    EXPECT_EQ(m_mm->m_undoStack->command(base)->childCount(), 2);
    EXPECT_EQ(s[0]->getPt(0), QPointF(10, 15));
    EXPECT_EQ(s[2]->getPt(0), QPointF(30, 10)) << "locked shapes stay";
    // A single undo moves both shapes back.
    m_mm->m_undoStack->undo();
    EXPECT_EQ(s[0]->getPt(0), QPointF(10, 10));
    EXPECT_EQ(s[1]->getPt(0), QPointF(20, 10));
}

// The derived points (arrow heads, distance feet, cross ends) after a
// keyboard move, its undo and its redo are those the points give.
TEST_F(MeasureManagerTest, KeyboardMovesKeepDerivedPointsInStep)
{
    // Each kind with a full set of defining points, for shapes that also keep points worked out
    // from them.
    const std::vector<std::pair<eShapeType, QList<QPointF>>> cases = {
        {SHAPE_ARROW, {{150, 160}, {185, 130}}},
        {SHAPE_PARALLEL, {{115, 130}, {185, 130}, {130, 170}, {170, 170}}},
        {SHAPE_TWO_PARALLELS, {{110, 120}, {190, 120}, {110, 180}, {190, 170}}},
        {SHAPE_VERTICAL, {{115, 130}, {185, 130}, {150, 180}}},
        {SHAPE_4PT_VERTICAL, {{115, 130}, {185, 130}, {130, 160}, {160, 185}}},
        {SHAPE_3PT_TWO_CIRCLES, {{110, 150}, {125, 130}, {140, 150}, {160, 150}, {175, 130}, {190, 150}}},
        {SHAPE_CROSS_HLINE, {{110, 140}, {190, 140}}}, // moves up and down only
        {SHAPE_CROSS_VLINE, {{160, 110}, {160, 190}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.first));
        VxShape* s = VxShapeFactory::createShape(c.first);
        s->restorePts(c.second);
        m_mm->addShape(s);
        s->m_selected = true;
        // Builds a second shape of the same kind from the given points and compares the derived
        // ones. A move, undo or redo that changed the points but left the derived ones stale would
        // differ here.
        auto expectDerivedOf = [&](QList<QPointF> const& pts) {
            const std::unique_ptr<VxShape> ref(VxShapeFactory::createShape(c.first));
            ref->restorePts(pts);
            EXPECT_EQ(s->m_distPts, ref->m_distPts);
            EXPECT_EQ(s->m_externPts, ref->m_externPts);
        };
        // The horizontal cross line ignores a step to the right, so it is moved down; otherwise
        // its points would stay equal and the next check would fail.
        m_mm->move(c.first == SHAPE_CROSS_HLINE ? DIR_DOWN : DIR_RIGHT, 3);
        const QList<QPointF> moved = s->m_pts;
        EXPECT_NE(moved, c.second);
        expectDerivedOf(moved);
        m_mm->m_undoStack->undo();
        EXPECT_EQ(s->m_pts, c.second);
        expectDerivedOf(c.second);
        m_mm->m_undoStack->redo();
        EXPECT_EQ(s->m_pts, moved);
        expectDerivedOf(moved);
        // Empties the list for the next kind; the removed shape stays with the command on the undo
        // stack.
        m_mm->rmAllShapes();
    }
}

TEST_F(MeasureManagerTest, EditedRowIsOneUndoStep)
{
    std::vector<VxShape*> s = addLines(2);
    VxShape* l = s[0];
    const int base = m_mm->m_undoStack->count();
    tagShapeItem item;
    l->getInfo(0, &item);

    // An unchanged row: one macro holding one point command.
    m_mm->updateShapeWithInfo(item);
    // Points are pushed without a comparison, so even an untouched row makes an undo step, while
    // its unchanged name, pen and visibility add no child.
    ASSERT_EQ(m_mm->m_undoStack->count(), base + 1);
    const QUndoCommand* macro = m_mm->m_undoStack->command(base);
    EXPECT_EQ(macro->text(), "update info");
    ASSERT_EQ(macro->childCount(), 1);
    EXPECT_NE(dynamic_cast<SetPtsCommand const*>(macro->child(0)), nullptr);
    EXPECT_EQ(m_mm->m_curShape, l) << "the edited shape becomes current";

    // Visible, name and width change together and come back with one undo.
    item.visible = false;
    item.name = "edge";
    item.lineWidth = 4;
    item.shownLabels = 0;
    m_mm->updateShapeWithInfo(item);
    EXPECT_FALSE(l->m_visible);
    EXPECT_EQ(l->m_name, "edge");
    // One undo takes back the whole macro, so the fields never return one by one.
    m_mm->m_undoStack->undo();
    EXPECT_TRUE(l->m_visible);
    EXPECT_EQ(l->m_name, "L1");
    EXPECT_EQ(l->m_penWidth, 0);

    // Rows outside the list change nothing.
    take();
    // One past the last row of two, so this tests the upper bound exactly; -1 below tests the
    // lower.
    item.index = 2;
    m_mm->updateShapeWithInfo(item);
    item.index = -1;
    m_mm->updateShapeWithInfo(item);
    EXPECT_TRUE(take().empty());
}

// An edit reports its changes in one change message when it is made,
// undone and redone, naming the rows of every shape it changed (or none,
// which means any may have changed): the list and the view look at those
// rows alone.
TEST_F(MeasureManagerTest, ChangeMessagesNameEveryShapeAnEditChanged)
{
    // Stands for a change message without row information, where changedRows() gives null.
    const QVector<int> any{-1};
    std::vector<QVector<int>> sent;
    // Sets the flags directly, so selecting posts no message that would be counted with the edit.
    auto select = [](std::vector<VxShape*>& s, std::vector<int> const& rows) {
        for (VxShape* x : s)
            x->m_selected = false;
        for (int r : rows)
            s[r]->m_selected = true;
    };
    // An edit and the rows its message must name. The expected rows are the same for the push, the
    // undo and the redo.
    struct Case {
        const char* name;
        int listed;
        std::function<void(VxMeasureManager&, std::vector<VxShape*>&)> act;
        QVector<int> rows; // empty: all moved shapes, named or not
    };
    const std::vector<Case> cases = {
        {"key step of rows 0 and 2", 3,
         [&](VxMeasureManager& mm, std::vector<VxShape*>& s) {
             select(s, {0, 2});
             mm.move(DIR_RIGHT, 3);
         },
         {0, 2}},
        {"dialog OK of row 1: pen, name, labels and centre", 3,
         [](VxMeasureManager& mm, std::vector<VxShape*>& s) {
             tagShapeItem item;
             s[1]->getInfo(1, &item);
             item.lineWidth = 4;
             item.name = "edge";
             item.shownLabels = 0;
             // Moving the centre adds a point change to the pen, name and label changes, so
             // several child commands have to share one message.
             item.center += QPointF(5, 5);
             mm.updateShapeWithInfo(item);
         },
         {1}},
        {"key step of 40 shapes", 40,
         [&](VxMeasureManager& mm, std::vector<VxShape*>& s) {
             std::vector<int> all(s.size());
             std::iota(all.begin(), all.end(), 0);
             select(s, all);
             mm.move(DIR_DOWN, 1);
         },
         {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_mm = std::make_unique<VxMeasureManager>();
        QObject::connect(m_mm.get(), &VxMeasureManager::postMeasureMsg, [&](eMMsg msg, int, int) {
            // The rows are read and copied while the message is being delivered, as a listener
            // would do.
            if (msg == MMSG_CHANGED)
                sent.push_back(m_mm->changedRows() ? *m_mm->changedRows() : any);
        });
        std::vector<VxShape*> shapes = addLines(c.listed);
        QVector<int> all(c.listed);
        std::iota(all.begin(), all.end(), 0);
        // Expects one message since the last check and then empties the record for the next step.
        // A failed ASSERT_EQ leaves just this lambda, not the test.
        auto check = [&](const char* when) {
            ASSERT_EQ(sent.size(), 1u) << when;
            if (c.rows.isEmpty())
                EXPECT_TRUE(sent.front() == any || sent.front() == all) << when;
            else
                EXPECT_EQ(sent.front(), c.rows) << when;
            sent.clear();
        };
        // Drops the change messages that came from listing the lines.
        sent.clear();
        c.act(*m_mm, shapes);
        check("made");
        m_mm->m_undoStack->undo();
        check("undone");
        m_mm->m_undoStack->redo();
        check("redone");
    }
}

TEST_F(MeasureManagerTest, EditedRowPointsInTheCurrentUnit)
{
    m_env.m_resolution = 10000; // 0.1 mm per pixel
    m_env.m_unit = UNIT_MM;
    std::vector<VxShape*> s = addLines(1); // (10, 10) - (20, 30)
    VxShape* l = s[0];
    tagShapeItem item;
    l->getInfo(0, &item);

    // Typed start and end with the old centre: the typed points stay.
    item.start = QPointF(1.0, 2.0);
    item.end = QPointF(3.0, 2.0);
    m_mm->updateShapeWithInfo(item);
    EXPECT_NEAR(l->getPt(0).x(), 10, 1e-9);
    EXPECT_NEAR(l->getPt(0).y(), 20, 1e-9);
    EXPECT_NEAR(l->getPt(1).x(), 30, 1e-9);
    EXPECT_NEAR(l->getPt(1).y(), 20, 1e-9);

    // A typed centre moves the shape there.
    l->getInfo(0, &item);
    item.center = QPointF(5.0, 6.0);
    m_mm->updateShapeWithInfo(item);
    EXPECT_NEAR(l->getCenterPt().x(), 50, 1e-9);
    EXPECT_NEAR(l->getCenterPt().y(), 60, 1e-9);
    // A new centre shifts both ends alike and keeps the length of 20 pixels.
    EXPECT_NEAR(l->getLength(), 20, 1e-9);

    // Two edited rows, two undo steps, back to the points from addLines.
    m_mm->m_undoStack->undo();
    m_mm->m_undoStack->undo();
    EXPECT_EQ(l->getPt(0), QPointF(10, 10));
    EXPECT_EQ(l->getPt(1), QPointF(20, 30));
}

// Every kind can be listed, painted, copied, measured and undone.
TEST_F(MeasureManagerTest, EveryKindThroughTheManager)
{
    // Defining points per kind, in eShapeType order.
    const int counts[27] = {2, 2, 4, 2, 2, 2, 2, 1, 3, 4, 4, 8, 3, 4, 2, 2, 3, 5, 3, 4, 6, 3, 2, 1, 2, 2, 2};
    // Eight points cover the largest count in the table; kinds that need fewer take them from the
    // front.
    const QPointF pts[8] = {{100, 100}, {300, 220}, {180, 400}, {420, 310},
                            {500, 150}, {610, 380}, {250, 600}, {700, 500}};
    QImage img(1000, 800, QImage::Format_RGB32);
    for (int kind = 0; kind < 27; ++kind) {
        SCOPED_TRACE(kind);
        VxShape* s = VxShapeFactory::createShape(eShapeType(kind));
        ASSERT_NE(s, nullptr);
        // Points are set before the shape is listed and without undo, so each kind adds one
        // command, its addition.
        for (int i = 0; i < counts[kind]; ++i)
            m_mm->_setPt(s, i, pts[i]);
        if (kind == SHAPE_TEXT)
            s->setText("t");
        m_mm->addShape(s);
        // One shape is added per round, so the row equals the kind; the comparisons of copies
        // below rely on that.
        EXPECT_EQ(m_mm->indexOf(s), kind);
    }
    img.fill(Qt::white);
    {
        QPainter p(&img);
        m_mm->paint(p);
    }
    QList<VxShape*> copies;
    m_mm->getShapeList(copies);
    ASSERT_EQ(copies.size(), 27);
    for (int kind = 0; kind < 27; ++kind) {
        EXPECT_EQ(copies[kind]->m_type, kind);
        EXPECT_EQ(copies[kind]->m_pts, m_mm->m_shapes[kind]->m_pts) << kind;
    }
    qDeleteAll(copies);
    QList<tagShapeItem> items;
    m_mm->getShapeItemList(items);
    ASSERT_EQ(items.size(), 27);
    // One undo for each addition empties the list; the shapes stay with their commands, ready for
    // the redo.
    for (int i = 0; i < 27; ++i)
        m_mm->m_undoStack->undo();
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
    for (int i = 0; i < 27; ++i)
        m_mm->m_undoStack->redo();
    EXPECT_EQ(m_mm->m_shapes.size(), 27);
    // Each redo makes its shape current, so the last one ends up so.
    EXPECT_EQ(m_mm->m_curShape, m_mm->m_shapes.last());
}

// Run under AddressSanitizer: every shape is deleted exactly once.
TEST_F(MeasureManagerTest, OwnershipAcrossUndoPushAndClear)
{
    std::vector<VxShape*> s = addLines(3);
    m_mm->m_undoStack->undo();                // s[2] now owned by its command
    m_mm->addShape(line({1, 1}, {2, 2}));     // drops the undone command and s[2]
    m_mm->setCurShape(s[0]);
    m_mm->rmShape();                          // s[0] owned by the removal
    m_mm->rmAllShapes();                      // the rest owned by remove-all
    m_mm->m_undoStack->undo();                // back in the list
    m_mm->m_undoStack->clear();               // remove-all undone: deletes nothing listed
    // The second of the first three lines and the one added after the undo are left; the other two
    // went with the commands that owned them.
    EXPECT_EQ(m_mm->m_shapes.size(), 2);
    m_mm->rmAllShapes();
    m_mm->addShape(line({3, 3}, {4, 4}));
    m_mm->m_undoStack->undo();
    m_mm->m_undoStack->undo();                // shapes back, the added line undone
    // The stack holds undone commands at this point: one owns the added line, while the shapes of
    // the other are back in the list. Resetting has to free both groups without freeing a shape
    // twice.
    m_mm->reSetMMager();
    EXPECT_TRUE(m_mm->m_shapes.isEmpty());
    addLines(2);
    m_mm->rmAllShapes();
    // Destroys the manager here, inside the test; the reset in TearDown then meets a null pointer
    // and does nothing.
    m_mm.reset();                             // listed, removed and undone shapes all freed
}

} // namespace
