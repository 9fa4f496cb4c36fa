// view_probe FILE... [--live FILE] [--zoom INDEX] [--scroll X Y] [--draw] [--save PATH]
//            [--calibrate] [--settings PAGE]
// Opens each image file into a tab of the main window (--live: as the live
// view, with both ROI rectangles and a watermark), then zooms and scrolls
// the current view (bar values), draws one shape of every kind on it with
// mouse events (--draw) and saves it when asked. --calibrate opens the
// calibration dialog over the current view with a length typed in;
// --settings opens the settings dialog on page PAGE (0..4).
#include "common/vxdialogprovider.h"
#include "app/vxsetdlg.h"
#include "measure/texteditdialog.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxscalebardlg.h"
#include "tools/common/probeapp.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTextEdit>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

// One shape of every kind drawn with mouse events through the tool bar's
// tools, each in a cell of a 5 x 5 grid over the picture.
class ProbeDialogs : public VxDialogProvider
{
public:
    // Answers a dialog without showing it: the wanted field is filled in and Accepted returned at
    // once, so the synthetic mouse events never stall in a modal loop. A dialog of another kind
    // goes to the base class.
    int exec(QDialog& dialog) override
    {
        if (auto* text = qobject_cast<TextEditDialog*>(&dialog)) {
            text->textEdit()->setPlainText(QStringLiteral("Orvalis"));
            return QDialog::Accepted;
        }
        if (auto* bar = qobject_cast<VxScaleBarDlg*>(&dialog)) {
            bar->m_pLengthEdit->setText(QStringLiteral("100"));
            return QDialog::Accepted;
        }
        return VxDialogProvider::exec(dialog);
    }
};

// One shape's recipe: the tool to pick, the way the mouse is worked, and the points in order.
// Points are fractions of a cell, so the same recipe fits a picture of any size.
struct DrawScript {
    eActType act;
    enum { Clicks, Polygon, Drag } how;
    std::vector<QPointF> pts; // fractions of the cell
};

// The order of the entries decides where shapes land: entry i goes to column i % 5, row i / 5. The
// 23 entries fill cells 0 to 22, the text being in column 2 of row 4. More than 25 entries would
// run past the bottom of the picture.
const std::vector<DrawScript>& drawScripts()
{
    static const std::vector<DrawScript> s = {
        {ACT_RECT, DrawScript::Clicks, {{0.15, 0.2}, {0.85, 0.75}}},
        {ACT_ELLIPSE, DrawScript::Clicks, {{0.15, 0.2}, {0.85, 0.75}}},
        {ACT_POLYGON, DrawScript::Polygon, {{0.2, 0.2}, {0.8, 0.3}, {0.7, 0.8}, {0.3, 0.7}}},
        {ACT_HLINE, DrawScript::Clicks, {{0.15, 0.5}, {0.85, 0.5}}},
        {ACT_VLINE, DrawScript::Clicks, {{0.5, 0.15}, {0.5, 0.85}}},
        {ACT_ARBLINE, DrawScript::Clicks, {{0.15, 0.8}, {0.85, 0.2}}},
        {ACT_ARROW, DrawScript::Clicks, {{0.15, 0.6}, {0.85, 0.3}}},
        {ACT_POINT, DrawScript::Clicks, {{0.5, 0.5}}},
        {ACT_ANGLE, DrawScript::Clicks, {{0.15, 0.8}, {0.5, 0.2}, {0.85, 0.8}}},
        {ACT_4PT_ANGLE, DrawScript::Clicks, {{0.1, 0.2}, {0.6, 0.35}, {0.15, 0.85}, {0.7, 0.6}}},
        {ACT_PARALLEL, DrawScript::Clicks, {{0.15, 0.3}, {0.85, 0.3}, {0.3, 0.7}, {0.7, 0.7}}},
        {ACT_TWO_PARALLELS, DrawScript::Clicks,
         {{0.1, 0.2}, {0.9, 0.2}, {0.2, 0.4}, {0.8, 0.4}, {0.1, 0.6}, {0.9, 0.65}, {0.2, 0.8}, {0.8, 0.85}}},
        {ACT_VERTICAL, DrawScript::Clicks, {{0.15, 0.3}, {0.85, 0.3}, {0.5, 0.8}}},
        {ACT_4PT_VERTICAL, DrawScript::Clicks, {{0.15, 0.3}, {0.85, 0.3}, {0.3, 0.6}, {0.6, 0.85}}},
        {ACT_CIRCLE, DrawScript::Clicks, {{0.5, 0.5}, {0.8, 0.5}}},
        {ACT_2PT_CIRCLE, DrawScript::Clicks, {{0.2, 0.5}, {0.8, 0.5}}},
        {ACT_3PT_CIRCLE, DrawScript::Clicks, {{0.2, 0.5}, {0.5, 0.2}, {0.8, 0.5}}},
        {ACT_CURVE, DrawScript::Drag,
         {{0.1, 0.5}, {0.25, 0.3}, {0.4, 0.5}, {0.55, 0.7}, {0.7, 0.5}, {0.85, 0.3}}},
        {ACT_ANNULUS, DrawScript::Clicks, {{0.5, 0.5}, {0.65, 0.5}, {0.85, 0.5}}},
        {ACT_TWO_CIRCLES, DrawScript::Clicks, {{0.3, 0.5}, {0.45, 0.5}, {0.7, 0.5}, {0.85, 0.5}}},
        {ACT_3PT_TWO_CIRCLES, DrawScript::Clicks,
         {{0.1, 0.5}, {0.25, 0.3}, {0.4, 0.5}, {0.6, 0.5}, {0.75, 0.3}, {0.9, 0.5}}},
        {ACT_ARC, DrawScript::Clicks, {{0.15, 0.75}, {0.5, 0.25}, {0.85, 0.75}}},
        {ACT_TEXT, DrawScript::Clicks, {{0.1, 0.3}, {0.9, 0.7}}},
    };
    return s;
}

// Delivers one mouse event synchronously, so its handler has finished when this returns. button is
// the one that changed and held the state after the event: a press lists its button in held, a
// release does not, and a move has NoButton as its button.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void drawEveryKind(MainWindow& w)
{
    // The cast gives null for no current view and for a view of another class; nothing is drawn
    // then.
    auto* view = qobject_cast<VxImageView*>(w.m_pCurView);
    if (!view)
        return;
    VxPresentWidget* s = view->m_pWidget;
    const QSize size = s->m_frameSize;
    // Divided as doubles so that no remainder is lost: a picture 1024 pixels wide gets cells of
    // 204.8.
    const double cw = size.width() / 5.0, ch = size.height() / 5.0;
    // Maps an image point to a widget pixel: the image point m_center + m_offset sits in the
    // middle of the widget, and distances from it grow by the scale. With a widget 801 wide, the
    // middle at image x 500 and a scale of 0.5, image x 700 lands on 400 + 200 * 0.5 = 500.
    auto toWidget = [&](QPointF const& img) {
        const QPointF c((s->width() - 1) / 2, (s->height() - 1) / 2);
        return (c + (img - QPointF(s->m_center + s->m_offset)) * s->m_fScale).toPoint();
    };
    int cell = 0;
    for (DrawScript const& d : drawScripts()) {
        // Integer division gives the row: cell 7 starts at column 2, row 1.
        const QPointF origin((cell % 5) * cw, (cell / 5) * ch);
        ++cell;
        // The tool is picked anew for every entry, before its first mouse event.
        w.onShapeClicked(d.act);
        std::vector<QPoint> pts;
        for (QPointF const& f : d.pts)
            pts.push_back(toWidget(origin + QPointF(f.x() * cw, f.y() * ch)));
        // A drag is one press, a move to each further point with the left button held, and a
        // release at the last one: six points make one press, five moves and one release. The
        // click loop below must not run for it as well.
        if (d.how == DrawScript::Drag) {
            sendMouse(s, QEvent::MouseButtonPress, pts.front(), Qt::LeftButton, Qt::LeftButton);
            for (size_t i = 1; i < pts.size(); ++i)
                sendMouse(s, QEvent::MouseMove, pts[i], Qt::NoButton, Qt::LeftButton);
            sendMouse(s, QEvent::MouseButtonRelease, pts.back(), Qt::LeftButton, Qt::NoButton);
            continue;
        }
        for (QPoint const& p : pts) {
            // A move without buttons comes before each press, as from a real mouse, so the widget
            // has seen the pointer at that place before the click.
            sendMouse(s, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
            sendMouse(s, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
            sendMouse(s, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        }
        // The polygon gets a right click after its corners, one widget pixel right of and below
        // the last of them.
        if (d.how == DrawScript::Polygon) {
            const QPoint last = pts.back() + QPoint(1, 1);
            sendMouse(s, QEvent::MouseMove, last, Qt::NoButton, Qt::NoButton);
            sendMouse(s, QEvent::MouseButtonPress, last, Qt::RightButton, Qt::RightButton);
            sendMouse(s, QEvent::MouseButtonRelease, last, Qt::RightButton, Qt::NoButton);
        }
    }
    // The scale bar comes from its dialog, in the last cell.
    w.onScaleBarClicked();
    // Goes back to the selection tool, so that a later click in the window is not taken by the
    // last drawing tool.
    w.onShapeClicked(ACT_SELECT);
    // The count is read from the view's manager and not from the scripts, so a recipe that left no
    // shape lowers it. Shapes present before the drawing are counted too.
    std::printf("drew %d shapes\n", int(view->getMManager()->m_shapes.size()));
    std::fflush(stdout);
}

} // namespace

// Files and the live view are opened while the arguments are read; the other options are only
// noted, and carried out later by a timer callback inside the event loop, in a fixed order
// whatever their order on the command line.
int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "view_probe");
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;

    // -1 means not asked for, since 0 is a valid index.
    int zoom = -1;
    int sx = 0, sy = 0;
    bool scroll = false;
    QString savePath;
    bool draw = false;
    bool calibrate = false;
    int settingsPage = -1;
    // Must outlive the timer callback, which hands out its address. It does, as main stays in
    // app.exec() meanwhile.
    ProbeDialogs dialogs;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // An option with values is taken only if they follow, which keeps ++i inside the list.
        // toInt() gives 0 for text that is no number.
        if (args[i] == QLatin1String("--zoom") && i + 1 < args.size()) {
            zoom = args[++i].toInt();
        } else if (args[i] == QLatin1String("--scroll") && i + 2 < args.size()) {
            sx = args[++i].toInt();
            sy = args[++i].toInt();
            scroll = true;
        } else if (args[i] == QLatin1String("--live") && i + 1 < args.size()) {
            const QImage frame = QImage(args[++i]).convertToFormat(QImage::Format_RGB888);
            VxVideoView* live = w.createVideoView();
            // The tab is given the frame's size before the frame itself is presented.
            w.addViewTab(live, QStringLiteral("Live"), frame.width(), frame.height(), 0, true);
            live->present(frame);
            const int fw = frame.width(), fh = frame.height();
            // Both rectangles scale with the frame and are built from two corners. In an 800 x 600
            // frame, white balance runs from (100, 100) to (400, 300) and auto exposure from (440,
            // 200) to (700, 500).
            live->setAuxRect(AUX_WB, QRect(QPoint(fw / 8, fh / 6), QPoint(fw / 2, fh / 2)));
            live->setAuxRect(AUX_AE, QRect(QPoint(fw / 2 + 40, fh / 3), QPoint(fw - fw / 8, fh - fh / 6)));
            // A VxAuxRect starts out hidden, so setting its place alone would not show it.
            live->hideAuxRect(AUX_WB, false);
            live->hideAuxRect(AUX_AE, false);
            live->setWatermark(QStringLiteral("Orvalis"));
        } else if (args[i] == QLatin1String("--calibrate")) {
            calibrate = true;
        } else if (args[i] == QLatin1String("--settings") && i + 1 < args.size()) {
            settingsPage = args[++i].toInt();
        } else if (args[i] == QLatin1String("--draw")) {
            draw = true;
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            savePath = args[++i];
        } else {
            w.onShowImage(QFileInfo(args[i]));
        }
    }
    // After the first layout, so that the views know their size.
    QTimer::singleShot(300, [&] {
        // Files are read off the window's thread: shown first.
        while (w.m_bOpeningImage || !w.m_openQueue.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Fitting comes before the zoom option, which it would otherwise override.
        if (w.m_pCurView && !w.m_pCurView->m_bFitted)
            w.m_pCurView->fitWindow();
        if (zoom >= 0)
            w.m_pZoomBox->setCurrentIndex(zoom);
        // Scrolled after zooming, because a scroll bar clamps a value to the range it has at that
        // moment.
        if (scroll && w.m_pCurView) {
            w.m_pCurView->m_pHScrollBar->setValue(sx);
            w.m_pCurView->m_pVScrollBar->setValue(sy);
        }
        if (draw) {
            // Installed around the drawing only, so that the calibration and settings dialogs
            // opened below are not answered by it.
            setDialogProvider(&dialogs);
            drawEveryKind(w);
            setDialogProvider(nullptr);
        }
        if (calibrate) {
            w.onCalibrationClicked();
            // Typed after the view has reported the line's length.
            QTimer::singleShot(300, [&w] {
                // The dialog is looked up when the timer fires and not captured earlier, so one
                // that has gone by then is skipped.
                if (VxCalibrationDlg* dlg = w.m_pCalibrationDlg) {
                    dlg->m_pUnitBox->setCurrentIndex(1);
                    dlg->m_pActualEdit->setText(QStringLiteral("100"));
                    dlg->m_pMagnifyBox->setEditText(QStringLiteral("10X"));
                }
            });
        }
        // The test also drops the -1 of an option not given. The page's button is clicked before
        // onSetting(), so the page is already chosen by then.
        if (settingsPage >= 0 && settingsPage < 5) {
            w.setDlg()->m_pButtonGroup->button(settingsPage)->click();
            w.onSetting();
        }
        if (!savePath.isEmpty() && w.m_pCurView) {
            // Connected before the save starts, so that an end signalled during the call is not
            // missed. The path is captured by value because the signal may come after this
            // callback has returned.
            QObject::connect(w.m_pCurView, &VxView::saveEnded, [savePath](bool ok, QString const&) {
                std::printf("save %s: %s\n", qPrintable(savePath), ok ? "ok" : "failed");
                std::fflush(stdout);
            });
            // A false return is reported right here; the result of a save that did start comes
            // through the signal. Saving follows the drawing, so the new shapes are already in the
            // view.
            if (!w.m_pCurView->saveWithFilePath(savePath, w.m_bWithLayer)) {
                std::printf("save %s: failed\n", qPrintable(savePath));
                std::fflush(stdout);
            }
        }
    });
    // Keeps main's locals alive for the timer callback, which holds them by reference.
    return app.exec();
}
