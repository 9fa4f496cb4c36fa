// Undo commands: what they apply on undo and redo, and who deletes the
// shapes they take out of the list. Run under AddressSanitizer too: a shape
// deleted twice or never shows up there.
#include "measure/shapes/vxcommand.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshapeenv.h"

#include <QUndoStack>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Shapes that count their deletions.
std::map<const void*, int> g_deleted;
int g_alive = 0;

class TrackedShape : public VxArbLine
{
public:
    explicit TrackedShape(QString name)
    {
        m_name = std::move(name);
        ++g_alive;
    }
    // The address is kept as a bare key and never followed, so a test may look up a shape after it
    // is gone.
    ~TrackedShape() override
    {
        ++g_deleted[this];
        --g_alive;
    }
};

class TextShape : public VxArbLine
{
public:
    QString getText() const override { return m_text; }
    void setText(QString const& t) override { m_text = t; }
    QString m_text = QStringLiteral("old");
};

// Stand-in for the view's measurement manager: the list, the current shape
// and a log of what the back ends did.
class FakeManager : public VxMeasureBackEnd
{
public:
    FakeManager() : m_undoStack(new QUndoStack) {}
    // As the manager does: the listed shapes first, then the undo stack.
    ~FakeManager() override
    {
        // A listed shape belongs to the manager, one taken out belongs to the command that holds
        // it. The commands are destroyed after the listed shapes, so their destructors must not
        // touch a shape that is still listed.
        qDeleteAll(m_shapes);
        delete m_undoStack;
    }

    QStringList names() const
    {
        QStringList n;
        for (VxShape* s : m_shapes)
            n << s->m_name;
        return n;
    }

    void _addShape(VxShape* shape, int row) override
    {
        if (!shape)
            return;
        // A row outside the list means append: with two shapes, -1 and 5 both become 2. The log
        // then shows the row really used.
        if (row < 0 || row >= m_shapes.size())
            row = m_shapes.size();
        m_shapes.insert(row, shape);
        m_cur = shape;
        log << QStringLiteral("add %1@%2").arg(shape->m_name).arg(row);
    }
    void _addAllShapes(QList<VxShape*> const& shapes) override
    {
        if (shapes.isEmpty())
            return;
        m_shapes = shapes;
        m_cur = shapes.last();
        log << QStringLiteral("addAll");
    }
    void _rmShape(VxShape* shape) override
    {
        if (!shape)
            return;
        // Logged before the removal, since indexOf() would give -1 afterwards.
        log << QStringLiteral("rm %1@%2").arg(shape->m_name).arg(m_shapes.indexOf(shape));
        m_shapes.removeOne(shape);
        m_cur = m_shapes.isEmpty() ? nullptr : m_shapes.last();
    }
    void _rmShape(QList<int> rows) override
    {
        // Rows must be ascending and are taken from the highest down, so that the lower ones still
        // fit. With ABCDE and rows {1, 3}, removing row 1 first would move D to 2, and row 3 would
        // then take out E. The shapes are unlisted here, not deleted.
        for (int i = rows.size() - 1; i >= 0; --i) {
            log << QStringLiteral("rm @%1").arg(rows.at(i));
            m_shapes.removeAt(rows.at(i));
        }
        m_cur = m_shapes.isEmpty() ? nullptr : m_shapes.last();
    }
    void _rmAllShapes() override
    {
        m_shapes.clear();
        m_cur = nullptr;
        log << QStringLiteral("rmAll");
    }
    void _setVisible(VxShape* s, bool const& v) override { if (s) s->m_visible = v; }
    void _setLock(VxShape* s, bool const& v) override { if (s) s->m_locked = v; }
    void _setName(VxShape* s, QString const& v) override { if (s) s->m_name = v; }
    void _setColor(VxShape* s, QColor const& v) override { if (s) s->m_color = v; }
    void _setWidth(VxShape* s, int const& v) override { if (s) s->m_penWidth = v; }
    void _setStyle(VxShape* s, ePenStyle const& v) override { if (s) s->m_penStyle = v; }
    void _setText(VxShape* s, QString const& v) override { if (s) s->setText(v); }
    void _setLabelDiff(VxShape* s, QPointF const& v) override { if (s) s->m_labelDiff = v; }
    void _setPts(VxShape* s, QList<QPointF> const& pts) override
    {
        if (!s)
            return;
        // restorePts() is needed because setPt() on a horizontal line would keep its present row.
        s->restorePts(pts);
        s->m_regionDirty = true;
    }

    QUndoStack* m_undoStack;
    QList<VxShape*> m_shapes;
    VxShape* m_cur = nullptr;
    QStringList log;
};

class ShapeCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Globals survive from one test to the next and the heap may hand out an address again, so
        // old counts must go before new shapes are made.
        g_deleted.clear();
        g_alive = 0;
        VxShape::m_fW = 1000;
        VxShape::m_fH = 1000;
    }
    void TearDown() override
    {
        // Destroys the remaining shapes and commands first, so that the counts below are final.
        mgr.reset();
        EXPECT_EQ(g_alive, 0) << "shapes leaked";
        for (auto const& d : g_deleted)
            EXPECT_EQ(d.second, 1) << "a shape deleted more than once";
    }

    // Pushes adds for new shapes named after the letters.
    QList<VxShape*> addShapes(const char* letters)
    {
        QList<VxShape*> made;
        for (const char* c = letters; *c; ++c) {
            auto* s = new TrackedShape(QString(QLatin1Char(*c)));
            made << s;
            // push() runs the command's redo() at once, so the shape is listed when this returns.
            // It also takes over the command and deletes undone ones above the current position,
            // which several tests rely on.
            stack()->push(new AddShapeCommand(mgr.get(), s));
        }
        return made;
    }
    QUndoStack* stack() { return mgr->m_undoStack; }

    // Members are destroyed in reverse order, so the environment must stand before the scope that
    // holds its address and before the manager.
    VxShapeFixedEnv env;
    VxShapeEnvScope scope{&env};
    std::unique_ptr<FakeManager> mgr = std::make_unique<FakeManager>();
};

} // namespace

TEST_F(ShapeCommands, AddShapeUndoRedoAndOwnership)
{
    QList<VxShape*> s = addShapes("AB");
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B"}));
    EXPECT_EQ(mgr->m_cur, s.at(1));
    stack()->undo();
    EXPECT_EQ(mgr->names(), QStringList{"A"});
    EXPECT_EQ(g_deleted.count(s.at(1)), 0u); // undone, but kept by its command
    stack()->redo();
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B"}));

    // An undone add is deleted with its shape when a new command replaces it.
    stack()->undo();
    // C is allocated before the push deletes B, so it cannot get B's address and confuse the
    // counts.
    addShapes("C");
    EXPECT_EQ(g_deleted[s.at(1)], 1);
    EXPECT_EQ(mgr->names(), (QStringList{"A", "C"}));
}

TEST_F(ShapeCommands, RedoOfAnAddAppendsAtTheEnd)
{
    auto* x = new TrackedShape("X");
    auto* a = new TrackedShape("A");
    auto* y = new TrackedShape("Y");
    mgr->m_shapes = {x, a, y};
    // Built for a shape already in the list and never pushed, so undo() comes first. The command
    // ends in its done state and is destroyed before the manager, so it must leave A to the list.
    AddShapeCommand cmd(mgr.get(), a);
    cmd.undo();
    EXPECT_EQ(mgr->names(), (QStringList{"X", "Y"}));
    cmd.redo();
    EXPECT_EQ(mgr->names(), (QStringList{"X", "Y", "A"}));
}

TEST_F(ShapeCommands, RemoveShapesRestoresPositionsAndOrder)
{
    QList<VxShape*> s = addShapes("ABCDE");
    // Shapes and rows run in parallel, ascending: B at 1, D at 3. Undo has to put B back first,
    // giving A B C E, and then D at 3. Starting with D would append it after E, as row 3 is past
    // the three shapes left.
    stack()->push(new RemoveShapeCommand(mgr.get(), {s.at(1), s.at(3)}, {1, 3}));
    EXPECT_EQ(mgr->names(), (QStringList{"A", "C", "E"}));
    EXPECT_EQ(mgr->log.mid(mgr->log.size() - 2), (QStringList{"rm @3", "rm @1"}));
    stack()->undo();
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(mgr->m_cur, s.at(3));
    stack()->redo();

    // Cleared while done: the removed shapes go with the command, once.
    stack()->clear();
    EXPECT_EQ(g_deleted[s.at(1)], 1);
    EXPECT_EQ(g_deleted[s.at(3)], 1);
    EXPECT_EQ(g_alive, 3);
}

TEST_F(ShapeCommands, UndoneRemoveDeletesNothingWhenReplaced)
{
    QList<VxShape*> s = addShapes("AB");
    // A is listed again when the push of C drops this command, so its destructor has to know that
    // it was undone.
    stack()->push(new RemoveShapeCommand(mgr.get(), {s.at(0)}, {0}));
    stack()->undo();
    addShapes("C"); // drops the undone remove
    EXPECT_TRUE(g_deleted.empty());
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B", "C"}));
}

TEST_F(ShapeCommands, RemoveAllShapes)
{
    QList<VxShape*> s = addShapes("ABC");
    // redo() clears the very list passed here, so the command needs its own copy from before the
    // push to undo with.
    stack()->push(new RemoveAllShapesCommand(mgr.get(), mgr->m_shapes));
    EXPECT_TRUE(mgr->m_shapes.isEmpty());
    stack()->undo();
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(mgr->m_cur, s.at(2));
    stack()->redo();
    // The three add commands on the stack are in their done state too; a delete by one of them
    // would raise a count to 2.
    stack()->clear();
    for (VxShape* p : s)
        EXPECT_EQ(g_deleted[p], 1);
}

TEST_F(ShapeCommands, AddAllShapes)
{
    QList<VxShape*> s{new TrackedShape("A"), new TrackedShape("B")};
    stack()->push(new AddAllShapesCommand(mgr.get(), s));
    EXPECT_EQ(mgr->names(), (QStringList{"A", "B"}));
    // Redo adds the shapes one at a time through _addShape(); _addAllShapes() would have logged
    // "addAll".
    EXPECT_EQ(mgr->log, (QStringList{"add A@0", "add B@1"}));
    stack()->undo();
    EXPECT_TRUE(mgr->m_shapes.isEmpty());
    stack()->clear(); // undone: it owned both
    EXPECT_EQ(g_deleted[s.at(0)], 1);
    EXPECT_EQ(g_deleted[s.at(1)], 1);
}

// The stack outlives the manager's own deletion of its listed shapes, and
// commands of every state stand on it.
TEST_F(ShapeCommands, DestroyingTheManagerDeletesEveryShapeOnce)
{
    QList<VxShape*> s = addShapes("ABCD");
    stack()->push(new RemoveShapeCommand(mgr.get(), {s.at(0)}, {0}));
    stack()->push(new RemoveAllShapesCommand(mgr.get(), mgr->m_shapes));
    stack()->undo();
    addShapes("E");
    stack()->undo(); // E undone: owned by its command
    // B, C and D are listed now, the remove command holds A and the undone add holds E. So the
    // list deletes three shapes and the stack two.
    mgr.reset();
    EXPECT_EQ(g_alive, 0);
}

TEST_F(ShapeCommands, PropertyCommandsKeepOldAndNewValues)
{
    QList<VxShape*> s = addShapes("A");
    VxShape* a = s.at(0);
    a->m_penWidth = 1;
    a->m_color = QColor(Qt::red);
    stack()->push(new SetVisibleCommand(mgr.get(), a, false));
    stack()->push(new SetLockCommand(mgr.get(), a, true));
    stack()->push(new SetNameCommand(mgr.get(), a, QStringLiteral("N")));
    stack()->push(new SetColorCommand(mgr.get(), a, QColor(Qt::blue)));
    stack()->push(new SetWidthCommand(mgr.get(), a, 4));
    stack()->push(new SetStyleCommand(mgr.get(), a, PEN_DOT));
    // The old label offset comes from the manager's m_labelDiffOrg, not from the shape, so it must
    // be set before the command is built.
    mgr->m_labelDiffOrg = QPointF(1, 1);
    stack()->push(new SetLabelDiffCommand(mgr.get(), a, QPointF(9, 9)));
    mgr->m_labelDiffOrg = QPointF(5, 5); // the old value was taken already
    auto applied = [&] {
        return !a->m_visible && a->m_locked && a->m_name == "N" && a->m_color == QColor(Qt::blue)
               && a->m_penWidth == 4 && a->m_penStyle == PEN_DOT && a->m_labelDiff == QPointF(9, 9);
    };
    EXPECT_TRUE(applied());
    // The index counts done commands: one add and seven property changes make 8. Stopping at 1
    // leaves the add done, so the shape stays listed.
    while (stack()->index() > 1)
        stack()->undo();
    EXPECT_TRUE(a->m_visible);
    EXPECT_FALSE(a->m_locked);
    EXPECT_EQ(a->m_name, QStringLiteral("A"));
    EXPECT_EQ(a->m_color, QColor(Qt::red));
    EXPECT_EQ(a->m_penWidth, 1);
    EXPECT_EQ(a->m_penStyle, PEN_SOLID);
    EXPECT_EQ(a->m_labelDiff, QPointF(1, 1));
    while (stack()->canRedo())
        stack()->redo();
    EXPECT_TRUE(applied());
    EXPECT_TRUE(g_deleted.empty());
}

TEST_F(ShapeCommands, TextCommandTakesTheOldTextFromTheShape)
{
    auto* t = new TextShape;
    stack()->push(new AddShapeCommand(mgr.get(), t));
    stack()->push(new SetTextCommand(mgr.get(), t, QStringLiteral("new")));
    EXPECT_EQ(t->getText(), QStringLiteral("new"));
    stack()->undo();
    EXPECT_EQ(t->getText(), QStringLiteral("old"));
    stack()->redo();
    EXPECT_EQ(t->getText(), QStringLiteral("new"));
}

TEST_F(ShapeCommands, CommandsWithoutAShapeDoNothing)
{
    stack()->push(new SetVisibleCommand(mgr.get(), nullptr, false));
    stack()->push(new SetPtsCommand(mgr.get(), nullptr, {{1, 1}}));
    stack()->push(new AddShapeCommand(mgr.get(), nullptr));
    stack()->undo();
    stack()->undo();
    stack()->undo();
    EXPECT_TRUE(mgr->m_shapes.isEmpty());
}

// Undo puts back the exact points, also for lines whose point setter keeps
// one coordinate fixed.
TEST_F(ShapeCommands, PointEditsUndoToTheExactBackup)
{
    auto* h = new VxHLine;
    auto* v = new VxVLine;
    h->setPt(0, {10, 20});
    h->setPt(1, {110, 20});
    v->setPt(0, {10, 20});
    v->setPt(1, {10, 70});
    stack()->push(new AddShapeCommand(mgr.get(), h));
    stack()->push(new AddShapeCommand(mgr.get(), v));
    const QList<QPointF> hOld = h->m_pts, vOld = v->m_pts;
    // The macro joins both point commands into one step, so a single undo() or redo() covers both
    // lines.
    stack()->beginMacro(QStringLiteral("update pts"));
    for (VxShape* s : {static_cast<VxShape*>(h), static_cast<VxShape*>(v)}) {
        // The backup must precede the move: the command takes its old points from it, while the
        // m_pts passed are already the new ones.
        s->backupPts();
        s->moveDiff({25, 40});
        stack()->push(new SetPtsCommand(mgr.get(), s, s->m_pts));
    }
    stack()->endMacro();
    const QList<QPointF> hNew = h->m_pts, vNew = v->m_pts;
    // (10, 20) moved by (25, 40). As the row changed too, an undo through setPt() would leave the
    // horizontal line at row 60 and fail below.
    ASSERT_EQ(hNew.at(0), QPointF(35, 60));
    stack()->undo();
    EXPECT_EQ(h->m_pts, hOld);
    EXPECT_EQ(v->m_pts, vOld);
    EXPECT_TRUE(h->m_regionDirty);
    stack()->redo();
    EXPECT_EQ(h->m_pts, hNew);
    EXPECT_EQ(v->m_pts, vNew);
}

TEST_F(ShapeCommands, PointEditWithoutABackupRestoresNothing)
{
    auto* line = new VxArbLine;
    line->setPt(0, {1, 2});
    line->setPt(1, {3, 4});
    stack()->push(new AddShapeCommand(mgr.get(), line));
    line->setPt(1, {30, 40});
    // No backupPts() came before, so the command has no old points, and undo leaves the second
    // point at (30, 40) instead of (3, 4).
    stack()->push(new SetPtsCommand(mgr.get(), line, line->m_pts));
    stack()->undo();
    EXPECT_EQ(line->m_pts, (QList<QPointF>{{1, 2}, {30, 40}}));
}
