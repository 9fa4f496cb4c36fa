// shape_probe: builds one shape through the factory, applies the actions
// given on the command line in order and prints one key=value line per value.
//
//   shape_probe --kind K --pts x,y [x,y ...] [--img WxH]
//               [--res PIXELS_PER_METRE --unit U] [--scale S]
//               [--hit x,y ...] [--move dx,dy] [--drag HANDLE:x,y]
//               [--hflip] [--vflip] [--show MASK] [--text TEXT] [--length PX]
//
// Without --img the image is 1920x1080; without --scale no view is current.

#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const char* kUsage =
    "usage: shape_probe --kind K --pts x,y [x,y ...] [--img WxH]\n"
    "                   [--res PIXELS_PER_METRE --unit U] [--scale S]\n"
    "                   [--hit x,y ...] [--move dx,dy] [--drag HANDLE:x,y]\n"
    "                   [--hflip] [--vflip] [--show MASK] [--text TEXT] [--length PX]\n"
    "  K: shape kind 0..26; U: px nm um mm cm m inch, or 0..6\n"
    "  MASK: shown labels (0x.. or decimal); TEXT: a text box's text;\n"
    "  PX: a scale bar's length in image pixels\n";

// One step to apply once the shape is built. p is the point for Hit and Drag and the offset for
// Move, and the flips leave it at zero. Only Drag sets handle, and only Hit sets text, which keeps
// the point as it was typed.
struct Action {
    enum Kind { Hit, Move, Drag, HFlip, VFlip } kind;
    QPointF p;
    int handle = -1;
    QString text;
};

// Returns 2 so that a caller can report and leave main in one statement. Exit code 2 means
// unusable arguments, while 1 means a kind the factory did not build.
int fail(const QString& msg)
{
    std::fprintf(stderr, "shape_probe: %s\n%s", qPrintable(msg), kUsage);
    return 2;
}

bool parsePoint(const QString& s, QPointF& p)
{
    QStringList xy = s.split(QLatin1Char(','));
    if (xy.size() != 2)
        return false;
    bool okx = false, oky = false;
    double x = xy.at(0).toDouble(&okx), y = xy.at(1).toDouble(&oky);
    if (!okx || !oky || !std::isfinite(x) || !std::isfinite(y))
        return false;
    p = QPointF(x, y);
    return true;
}

// The index in the table is the enum value, so the order of names has to follow eUnit: "mm" and
// "3" both give the value 3. u keeps its old value when nothing matches.
bool parseUnit(const QString& s, eUnit& u)
{
    static const char* names[] = {"px", "nm", "um", "mm", "cm", "m", "inch"};
    for (int i = 0; i < 7; ++i) {
        if (s == QLatin1String(names[i]) || s == QString::number(i)) {
            u = static_cast<eUnit>(i);
            return true;
        }
    }
    if (s == QString::fromUtf8("µm")) {
        u = UNIT_UM;
        return true;
    }
    return false;
}

QString num(double v)
{
    // A tiny negative value such as -3e-9 would otherwise print as "-0.0000000" and differ from a
    // true zero. 5e-8 is half of the last printed decimal, so nothing visible is lost.
    if (std::fabs(v) < 5e-8)
        v = 0;
    return QString::number(v, 'f', 7);
}

QString pt(const QPointF& p)
{
    return num(p.x()) + QLatin1Char(',') + num(p.y());
}

QString quoted(QString s)
{
    // Backslashes go first. Done later, this step would double the ones that the next two
    // replacements put in. Escaping the newlines keeps a value of several lines on one output
    // line.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

void out(const QString& key, const QString& value)
{
    std::printf("%s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
}

// The view's resize drag: the rectangle, ellipse and text move one edge or
// corner of their two points; the point, curve and cross lines have none;
// every other kind takes the handle index as the index of the point it sets.
void drag(VxShape& s, int handle, const QPointF& p)
{
    switch (s.m_type) {
    case SHAPE_RECT:
    case SHAPE_ELLIPSE:
    case SHAPE_TEXT: {
        // Both points are copied before any write. With p0 at the top left and p1 at the bottom
        // right, handles 0, 1, 2 are the left side from top left through edge to bottom left, 3
        // and 4 the top and bottom edges, and 5, 6, 7 the right side. Dragging handle 5 of
        // (10,10)-(50,40) to (60,5) gives (10,5)-(60,40).
        QPointF p0 = s.getPt(0), p1 = s.getPt(1);
        switch (handle) {
        case 0: s.setPt(0, p); break;
        case 1: s.setPt(0, QPointF(p.x(), p0.y())); break;
        // A corner between the two points takes one coordinate from each, so both are set. Point 1
        // is read again after the first setPt, so that a change this call made to it would be
        // kept.
        case 2: s.setPt(0, QPointF(p.x(), p0.y())); s.setPt(1, QPointF(s.getPt(1).x(), p.y())); break;
        case 3: s.setPt(0, QPointF(p0.x(), p.y())); break;
        case 4: s.setPt(1, QPointF(p1.x(), p.y())); break;
        case 5: s.setPt(0, QPointF(p0.x(), p.y())); s.setPt(1, QPointF(p.x(), s.getPt(1).y())); break;
        case 6: s.setPt(1, QPointF(p.x(), p1.y())); break;
        case 7: s.setPt(1, p); break;
        // An index outside 0 to 7 leaves the points and the label as they were.
        default: return;
        }
        break;
    }
    case SHAPE_POINT:
    case SHAPE_CURVE:
    case SHAPE_CROSS_HLINE:
    case SHAPE_CROSS_VLINE:
        return;
    default: {
        QPointF old = s.getPt(handle);
        // A drag that ends where the point already lies changes nothing, and the label is not
        // adjusted either.
        if (std::fabs(old.x() - p.x()) <= 1e-12 && std::fabs(old.y() - p.y()) <= 1e-12)
            return;
        s.setPt(handle, p);
        break;
    }
    }
    s.adjustLabel();
}

} // namespace

// All arguments are parsed before the shape exists, so a bad one ends the run without partial
// output. Then come the environment, the shape, its settings, its points, the queued actions and
// the printout. Results go to stdout and messages to stderr.
int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // come first. The offscreen plugin needs no display, and a value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MapLoader ml;
    ml.initFrom(languageFolder(QCoreApplication::applicationDirPath()), QStringLiteral("en"));

    // Qt takes its own options out of this list, so they do not end up as unknown arguments below.
    QStringList args = app.arguments();
    args.removeFirst();

    // -1 stands for "not given" here and in show and barLength, because 0 is a valid value for all
    // three.
    int kind = -1;
    QList<QPointF> pts;
    QList<Action> actions;
    double imgW = 1920, imgH = 1080;
    VxShapeFixedEnv env;
    bool haveUnit = false;
    int show = -1;
    QString text;
    // Separates an empty --text, which is still applied, from none at all.
    bool haveText = false;
    double barLength = -1;

    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the next argument whatever it looks like, even one that begins with "--", and
        // moves the outer loop's index past it. At the end of the list it returns false and leaves
        // v alone.
        auto next = [&](QString& v) {
            if (i + 1 >= args.size())
                return false;
            v = args.at(++i);
            return true;
        };
        // Values that follow a flag up to the next flag.
        auto many = [&]() {
            QStringList vals;
            // Only a double dash ends the list, so a point with a negative x such as -5,3 is still
            // taken as a value.
            while (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                vals << args.at(++i);
            return vals;
        };
        QString v;
        if (a == QLatin1String("--kind")) {
            bool ok = false;
            // The comma operator stores the number first and then tests ok, so the range is
            // checked only for text that really was an integer.
            if (!next(v) || (kind = v.toInt(&ok), !ok) || kind < 0 || kind > 26)
                return fail(QStringLiteral("--kind needs a kind from 0 to 26"));
        } else if (a == QLatin1String("--pts")) {
            // Points from repeated --pts flags add up in order, and a flag without values adds
            // none.
            const QStringList vals = many();
            for (const QString& s : vals) {
                QPointF p;
                if (!parsePoint(s, p))
                    return fail(QStringLiteral("bad point '%1'").arg(s));
                pts << p;
            }
        } else if (a == QLatin1String("--img")) {
            QStringList wh;
            if (next(v))
                wh = v.split(QLatin1Char('x'));
            bool okw = false, okh = false;
            if (wh.size() == 2) {
                imgW = wh.at(0).toDouble(&okw);
                imgH = wh.at(1).toDouble(&okh);
            }
            // A missing value or a wrong number of parts leaves both flags false, so this one test
            // covers those cases too.
            if (!okw || !okh || imgW <= 0 || imgH <= 0)
                return fail(QStringLiteral("--img needs WxH with positive sizes"));
        } else if (a == QLatin1String("--res")) {
            bool ok = false;
            if (!next(v) || (env.m_resolution = v.toDouble(&ok), !ok) || !std::isfinite(env.m_resolution))
                return fail(QStringLiteral("--res needs pixels per metre"));
        } else if (a == QLatin1String("--unit")) {
            if (!next(v) || !parseUnit(v, env.m_unit))
                return fail(QStringLiteral("--unit needs px, nm, um, mm, cm, m, inch or 0..6"));
            haveUnit = true;
        } else if (a == QLatin1String("--scale")) {
            bool ok = false;
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // zooms.
            if (!next(v) || (env.m_scale = v.toDouble(&ok), !ok) || !(env.m_scale > 0))
                return fail(QStringLiteral("--scale needs a positive zoom"));
            env.m_hasView = true;
        } else if (a == QLatin1String("--hit")) {
            const QStringList vals = many();
            if (vals.isEmpty())
                return fail(QStringLiteral("--hit needs x,y"));
            for (const QString& s : vals) {
                Action act{Action::Hit, QPointF(), -1, s};
                if (!parsePoint(s, act.p))
                    return fail(QStringLiteral("bad point '%1'").arg(s));
                actions << act;
            }
        } else if (a == QLatin1String("--move")) {
            Action act{Action::Move, QPointF(), -1, QString()};
            if (!next(v) || !parsePoint(v, act.p))
                return fail(QStringLiteral("--move needs dx,dy"));
            actions << act;
        } else if (a == QLatin1String("--drag")) {
            Action act{Action::Drag, QPointF(), -1, QString()};
            bool ok = false;
            int colon = -1;
            // The colon must have something before it. "3:100,50" finds it at index 1 and gives
            // handle 3 and the point 100,50. ok stays false without a value or a colon, and the
            // point is then not parsed.
            if (next(v) && (colon = v.indexOf(QLatin1Char(':'))) > 0)
                act.handle = v.left(colon).toInt(&ok);
            if (!ok || !parsePoint(v.mid(colon + 1), act.p))
                return fail(QStringLiteral("--drag needs HANDLE:x,y"));
            actions << act;
        } else if (a == QLatin1String("--show")) {
            bool ok = false;
            // Base 0 reads the prefix: "0x1F" is 31, "31" is 31 too, and a leading zero means
            // octal, so "010" is 8.
            if (!next(v) || (show = v.toInt(&ok, 0), !ok) || show < 0)
                return fail(QStringLiteral("--show needs a label mask"));
        } else if (a == QLatin1String("--text")) {
            if (!next(v))
                return fail(QStringLiteral("--text needs a text"));
            text = v;
            haveText = true;
        } else if (a == QLatin1String("--length")) {
            bool ok = false;
            if (!next(v) || (barLength = v.toDouble(&ok), !ok) || !std::isfinite(barLength) || barLength < 0)
                return fail(QStringLiteral("--length needs a length of 0 or more"));
        } else if (a == QLatin1String("--hflip")) {
            actions << Action{Action::HFlip, QPointF(), -1, QString()};
        } else if (a == QLatin1String("--vflip")) {
            actions << Action{Action::VFlip, QPointF(), -1, QString()};
        } else {
            return fail(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (kind < 0)
        return fail(QStringLiteral("--kind is required"));
    // Only a warning; the run goes on and still prints every value.
    if (haveUnit && !(env.m_resolution > 0))
        std::fprintf(stderr, "shape_probe: --unit without --res: the view stays uncalibrated (px)\n");

    // Declared after env and before the shape. C++ destroys them in reverse, so the shape goes
    // first, then the scope, then the environment it points to.
    VxShapeEnvScope scope(&env);
    // These are static members shared by all shapes, so they are set before the factory creates
    // one.
    VxShape::m_fW = imgW;
    VxShape::m_fH = imgH;
    VxShape::m_offset = QPointF();

    std::unique_ptr<VxShape> shape(VxShapeFactory::createShape(static_cast<eShapeType>(kind)));
    if (!shape) {
        std::fprintf(stderr, "shape_probe: kind %d is not available\n", kind);
        return 1;
    }
    // The mask, text and bar length are set before the points, so the adjustLabel calls below
    // already run with them.
    if (show >= 0)
        shape->m_labelShow = show;
    if (haveText)
        shape->setText(text);
    if (barLength >= 0) {
        // The cast asks the object itself whether it is a scale bar. For other kinds --length is a
        // usage error with exit code 2.
        auto* bar = dynamic_cast<VxScaleBar*>(shape.get());
        if (!bar) {
            std::fprintf(stderr, "shape_probe: --length is for a scale bar (kind 23)\n");
            return 2;
        }
        bar->setLength(barLength);
    }
    // As while drawing: each point appended in order, the label kept inside.
    for (int i = 0; i < pts.size(); ++i) {
        shape->setPt(i, pts.at(i));
        shape->adjustLabel();
    }

    QStringList hits;
    // Actions run in command-line order on the same shape, so each works on what the earlier ones
    // left. A hit before a move and the same hit after it can give different answers.
    for (const Action& act : qAsConst(actions)) {
        switch (act.kind) {
        case Action::Hit:
            // Tested now but kept for later, so that the hit lines come together at the end of the
            // output.
            hits << QStringLiteral("hit(%1)=%2").arg(act.text).arg(shape->isMoved(act.p) ? 1 : 0);
            break;
        case Action::Move:
            // The backup is taken anew before each move or drag, from the points as they stand at
            // that moment.
            shape->backupPts();
            shape->moveDiff(act.p);
            shape->m_regionDirty = true;
            break;
        case Action::Drag:
            shape->backupPts();
            drag(*shape, act.handle, act.p);
            shape->m_regionDirty = true;
            break;
        case Action::HFlip:
            shape->hFlip();
            break;
        case Action::VFlip:
            shape->vFlip();
            break;
        }
    }

    QStringList ptList;
    for (const QPointF& p : qAsConst(shape->m_pts))
        ptList << pt(p);
    QStringList handleList;
    const QList<QRectF> handles = shape->getResizeRects();
    for (const QRectF& r : handles)
        handleList << pt(r.center());

    // These keys are printed for every kind in a fixed order, so two runs can be compared line by
    // line. Only the text line, the labels and the hits vary in number.
    out(QStringLiteral("kind"), QString::number(kind));
    out(QStringLiteral("pts"), ptList.join(QLatin1Char(' ')));
    out(QStringLiteral("length"), num(shape->getLength()));
    out(QStringLiteral("length2"), num(shape->getLength2()));
    out(QStringLiteral("width"), num(shape->getWidth()));
    out(QStringLiteral("perimeter"), num(shape->getPerimeter()));
    out(QStringLiteral("area"), num(shape->getArea()));
    out(QStringLiteral("angle"), num(shape->getAngle()));
    out(QStringLiteral("diameter"), num(shape->getDiameter()));
    out(QStringLiteral("diameter2"), num(shape->getDiameter2()));
    out(QStringLiteral("distance"), num(shape->getDistance()));
    out(QStringLiteral("center"), pt(shape->getCenterPt()));
    out(QStringLiteral("root"), pt(shape->getLabelRoot()));
    out(QStringLiteral("handles"), handleList.join(QLatin1Char(' ')));
    const QRectF box = shape->getDrawRect();
    out(QStringLiteral("draw"), pt(box.topLeft()) + QLatin1Char(' ') + num(box.width()) + QLatin1Char('x')
                                    + num(box.height()));
    QStringList distList, externList;
    for (const QPointF& p : qAsConst(shape->m_distPts))
        distList << pt(p);
    for (const QPointF& p : qAsConst(shape->m_externPts))
        externList << pt(p);
    out(QStringLiteral("dist"), distList.join(QLatin1Char(' ')));
    out(QStringLiteral("extern"), externList.join(QLatin1Char(' ')));
    if (kind == SHAPE_TEXT)
        out(QStringLiteral("text"), quoted(shape->getText()));
    const QStringList labels = shape->labelLines();
    for (int i = 0; i < labels.size(); ++i)
        out(QStringLiteral("label%1").arg(i), quoted(labels.at(i)));
    for (const QString& h : qAsConst(hits))
        std::printf("%s\n", h.toUtf8().constData());
    return 0;
}
