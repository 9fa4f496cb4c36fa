// Capture results in the main window: camera errors and warnings as message
// boxes, the time-lapse dialog and a time-lapse series written to files by
// its rules, the CSV export, and the exact exposure-time entry.
#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "common/vxsavepanel.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/shapes/vxline.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxautocapturedlg.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxpanel.h"
#include "panels/vxtriggeroptiondlg.h"
#include "panels/vxtriggerpanel.h"
#include "app/vxsetdlg.h"
#include "app/vxstatusbaritem.h"
#include "camera/vxcamera.h"
#include "camera/vxcapturewriter.h"
#include "views/vxview.h"
#include "views/vxwidget.h"
#include "panels/vxexptimeeditdialog.h"
#include "tests/support/fakectrlhost.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/openimage.h"
#include "tests/support/filetypes.h"
#include "tests/support/heldsaves.h"
#include "tests/support/smallframes.h"
#include "tests/support/tabclose.h"
#include "tests/support/videoprobe.h"
#include "tests/support/waituntil.h"
#include "tests/test_filesizelimit.h"
#include "tests/test_sim_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTabBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cerrno>
#include <memory>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

using simtest::camHook;
using ResetFn = int (*)();

class CaptureResults : public ::testing::Test
{
protected:
    // Small frames unless the case looks at the files' sizes or the lengths
    // in a snapshot.
    virtual bool fullSize() const { return false; }
    void SetUp() override
    {
        initIcons();
        g_lib = &simtest::lib();
        if (!fullSize())
            smallSimFrames();
        ASSERT_EQ(camHook<ResetFn>("VexacamSim_Reset")(), 0);
        ml.reset(new MapLoader);
        w.reset(new MainWindow);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        w->show();
    }
    void TearDown() override
    {
        fake.boxAnswers.clear();
        fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        if (w)
            w->m_pTabWidget->closeAll(-1);
        w.reset();
        ml.reset();
        g_lib = nullptr;
    }
    // Opens the first USB camera whose name holds the word, with stored
    // preview and snap resolutions where given.
    VxCamera* open(const char* word, int previewRes = -1, int snapRes = -1)
    {
        VxCtrlPanel* col = w->m_pCtrlPanel;
        const QList<VXCamList> list = col->m_pCamListPanel->getCamList();
        for (const VXCamList& e : list)
            if (e.type == 1 && e.name.contains(QLatin1String(word))) {
                if (previewRes >= 0)
                    cfgWrite(e.name.toUtf8().constData(), "PreviewResolution", previewRes);
                if (snapRes >= 0)
                    cfgWrite(e.name.toUtf8().constData(), "SnapResolution", snapRes);
                col->onCamClicked(e);
                break;
            }
        return col->m_pCamera;
    }
    // The camera opened with its first frame in; null when either failed.
    VxCamera* streaming(const char* word)
    {
        VxCamera* cam = open(word);
        if (cam && !waitUntil([&] { return cam->m_bmi.biWidth > 0; }, kWaitMs))
            return nullptr;
        return cam;
    }
    // A snapshot tab, made current at 100 %.
    VxImageView* snap(VxCamera* cam)
    {
        const int before = w->m_pTabWidget->count();
        cam->onCaptureImageClicked(false);
        if (!waitUntil([&] { return w->m_pTabWidget->count() == before + 1; }, kWaitMs))
            return nullptr;
        auto* view = qobject_cast<VxImageView*>(w->m_pTabWidget->widget(before));
        if (view) {
            w->m_pTabWidget->setCurrentWidget(view);
            view->updateScale(100);
        }
        return view;
    }
    // Rules for time-lapse files of one type in a folder, named by a counter.
    SSParam rules(const QString& folder, int type) const
    {
        SSParam p = w->m_saveParam;
        p.imageDir = folder;
        p.imageSubPath = 0;
        p.imagePrefix = QStringLiteral("tl");
        p.imageRule = 4;
        p.imageType = type;
        return p;
    }
    // Answers the time-lapse dialog with every-frame or an interval, and a count.
    void answerTimeLapse(int interval, int count)
    {
        fake.dialogAnswers << [interval, count](QDialog& d) {
            auto& dlg = static_cast<VxAutoCaptureDlg&>(d);
            if (interval > 0) {
                dlg.m_pRbInterval->setChecked(true);
                dlg.m_pSbInterval->setValue(interval);
            } else {
                dlg.m_pRbEveryFrame->setChecked(true);
            }
            dlg.m_pCkCount->setChecked(count > 0);
            if (count > 0)
                dlg.m_pSbCount->setValue(count);
            return int(QDialog::Accepted);
        };
    }

    // The Mono camera streaming in trigger mode, a sequence of count
    // triggered frames saved; trigger is its panel.
    void triggerSaving(int count, VxTriggerPanel** trigger)
    {
        *trigger = nullptr;
        VxCamera* cam = streaming("Mono");
        ASSERT_NE(cam, nullptr) << "no camera streaming";
        auto* panel = qobject_cast<VxTriggerPanel*>(w->m_pCtrlPanel->m_pCapturePanel);
        ASSERT_NE(panel, nullptr);
        w->m_iTriggerShowMode = TSM_SAVE;
        panel->m_pRbTrigger->click();
        ASSERT_EQ(static_cast<VxUCamera*>(cam)->m_triggerMode, 1);
        panel->m_pSbCount->setValue(count);
        *trigger = panel;
    }

    // Through the live tab's close button, as the user closes a camera.
    void closeLiveTab() { clickTabClose(w->m_pTabWidget, w->m_pTabWidget->indexOf(w->videoView())); }
    // Recordings go to the test's folder, named by a counter.
    void recordToDir()
    {
        SSParam p = rules(dir.path(), 0);
        p.videoDir = dir.path();
        p.videoSubPath = 0;
        p.videoRule = 4;
        w->setDlg()->m_pSavePanel->setParams(p);
    }

    FakeDialogs fake;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
    QTemporaryDir dir;
};

class CaptureResultsAtFullSize : public CaptureResults
{
protected:
    bool fullSize() const override { return true; }
};

TEST_F(CaptureResults, EveryErrorAndWarningReachesTheUserAsItsMessage)
{
    const struct { int error; const char* key; } errors[] = {
        {ERR_OPEN, "ids_previewfail"},     {ERR_PREVIEW_RESTART, "ids_previewfail"},
        {ERR_REMOVED, "ids_surpriseremoval"}, {ERR_USB, "ids_previewfail"},
        {ERR_SNAP, "ids_captureerror"},    {ERR_RECORD_START, "ids_recordfail1"},
        {ERR_RECORD_STOP, "ids_recordfail1"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.key);
        const int before = fake.boxes.size();
        emit w->m_pCtrlPanel->errorOccured(eErrors(e.error));
        ASSERT_EQ(fake.boxes.size(), before + 1);
        EXPECT_EQ(fake.boxes.last().text, g_ml->value(e.key));
        EXPECT_EQ(fake.boxes.last().buttons, unsigned(MSGBOX_OK));
    }
    const int before = fake.boxes.size();
    w->handleError(eErrors(7));
    w->handleError(eErrors(-1));
    EXPECT_EQ(fake.boxes.size(), before) << "values outside the table show nothing";

    emit w->m_pCtrlPanel->warnOccured(eWarnings(1));
    EXPECT_EQ(fake.boxes.last().text, QStringLiteral("Failed to make path"));
    w->handleWarning(eWarnings(0));
    EXPECT_FALSE(fake.boxes.last().text.contains(QLatin1Char('%'))) << fake.boxes.last().text.toStdString();
}

// A language table without the texts (empty, or a file that could not be
// read) still shows every error, in English.
TEST_F(CaptureResults, ErrorsShowInEnglishWhenTheTextIsMissing)
{
    g_ml->m_mapText.clear();
    const struct { int error; const char* text; } errors[] = {
        {ERR_OPEN, "Failed to start the camera preview."},
        {ERR_REMOVED, "The camera has been disconnected."},
        {ERR_SNAP, "Failed to capture an image."},
        {ERR_RECORD_STOP, "Recording failed."},
    };
    for (const auto& e : errors) {
        const int before = fake.boxes.size();
        emit w->m_pCtrlPanel->errorOccured(eErrors(e.error));
        ASSERT_EQ(fake.boxes.size(), before + 1) << e.text;
        EXPECT_EQ(fake.boxes.last().text, QString::fromLatin1(e.text));
    }
    const int before = fake.boxes.size();
    w->handleWarning(eWarnings(0));
    ASSERT_EQ(fake.boxes.size(), before + 1);
    EXPECT_TRUE(fake.boxes.last().text.startsWith(QStringLiteral("The time is out of range.")));
}

TEST_F(CaptureResults, TimeLapseDialogFieldsAndWhatTheMainWindowReads)
{
    VxAutoCaptureDlg& dlg = *w->autoCaptureDlg();
    EXPECT_TRUE(dlg.m_pRbInterval->isChecked());
    EXPECT_TRUE(dlg.m_pSbInterval->isEnabled());
    EXPECT_TRUE(dlg.m_pSbCount->isEnabled());
    EXPECT_EQ(w->getCaptureTime(), 5.0);
    EXPECT_EQ(w->getCaptureNum(), 10);
    EXPECT_EQ(w->getCaptureTotalTime(), -1);
    EXPECT_EQ(w->getCaptureCompTime(), -1);

    dlg.m_pRbEveryFrame->setChecked(true);
    EXPECT_FALSE(dlg.m_pSbInterval->isEnabled());
    EXPECT_EQ(w->getCaptureTime(), 0.0);
    dlg.m_pRbInterval->setChecked(true);
    EXPECT_EQ(w->getCaptureTime(), 5.0) << "the field keeps its value";
    dlg.m_pCkCount->setChecked(false);
    EXPECT_EQ(w->getCaptureNum(), 0);

    const struct { QSpinBox* box; int low, high; } ranges[] = {
        {dlg.m_pSbInterval, 1, 3600}, {dlg.m_pSbCount, 1, 9999}};
    for (const auto& r : ranges) {
        r.box->setValue(r.low - 1);
        EXPECT_EQ(r.box->value(), r.low);
        r.box->setValue(r.high + 1);
        EXPECT_EQ(r.box->value(), r.high);
    }
}

TEST_F(CaptureResults, CancelledTimeLapseChangesNothing)
{
    const SSParam before = w->m_saveParam;
    fake.dialogAnswers << [](QDialog& d) {
        static_cast<VxAutoCaptureDlg&>(d).m_pSavePanel->m_pPrefixEdit->setText(QStringLiteral("changed"));
        return int(QDialog::Rejected);
    };
    w->onAutoCap();
    EXPECT_EQ(fake.dialogs, QStringList{QStringLiteral("VxAutoCaptureDlg")});
    EXPECT_EQ(w->m_saveParam.imagePrefix, before.imagePrefix);
    EXPECT_NE(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostoptimelapse"));
}

// A network camera's new preview size: the camera waits before it is
// opened again while the window goes on; its controls are off until it
// streams at the new size, also across a visit to another tab; a close
// during the wait calls the reopen off.
TEST_F(CaptureResults, NetworkCameraPreviewSizeChangeLeavesTheWindowWorking)
{
    VxCtrlPanel* col = w->m_pCtrlPanel;
    // Network cameras are listed from the first enumeration after the start.
    col->enumCamList(false);
    const auto openNet = [&] {
        for (const VXCamList& e : col->m_pCamListPanel->getCamList())
            if (e.type == 2) {
                col->onCamClicked(e);
                break;
            }
        return qobject_cast<VxNCamera*>(col->m_pCamera);
    };
    VxNCamera* cam = openNet();
    ASSERT_NE(cam, nullptr) << "no network camera";
    WAIT_TRUE(cam->m_bmi.biWidth > 0, kWaitMs);
    QComboBox* sizes = col->m_pCapturePanel->m_pPreviewResBox;
    ASSERT_GE(sizes->count(), 2);
    ASSERT_EQ(sizes->currentIndex(), 0);
    const QSize next = cam->m_resList.at(1);
    const auto controlsOn = [&] {
        return sizes->isEnabled() && col->m_pCapturePanel->m_pRecordBtn->isEnabled() &&
               col->m_pExpPanel->m_pGroupBox->isEnabled();
    };
    ASSERT_TRUE(controlsOn());

    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_Down);
    // The click is back before the camera is: the wait is not the window's.
    ASSERT_TRUE(cam->isRestarting());
    EXPECT_FALSE(sizes->isEnabled());
    EXPECT_FALSE(col->m_pCapturePanel->m_pRecordBtn->isEnabled());
    EXPECT_FALSE(col->m_pExpPanel->m_pGroupBox->isEnabled());
    bool ticked = false;
    QTimer::singleShot(0, w.get(), [&] { ticked = true; });
    WAIT_TRUE(ticked, kWaitMs);
    EXPECT_TRUE(cam->isRestarting()) << "the window's events ran during the wait";
    // Another tab and back: still off.
    VxImageView* still = w->createImageView(false);
    w->addViewTab(still, QStringLiteral("still.png"), 64, 48, 0, true);
    w->m_pTabWidget->setCurrentIndex(0);
    ASSERT_EQ(w->m_pCurView, col->liveView());
    EXPECT_FALSE(controlsOn());

    WAIT_TRUE(!cam->isRestarting(), kWaitMs);
    EXPECT_TRUE(controlsOn());
    WAIT_TRUE(cam->m_bmi.biWidth == next.width() && cam->m_totalFrames > 2, kWaitMs);
    EXPECT_EQ(sizes->currentIndex(), 1);

    // Closed during the wait: nothing comes back, and the camera opens again.
    QTest::keyClick(sizes, Qt::Key_Up);
    ASSERT_TRUE(cam->isRestarting());
    col->closeDevice();
    ASSERT_EQ(col->m_pCamera, nullptr);
    cam = openNet();
    ASSERT_NE(cam, nullptr);
    WAIT_TRUE(cam->m_bmi.biWidth > 0 && cam->m_totalFrames > 2, kWaitMs);
    EXPECT_FALSE(cam->isRestarting());
}

// The camera unplugged while the time-lapse dialog is open: OK starts no
// series, and the tool bar does not show one running.
TEST_F(CaptureResults, TimeLapseAcceptedAfterTheCameraWentShowsNoSeries)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    w->m_saveParam = rules(dir.path(), 0);
    const QByteArray id(w->m_pCtrlPanel->m_curUsbDev.id);
    bool gone = false;
    fake.dialogAnswers << [&](QDialog&) {
        using UnplugFn = int (*)(const char*);
        if (camHook<UnplugFn>("VexacamSim_Unplug")(id.constData()) == 0)
            gone = waitUntil([&] { return w->m_pCtrlPanel->m_pCamera == nullptr; }, kWaitMs);
        return int(QDialog::Accepted);
    };
    w->m_pAutoCapAct->trigger();
    ASSERT_TRUE(gone) << "the camera was not closed by its unplug";
    EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostarttimelapse"));
    EXPECT_TRUE(w->m_pAutoCapItem->text().isEmpty());
}

// N frames at an interval give exactly N readable files of the chosen type;
// FITS of an odd width passes the FITS checker.
TEST_F(CaptureResultsAtFullSize, TimeLapseOfNFramesGivesNReadableFiles)
{
    const bool haveVerify = !QStandardPaths::findExecutable(QStringLiteral("fitsverify")).isEmpty();
    const struct { int type; const char* suffix; int interval; } cases[] = {
        {0, "jpg", 1}, {2, "tif", 0}, {3, "fits", 0}};
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    w->m_pCtrlPanel->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(2); // 1001 x 751
    WAIT_TRUE(cam->m_bmi.biWidth == 1001, kWaitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString folder = dir.filePath(QString::fromLatin1(c.suffix));
        ASSERT_TRUE(QDir().mkpath(folder));
        w->m_saveParam = rules(folder, c.type);
        answerTimeLapse(c.interval, 3);
        w->onAutoCap();
        ASSERT_TRUE(cam->m_bAutoCap);
        EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostoptimelapse"));
        WAIT_TRUE(!cam->m_bAutoCap, kWaitMs); // the series ends after its count
        EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostarttimelapse"));
        // Its frames are written after they are taken.
        ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
        for (const QString& f : files) {
            const QString path = QDir(folder).filePath(f);
            EXPECT_TRUE(f.endsWith(QLatin1Char('.') + QLatin1String(c.suffix))) << f.toStdString();
            if (c.type == 3) {
                if (haveVerify) {
                    QProcess p;
                    p.start(QStringLiteral("fitsverify"), {QStringLiteral("-q"), path});
                    ASSERT_TRUE(p.waitForFinished(30000));
                    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
                }
            } else {
                EXPECT_EQ(QImageReader(path).size(), QSize(1001, 751));
            }
        }
    }
}

// An every-frame series keeps all it took: each frame is a file of its own,
// written side by side with the others, and once the last is written the
// status line gives the series' count.
TEST_F(CaptureResults, EveryFrameSeriesWritesEachFrameItTook)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("every");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 1); // PNG
    answerTimeLapse(0, 30);
    w->m_pAutoCapAct->trigger();
    ASSERT_TRUE(cam->m_bAutoCap);
    WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
    ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), 30) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_EQ(QImageReader(QDir(folder).filePath(f)).size(), QSize(cam->m_bmi.biWidth, cam->m_bmi.biHeight))
            << f.toStdString();
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Time-lapse ended: 30 files written, 0 not saved."));
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// A frame that cannot be written ends the series at once with one message,
// and leaves no file, whole or partial.
TEST_F(CaptureResults, FileThatCannotBeWrittenEndsTheSeriesWithOneMessage)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const struct { const char* name; bool longName; bool full; bool noFolder; const char* message; } cases[] = {
        {"longname", true, false, false, "Failed to save the file"}, // longer than the file system takes
        {"full", false, true, false, "Failed to save the file"},
        {"nofolder", false, false, true, "Failed to make path"},     // a file stands where the folder would be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        w->m_saveParam = rules(folder, 0);
        if (c.longName)
            w->m_saveParam.imagePrefix = QString(300, QLatin1Char('a'));
        if (c.noFolder) {
            QFile blocker(QDir(folder).filePath("file"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            w->m_saveParam.imageDir = blocker.fileName() + QStringLiteral("/sub");
        }
        fake.boxes.clear();
        answerTimeLapse(0, 5);
        {
            std::unique_ptr<FileSizeLimit> limit(c.full ? new FileSizeLimit(4096) : nullptr);
            w->onAutoCap();
            ASSERT_TRUE(cam->m_bAutoCap);
            WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
            // Frames taken before the end are written, and fail, after it.
            ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
        }
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_TRUE(fake.boxes[0].text.startsWith(QLatin1String(c.message))) << fake.boxes[0].text.toStdString();
        if (c.full) { // the system's reason is said
            EXPECT_TRUE(fake.boxes[0].text.endsWith(QStringLiteral(": %1.").arg(qt_error_string(EFBIG))))
                << fake.boxes[0].text.toStdString();
        }
        EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostarttimelapse"));
        EXPECT_TRUE(w->m_pAutoCapItem->text().isEmpty());
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("file"));
        EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
    }
}

// Closing the camera ends its series: the action and the status go back to
// idle, and while it ran the count shown was the count of files written.
TEST_F(CaptureResults, ClosingTheCameraEndsTheTimeLapse)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("tl");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 0);
    answerTimeLapse(0, 500);
    w->onAutoCap();
    ASSERT_TRUE(cam->m_bAutoCap);
    WAIT_TRUE(QDir(folder).entryList(QDir::Files).size() >= 5, kWaitMs);
    // Frames are taken before they are written: the count shown is never
    // more than the files written.
    const QRegularExpression shown(QStringLiteral(": (\\d+)/500;"));
    const QRegularExpressionMatch m = shown.match(w->m_pAutoCapItem->text());
    ASSERT_TRUE(m.hasMatch()) << w->m_pAutoCapItem->text().toStdString();
    EXPECT_GE(m.captured(1).toInt(), 1);
    EXPECT_LE(m.captured(1).toInt(), QDir(folder).entryList(QDir::Files).size());

    w->m_pTabWidget->closeAll(-1); // the live tab: the camera closes
    ASSERT_EQ(w->m_pCtrlPanel->m_pCamera, nullptr);
    EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostarttimelapse"));
    EXPECT_TRUE(w->m_pAutoCapItem->text().isEmpty());
    // What was taken is written whole; nothing is taken after the close.
    ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    const int written = QDir(folder).entryList(QDir::Files).size();
    QTest::qWait(200);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), written);
    EXPECT_TRUE(w->m_pAutoCapItem->text().isEmpty());

    // Open again: the action starts a new series (the dialog), numbered from 1.
    cam = open("Colour");
    ASSERT_NE(cam, nullptr);
    EXPECT_FALSE(cam->m_bAutoCap);
    fake.dialogs.clear();
    w->onAutoCap(); // no answer queued: the dialog is cancelled
    EXPECT_EQ(fake.dialogs.size(), 1);
    EXPECT_EQ(w->autoCaptureDlg()->m_pSavePanel->namer().m_iCount, 0);
}

// Quick save reports what kept the file from being written, in a box and in
// the status bar, with and without live EDF, and leaves no file.
TEST_F(CaptureResults, QuickSaveThatCannotWriteSaysWhy)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    for (const bool stitching : {false, true}) {
        if (stitching) {
            w->m_pCtrlPanel->onProcess(ADV_EDF);
            ASSERT_TRUE(cam->isProcessing());
            w->m_pTabWidget->setCurrentIndex(0); // back on the live tab
        }
        // The FITS writer too says why (a full disk: the system's reason).
        // A run of quick saves that fail is told in a box at its first and
        // counted in the status bar; a folder that cannot be made is said
        // at each.
        const struct { bool full; int type; int counted; } cases[] = {{false, 0, 0}, {true, 0, 1}, {true, 3, 2}};
        for (const auto& c : cases) {
            // During a run the view saves itself (its own test).
            if (stitching && c.type == 3)
                continue;
            const bool full = c.full;
            const bool counted = c.counted > 0 && !stitching;
            SCOPED_TRACE(stitching ? "edf" : "live");
            SCOPED_TRACE(full ? "full disk" : "no folder");
            SCOPED_TRACE(c.type);
            const QString folder = dir.filePath(QStringLiteral("q%1%2%3").arg(stitching).arg(full).arg(c.type));
            ASSERT_TRUE(QDir().mkpath(folder));
            SSParam p = rules(folder, c.type);
            if (!full) {
                QFile blocker(QDir(folder).filePath("file"));
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
                blocker.close();
                p.imageDir = blocker.fileName();
            }
            w->setDlg()->m_pSavePanel->setParams(p);
            fake.boxes.clear();
            w->statusBar()->showMessage(QStringLiteral("before"));
            ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
            const bool boxed = !counted || c.counted == 1;
            {
                std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(4096) : nullptr);
                w->m_pQuickSaveAct->trigger();
                if (boxed) {
                    WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
                } else {
                    WAIT_TRUE(w->statusBar()->currentMessage() != QLatin1String("before"), kWaitMs);
                }
            }
            ASSERT_EQ(fake.boxes.size(), boxed ? 1 : 0);
            if (full && boxed) {
                EXPECT_TRUE(fake.boxes[0].text.startsWith(QLatin1String("Failed to save the file"))
                            && fake.boxes[0].text.endsWith(QStringLiteral(": %1.").arg(qt_error_string(EFBIG))))
                    << fake.boxes[0].text.toStdString();
            } else if (!full) {
                EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Failed to make path"));
            }
            // The status bar, where the file's name would stand, says it too.
            if (counted) {
                EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(
                    QStringLiteral("Quick saves not saved: %1 (the last: %2/").arg(c.counted).arg(folder)))
                    << w->statusBar()->currentMessage().toStdString();
            } else {
                EXPECT_EQ(w->statusBar()->currentMessage(), fake.boxes[0].text);
            }
            QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            files.removeAll(QStringLiteral("file"));
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
        }
    }
    w->m_pCtrlPanel->onProcess(ADV_EDF);
}

// Ten quick saves onto a full disk: one box with the system's reason, and
// the status bar counts the ten that were not saved. A quick save that is
// written ends the run: the next failure has its box again.
TEST_F(CaptureResults, QuickSavesOnAFullDiskAreToldOnceAndCounted)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("full");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 0));
    const QString counted = QStringLiteral("Quick saves not saved: %1 (the last: %2).");
    auto press = [&] {
        ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
        w->m_pQuickSaveAct->trigger();
        WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    };
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        for (int i = 0; i < 10; ++i)
            press();
        ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    }
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Failed to save the file %1: %2.")
                                      .arg(QDir(folder).filePath("tl0001.jpg"), qt_error_string(EFBIG)));
    EXPECT_EQ(w->statusBar()->currentMessage(), counted.arg(10).arg(QDir(folder).filePath("tl0010.jpg")));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    press();
    ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"tl0011.jpg"});
    // A written one takes the count's place: the saves work again.
    EXPECT_EQ(w->statusBar()->currentMessage(), QDir::toNativeSeparators(QDir(folder).filePath("tl0011.jpg")));
    {
        FileSizeLimit full(4096);
        press();
        ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    }
    EXPECT_EQ(fake.boxes.size(), 2);
    EXPECT_EQ(w->statusBar()->currentMessage(), counted.arg(1).arg(QDir(folder).filePath("tl0012.jpg")));
}

// Quick saves and a time-lapse of every frame into one folder within one
// clock second, under each date rule, while nothing is written yet: every
// capture is a file of its own, whole, and nobody is told of a failure.
TEST_F(CaptureResults, CapturesOfOneSecondUnderADateRuleAreEachAFile)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    VxCaptureWriter* writer = w->captureWriter();
    for (const int rule : {0, 1, 2, 3}) {
        SCOPED_TRACE(rule);
        const QString folder = dir.filePath(QStringLiteral("rule%1").arg(rule));
        ASSERT_TRUE(QDir().mkpath(folder));
        SSParam p = rules(folder, 1);
        p.imageRule = rule;
        w->setDlg()->m_pSavePanel->setParams(p);
        w->m_saveParam = p;
        writer->hold(true);
        for (int i = 0; i < 3; ++i) {
            w->m_pQuickSaveAct->trigger();
            WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
        }
        answerTimeLapse(0, 8);
        w->onAutoCap();
        ASSERT_TRUE(cam->m_bAutoCap);
        WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
        EXPECT_EQ(writer->pending(), 11);
        writer->hold(false);
        ASSERT_TRUE(writer->waitIdle(kWaitMs));
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(files.size(), 11) << files.join(' ').toStdString();
        for (const QString& f : files)
            EXPECT_EQ(QImage(QDir(folder).filePath(f)).size(), QSize(cam->m_bmi.biWidth, cam->m_bmi.biHeight))
                << f.toStdString();
        EXPECT_TRUE(fake.boxes.isEmpty()) << fake.boxes[0].text.toStdString();
    }
}

// Under the counter rule the time-lapse dialog and the settings dialog count
// on their own: quick saves taken while the series' frames wait to be
// written take none of the names those frames were given.
TEST_F(CaptureResults, QuickSavesTakeNoNameOfATimeLapseFrameNotYetWritten)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 0);
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 0));
    VxCaptureWriter* writer = w->captureWriter();
    writer->hold(true);
    answerTimeLapse(0, 12);
    w->onAutoCap();
    ASSERT_TRUE(cam->m_bAutoCap);
    WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
    for (int i = 0; i < 3; ++i) {
        w->m_pQuickSaveAct->trigger();
        WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    }
    writer->hold(false);
    ASSERT_TRUE(writer->waitIdle(kWaitMs));
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("tl%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    expected << "tl0001(1).jpg" << "tl0002(1).jpg" << "tl0003(1).jpg";
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(),
              expected.join(' ').toStdString());
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// A tab saved under the name of a quick save still waiting in the writer is
// refused with a box, as a name open in another tab is: the capture is
// written, and nothing replaces it.
TEST_F(CaptureResults, TabSavedUnderTheNameOfAWaitingCaptureIsRefused)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("waiting");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 1));
    VxCaptureWriter* writer = w->captureWriter();
    writer->hold(true);
    w->m_pQuickSaveAct->trigger();
    WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    const QString name = QDir(folder).filePath("tl0001.png");
    ASSERT_TRUE(writer->nameInUse(name));

    VxImageView* still = w->createImageView(true);
    QImage red(40, 30, QImage::Format_RGB888);
    red.fill(Qt::red);
    w->addViewTab(still, QString(), red.width(), red.height(), 0, true);
    still->present(red);
    const QString title = w->m_pTabWidget->tabText(w->m_pTabWidget->currentIndex());
    fake.fileAnswers << name;
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, g_ml->value("ids_savecapturewaiting").arg(name));
    EXPECT_FALSE(still->isSaving());
    EXPECT_EQ(w->m_pTabWidget->tabText(w->m_pTabWidget->currentIndex()), title);

    writer->hold(false);
    ASSERT_TRUE(writer->waitIdle(kWaitMs));
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"tl0001.png"});
    const QImage written(name);
    ASSERT_FALSE(written.isNull());
    EXPECT_NE(written.size(), red.size()) << "the capture's picture, not the tab's";
    fake.boxAnswers << MSGBOX_NO;
}

// Another window capturing into the same folder writes the names this
// series handed out first: its frames take the next free names, nothing is
// replaced, nobody is told of a failure, and the series' end counts them
// all as written.
TEST_F(CaptureResults, TimeLapseFramesWhoseNamesAnotherWindowWroteTakeTheNextFree)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("twowindows");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 1);
    VxCaptureWriter* writer = w->captureWriter();
    writer->hold(true);
    answerTimeLapse(0, 3);
    w->m_pAutoCapAct->trigger();
    ASSERT_TRUE(cam->m_bAutoCap);
    WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
    for (int i = 1; i <= 3; ++i) {
        QFile other(QDir(folder).filePath(QStringLiteral("tl%1.png").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("the other window's");
    }
    writer->hold(false);
    ASSERT_TRUE(writer->waitIdle(kWaitMs));
    EXPECT_TRUE(fake.boxes.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"tl0001(1).png", "tl0001.png", "tl0002(1).png", "tl0002.png", "tl0003(1).png",
                           "tl0003.png"}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("tl%1.png").arg(i, 4, 10, QLatin1Char('0')))).size(),
                  qint64(strlen("the other window's")));
        EXPECT_FALSE(QImage(QDir(folder).filePath(QStringLiteral("tl%1(1).png").arg(i, 4, 10, QLatin1Char('0'))))
                         .isNull());
    }
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Time-lapse ended: 3 files written, 0 not saved."));
}

// A series that outruns the writer: its refused frames and the quick saves
// refused meanwhile are counted side by side in the status line, without a
// box, so Stop stays at hand; once the last frame is written after Stop,
// the status line tells the series' files written and not saved.
TEST_F(CaptureResultsAtFullSize, QuickSavesRefusedDuringATimeLapseAreCountedBesideItWithoutABox)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("outrun");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 0);
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 0));
    VxCaptureWriter* writer = w->captureWriter();
    writer->hold(true);
    answerTimeLapse(0, 0);
    w->m_pAutoCapAct->trigger();
    ASSERT_TRUE(cam->m_bAutoCap);
    const QString seriesCount = QStringLiteral("Time-lapse frames not saved: ");
    WAIT_TRUE(w->statusBar()->currentMessage().startsWith(seriesCount), kWaitMs);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
        w->m_pQuickSaveAct->trigger();
        WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    }
    const QString line = w->statusBar()->currentMessage();
    EXPECT_TRUE(line.startsWith(seriesCount) && line.contains(QStringLiteral(" Quick saves not saved: 3 (the last: ")))
        << line.toStdString();
    EXPECT_TRUE(fake.boxes.isEmpty());
    EXPECT_TRUE(cam->m_bAutoCap);

    w->m_pAutoCapAct->trigger();
    ASSERT_FALSE(cam->m_bAutoCap);
    const int pending = writer->pending();
    EXPECT_GT(pending, 0);
    writer->hold(false);
    ASSERT_TRUE(writer->waitIdle(kWaitMs));
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), pending);
    const QString end = w->statusBar()->currentMessage();
    EXPECT_TRUE(end.startsWith(QStringLiteral("Time-lapse ended: %1 files written, ").arg(pending))
                && end.contains(QStringLiteral(" not saved. Quick saves not saved: 3")))
        << end.toStdString();
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// During an EDF run the quick save is the live tab's own save: its name is
// taken while the file is written, as a waiting frame's is. A time-lapse
// frame given the same name by its own counter meanwhile takes the next one,
// and so does a quick save pressed while such a frame waits: both files are
// written, whole, and nobody is told of a failure.
TEST_F(CaptureResults, QuickSaveOfARunAndATimeLapseFrameOfOneNameAreTwoFiles)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    w->m_pCtrlPanel->onProcess(ADV_EDF);
    ASSERT_TRUE(cam->isProcessing());
    VxView* live = w->videoView();
    w->m_pTabWidget->setCurrentWidget(live);
    VxCaptureWriter* writer = w->captureWriter();
    auto timeLapseFrame = [&] {
        answerTimeLapse(0, 1);
        w->m_pAutoCapAct->trigger();
        ASSERT_TRUE(cam->m_bAutoCap);
        WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
    };
    for (const bool quickFirst : {true, false}) {
        SCOPED_TRACE(quickFirst ? "quick save first" : "frame first");
        const QString folder = dir.filePath(quickFirst ? "quick" : "frame");
        ASSERT_TRUE(QDir().mkpath(folder));
        w->m_saveParam = rules(folder, 0);
        w->setDlg()->m_pSavePanel->setParams(w->m_saveParam);
        w->setDlg()->m_pSavePanel->namer().m_iCount = 0;
        w->autoCaptureDlg()->m_pSavePanel->namer().m_iCount = 0;
        const QString first = QDir(folder).filePath("tl0001.jpg");
        const QString second = QDir(folder).filePath("tl0001(1).jpg");
        const QString quickName = quickFirst ? first : second;
        const QString frameName = quickFirst ? second : first;
        {
            HeldSaves held;
            if (!quickFirst) {
                writer->hold(true);
                ASSERT_NO_FATAL_FAILURE(timeLapseFrame());
                EXPECT_EQ(writer->pending(), 1);
            }
            ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
            w->m_pQuickSaveAct->trigger();
            WAIT_EQ(held.waiting(), 1, kWaitMs);
            EXPECT_EQ(live->savingTo().toStdString(), quickName.toStdString());
            if (quickFirst) {
                ASSERT_NO_FATAL_FAILURE(timeLapseFrame());
            }
            writer->hold(false);
            ASSERT_TRUE(writer->waitIdle(kWaitMs));
            // The series of one ended before its frame was written.
            EXPECT_EQ(w->statusBar()->currentMessage(),
                      QStringLiteral("Time-lapse ended: 1 files written, 0 not saved."));
            EXPECT_TRUE(QFile::exists(frameName));
            held.release();
            WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
        }
        EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), quickName.toStdString());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(),
                  "tl0001(1).jpg tl0001.jpg");
        for (const QString& f : {first, second})
            EXPECT_EQ(QImage(f).size(), QSize(cam->m_bmi.biWidth, cam->m_bmi.biHeight)) << f.toStdString();
        EXPECT_TRUE(fake.boxes.isEmpty()) << fake.boxes[0].text.toStdString();
    }
    w->m_pCtrlPanel->onProcess(ADV_EDF);
}

// Quick saves are written while the window goes on: with the writer held,
// the window keeps handling events and shows frames, and no file (whole or
// partial) is there yet; then the files come whole, in the order of the
// clicks.
TEST_F(CaptureResults, QuickSavesAreWrittenWhileTheWindowGoesOn)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("quick");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 1)); // PNG, the slowest
    VxCaptureWriter* writer = w->captureWriter();
    writer->hold(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
        w->m_pQuickSaveAct->trigger();
        WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    }
    EXPECT_EQ(writer->pending(), 3);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    const quint32 frames = cam->m_totalFrames;
    WAIT_TRUE(ticked && cam->m_totalFrames > frames + 2, kWaitMs);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(fake.boxes.isEmpty());

    writer->hold(false);
    ASSERT_TRUE(writer->waitIdle(kWaitMs));
    EXPECT_TRUE(fake.boxes.isEmpty());
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    // Written side by side, in any order.
    for (const QFileInfo& f : files)
        EXPECT_EQ(QImage(f.filePath()).size(), QSize(cam->m_bmi.biWidth, cam->m_bmi.biHeight));
}

// A shape still being drawn on the live view (two points of a polygon) is
// not the user's yet: a quick save stores the finished ones only, and the
// drawing goes on.
TEST_F(CaptureResults, QuickSaveLeavesOutTheShapeBeingDrawn)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    auto* live = qobject_cast<VxVideoView*>(w->m_pCurView);
    ASSERT_NE(live, nullptr);
    VxPresentWidget* surface = live->m_pWidget;
    VxMeasureManager* mm = live->getMManager();
    auto at = [&](QPointF img) {
        const QPointF c((surface->width() - 1) / 2, (surface->height() - 1) / 2);
        return (c + (img - QPointF(surface->m_center + surface->m_offset)) * surface->m_fScale).toPoint();
    };
    auto click = [&](QPointF img) { QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at(img)); };
    mm->setMeasureMode(MMODE_ARBLINE);
    click(QPointF(20, 20));
    click(QPointF(80, 20));
    mm->setMeasureMode(MMODE_POLYGON);
    click(QPointF(30, 60));
    click(QPointF(90, 60));
    ASSERT_EQ(mm->m_shapes.size(), 2);
    ASSERT_EQ(mm->m_createState, 1);

    const QString folder = dir.filePath("drawing");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->setDlg()->m_pSavePanel->setParams(rules(folder, 1));
    w->m_pQuickSaveAct->trigger();
    WAIT_TRUE(!cam->m_bQuickSave, kWaitMs);
    ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    double res = 0;
    const QList<VxShape*> stored = VxExiv2Manager::sharedInstance()->load(QDir(folder).filePath(files[0]), res);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->m_type, mm->m_shapes[0]->m_type);
    qDeleteAll(stored);
    EXPECT_EQ(mm->m_shapes.size(), 2);
    EXPECT_EQ(mm->m_createState, 1);
}

// A quick save of a live view with more measurements than a JPEG file
// keeps says so before anything is written, with and without live EDF.
TEST_F(CaptureResults, QuickSaveOfTooManyMeasurementsSaysWhyBeforeWriting)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    ASSERT_NE(w->m_pCurView, nullptr);
    ASSERT_EQ(w->m_pCurView->type(), VIEW_VIDEO);
    for (int i = 0; i < 300; ++i) {
        auto* line = new VxArbLine;
        line->m_pts = {QPointF(2, 2), QPointF(20, 2)};
        w->m_pCurView->getMManager()->addShape(line);
    }
    for (const bool edf : {false, true}) {
        SCOPED_TRACE(edf ? "edf" : "live");
        if (edf) {
            w->m_pCtrlPanel->onProcess(ADV_EDF);
            ASSERT_TRUE(cam->isProcessing());
            w->m_pTabWidget->setCurrentIndex(0);
        }
        const QString folder = dir.filePath(QStringLiteral("many%1").arg(edf));
        ASSERT_TRUE(QDir().mkpath(folder));
        w->setDlg()->m_pSavePanel->setParams(rules(folder, 0));
        fake.boxes.clear();
        w->m_pQuickSaveAct->trigger();
        WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
        ASSERT_EQ(fake.boxes.size(), 1);
        const QString text = fake.boxes[0].text;
        EXPECT_TRUE(text.contains(QLatin1String("300 measurements are too many for a JPEG file"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("Save it as TIFF"))) << text.toStdString();
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    w->m_pCtrlPanel->onProcess(ADV_EDF);
}

// A write that fails while recording stops the recording at once; the
// user is told so and where the file is, which plays, without a decoding
// error, up to its last complete fragment. A disk that fills before the
// first fragment is complete keeps no file.
TEST_F(CaptureResultsAtFullSize, RecordingOnAFullDiskStopsAndSaysWhereTheFileIs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    SSParam p = rules(dir.path(), 0);
    p.videoDir = dir.path();
    p.videoPrefix = QStringLiteral("rec");
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    VxCapturePanel* cap = w->m_pCtrlPanel->m_pCapturePanel;
    cap->m_pPreviewResBox->setCurrentIndex(2); // 1001 x 751
    WAIT_TRUE(cam->m_bmi.biWidth == 1001, kWaitMs);
    using StatsFn = void (*)(HVudererVideo, unsigned long long*, unsigned long long*, unsigned long long*, int*);
    const auto stats = simtest::netHook<StatsFn>("VudererSim_VideoStats");
    ASSERT_NE(stats, nullptr);
    const auto written = [&] {
        unsigned long long n = 0;
        stats(cam->m_hVideo, nullptr, &n, nullptr, nullptr);
        return n;
    };
    for (const bool fragmentDone : {true, false}) {
        SCOPED_TRACE(fragmentDone ? "a complete fragment on the disk" : "none");
        fake.boxes.clear();
        const int keyEvery = std::max(1, int(cam->m_avgFps));
        cap->m_pRecordBtn->click();
        ASSERT_TRUE(cam->m_bRecording);
        WAIT_TRUE(cam->m_hVideo != nullptr, kWaitMs);
        const QString path = cam->m_strRecPath;
        // Two key frames encoded: the first fragment is on the disk. One
        // frame: it is still being gathered.
        WAIT_TRUE(written() >= unsigned(fragmentDone ? 2 * keyEvery + 2 : 1), kWaitMs);
        {
            FileSizeLimit full(rlim_t(QFileInfo(path).size() + 16 * 1024));
            ASSERT_TRUE(full.ok());
            WAIT_TRUE(!cam->m_bRecording, kWaitMs);
            WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
        }
        ASSERT_EQ(fake.boxes.size(), 1);
        const QString message = fake.boxes[0].text;
        EXPECT_TRUE(message.startsWith(QLatin1String("Recording failed."))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("could not be written"))) << message.toStdString();
        EXPECT_EQ(w->statusBar()->currentMessage(), message) << "never shown as saved";
        EXPECT_EQ(cam->m_hVideo, nullptr);
        EXPECT_TRUE(cap->m_pPreviewResBox->isEnabled());
        if (!fragmentDone) {
            EXPECT_TRUE(message.contains(QLatin1String("No file was kept."))) << message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_GT(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt(), 0) << "what was written plays";
        EXPECT_EQ(QString::fromUtf8(probe.readAllStandardError()), QString()) << "and ends after a whole fragment";
    }
}

// A recording that cannot start (no room even for the file's header)
// leaves no file, at every attempt.
TEST_F(CaptureResults, RecordingThatCannotStartLeavesNoFile)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    const QString folder = dir.filePath("rec");
    ASSERT_TRUE(QDir().mkpath(folder));
    SSParam p = rules(folder, 0);
    p.videoDir = folder;
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    VxCapturePanel* cap = w->m_pCtrlPanel->m_pCapturePanel;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        fake.boxes.clear();
        {
            FileSizeLimit full(1);
            ASSERT_TRUE(full.ok());
            cap->m_pRecordBtn->click();
            // The writer opens on a worker thread.
            WAIT_TRUE(!cam->m_bRecording, kWaitMs);
        }
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_EQ(cap->m_pRecordBtn->text(), g_ml->value("ids_reco")) << "back to Record";
        EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Recording failed."));
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

// A trigger sequence in new-tab mode ends on a still tab, whose capture
// controls stay disabled; back on the live tab, a recording in trigger mode
// without a trigger holds no frame, and the user is told so, as when the
// folder of a recording is removed while it records.
TEST_F(CaptureResults, RecordingsThatKeepNoFileSaySoAndAStillTabKeepsRecordDisabled)
{
    VxCamera* cam = streaming("Mono");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    VxCtrlPanel* col = w->m_pCtrlPanel;
    VxTriggerPanel* trig = col->m_pTriggerPanel;
    ASSERT_EQ(col->m_pCapturePanel, static_cast<VxCapturePanel*>(trig));
    SSParam p = rules(dir.path(), 0);
    p.videoDir = dir.path();
    p.videoSubPath = 0;
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    w->m_iTriggerShowMode = TSM_NEW_TAB;
    trig->m_pRbTrigger->click();
    ASSERT_TRUE(trig->isTriggerMode());
    trig->m_pSbCount->setValue(2);
    const int tabs = w->m_pTabWidget->count();
    trig->m_pBtnSeq->click();
    WAIT_TRUE(w->m_pTabWidget->count() == tabs + 2 && trig->m_pBtnSeq->text() == g_ml->value("IDD_CAMERATRIGGER.sq"),
              kWaitMs);
    ASSERT_NE(w->m_pCurView, col->liveView()) << "the frames' tabs became current";
    EXPECT_FALSE(trig->m_pRecordBtn->isEnabled());
    EXPECT_FALSE(trig->m_pBtnSeq->isEnabled());
    w->m_pTabWidget->setCurrentIndex(0);
    ASSERT_EQ(w->m_pCurView, col->liveView());
    EXPECT_TRUE(trig->m_pRecordBtn->isEnabled());
    EXPECT_TRUE(trig->m_pBtnSeq->isEnabled());

    fake.boxes.clear();
    trig->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    WAIT_TRUE(cam->m_hVideo != nullptr, kWaitMs);
    trig->m_pRecordBtn->click();
    WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
    const QString message = fake.boxes[0].text;
    EXPECT_EQ(message, QStringLiteral("The recording holds no frame, so no file was kept. In trigger mode a frame "
                                      "comes only with a trigger."));
    EXPECT_EQ(w->statusBar()->currentMessage(), message);
    EXPECT_EQ(trig->m_pRecordBtn->text(), g_ml->value("ids_reco"));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files).isEmpty());

    trig->m_pRbVideo->click();
    QDir gone(dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(gone.mkpath(QStringLiteral(".")));
    p.videoDir = gone.path();
    w->setDlg()->m_pSavePanel->setParams(p);
    fake.boxes.clear();
    trig->m_pRecordBtn->click();
    WAIT_TRUE(cam->m_recFrames >= 3, kWaitMs);
    ASSERT_TRUE(gone.removeRecursively());
    trig->m_pRecordBtn->click();
    WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Recording failed. The folder %1 was removed while recording. No file "
                                                 "was kept.")
                                      .arg(QDir::toNativeSeparators(gone.path())));
}

// What a recording's end says comes from the language file of the
// language chosen, sentence by sentence.
TEST_F(CaptureResults, RecordingMessagesAreInTheChosenLanguage)
{
    VxCamera* cam = streaming("Mono");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    VxTriggerPanel* trig = w->m_pCtrlPanel->m_pTriggerPanel;
    SSParam p = rules(dir.path(), 0);
    p.videoDir = dir.path();
    p.videoSubPath = 0;
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    trig->m_pRbTrigger->click();
    ASSERT_TRUE(trig->isTriggerMode());
    for (const char* lang : {"ko", "de", "ja"}) {
        SCOPED_TRACE(lang);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QString::fromLatin1(lang));
        const QString expected = g_ml->value("ids_recordnoframe") + QLatin1Char(' ') + g_ml->value("ids_recordnotrigger");
        fake.boxes.clear();
        QTest::mouseClick(trig->m_pRecordBtn, Qt::LeftButton);
        ASSERT_TRUE(cam->m_bRecording);
        WAIT_TRUE(cam->m_hVideo != nullptr, kWaitMs);
        QTest::mouseClick(trig->m_pRecordBtn, Qt::LeftButton);
        WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
        EXPECT_EQ(fake.boxes[0].text, expected);
        EXPECT_FALSE(fake.boxes[0].text.contains(QLatin1String("frame"))) << "no English in it";
    }
}

// A recording whose folder is renamed while it records is whole where the
// folder went, and the user is told where.
TEST_F(CaptureResults, RecordingWhoseFolderMovedSaysWhereTheFileIs)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    VxCapturePanel* cap = w->m_pCtrlPanel->m_pCapturePanel;
    QDir before(dir.filePath(QStringLiteral("before")));
    ASSERT_TRUE(before.mkpath(QStringLiteral(".")));
    SSParam p = rules(before.path(), 0);
    p.videoDir = before.path();
    p.videoSubPath = 0;
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    const QString after = dir.filePath(QStringLiteral("after"));
    // Records, does something meanwhile, stops, and waits for what is told.
    const auto record = [&](const std::function<void()>& meanwhile) {
        fake.boxes.clear();
        QTest::mouseClick(cap->m_pRecordBtn, Qt::LeftButton);
        EXPECT_TRUE(cam->m_bRecording);
        EXPECT_TRUE(waitUntil([&] { return cam->m_recFrames >= 3; }, kWaitMs));
        meanwhile();
        const quint64 frames = cam->m_recFrames;
        EXPECT_TRUE(waitUntil([&] { return cam->m_recFrames >= frames + 3; }, kWaitMs));
        QTest::mouseClick(cap->m_pRecordBtn, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !fake.boxes.isEmpty(); }, kWaitMs));
        return cam->m_strRecPath;
    };

    const QString written = record([&] { ASSERT_TRUE(QDir().rename(before.path(), after)); });
    ASSERT_EQ(fake.boxes.size(), 1);
    const QString moved = QDir(after).filePath(QFileInfo(written).fileName());
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("The folder %1 was renamed or moved while recording. The recording "
                                                 "is kept in %2.")
                                      .arg(QDir::toNativeSeparators(before.path()), QDir::toNativeSeparators(moved)));
    EXPECT_EQ(w->statusBar()->currentMessage(), fake.boxes[0].text);
    EXPECT_EQ(cap->m_pRecordBtn->text(), g_ml->value("ids_reco"));
    EXPECT_GT(probeVideo(moved).value(QStringLiteral("nb_read_frames")).toInt(), 0)
        << "the whole file plays where it went";

    // A new folder of the old name with a file of the old name in it is
    // not taken for the recording, which went with its folder.
    ASSERT_TRUE(before.mkpath(QStringLiteral(".")));
    const QString other = after + QStringLiteral("2");
    const QString second = record([&] {
        ASSERT_TRUE(QDir().rename(before.path(), other));
        ASSERT_TRUE(before.mkpath(QStringLiteral(".")));
        QFile decoy(cam->m_strRecPath);
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("not the recording");
    });
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_TRUE(fake.boxes[0].text.endsWith(
        QStringLiteral("kept in %1.").arg(QDir::toNativeSeparators(QDir(other).filePath(QFileInfo(second).fileName())))))
        << fake.boxes[0].text.toStdString();
}

namespace {
int (*g_realWrite)(HVudererVideo, const void*, unsigned long long) = nullptr;
std::atomic<int> g_writes{0};
// Every third frame comes back as dropped by the writer's full queue.
int writeDroppingEveryThird(HVudererVideo v, const void* rgb, unsigned long long ms)
{
    if (++g_writes % 3 == 0)
        return VUDERER_S_FALSE;
    return g_realWrite(v, rgb, ms);
}
} // namespace

TEST_F(CaptureResultsAtFullSize, StoppedRecordingTellsHowManyFramesWereDropped)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    SSParam p = rules(dir.path(), 0);
    p.videoDir = dir.path();
    p.videoRule = 4;
    w->setDlg()->m_pSavePanel->setParams(p);
    VxCapturePanel* cap = w->m_pCtrlPanel->m_pCapturePanel;
    cap->m_pPreviewResBox->setCurrentIndex(2); // small frames: the real queue keeps up
    WAIT_TRUE(cam->m_bmi.biWidth == 1001, kWaitMs);

    // Without drops the path alone is shown.
    cap->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    WAIT_TRUE(cam->m_recFrames >= 3, kWaitMs);
    cap->m_pRecordBtn->click();
    ASSERT_FALSE(cam->m_bRecording);
    WAIT_EQ(w->statusBar()->currentMessage(), cam->m_strRecPath, kWaitMs);

    g_realWrite = simtest::lib().p_Vuderer_WriteVideo;
    g_writes = 0;
    simtest::lib().p_Vuderer_WriteVideo = writeDroppingEveryThird;
    cap->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    WAIT_TRUE(cam->m_recFrames >= 9, kWaitMs);
    cap->m_pRecordBtn->click();
    simtest::lib().p_Vuderer_WriteVideo = g_realWrite;
    ASSERT_FALSE(cam->m_bRecording);
    const int n = g_writes;
    WAIT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("%1 (%2 of %3 frames dropped: the encoder could not keep up)")
                .arg(cam->m_strRecPath)
                .arg(n / 3)
                .arg(n),
            kWaitMs);
    EXPECT_TRUE(fake.boxes.isEmpty());
}

namespace {
// The writer's open or close holds until the test lets it go, as a slow
// encoder at a large size does; a close that waited for it would time out.
QSemaphore g_writerGate;
std::atomic<int> g_gated{0};
std::atomic<bool> g_gateTimedOut{false};
int (*g_realClose)(HVudererVideo) = nullptr;
HVudererVideo (*g_realOpen)(int, int, int, int, int, const char*, int) = nullptr;
// A shut gate that has held no one.
void shutGate()
{
    g_writerGate.tryAcquire(g_writerGate.available());
    g_gated = 0;
    g_gateTimedOut = false;
}
void holdAtGate()
{
    ++g_gated;
    if (!g_writerGate.tryAcquire(1, kWaitMs))
        g_gateTimedOut = true;
}
int gatedClose(HVudererVideo v)
{
    holdAtGate();
    return g_realClose(v);
}
HVudererVideo gatedOpen(int w, int h, int fps, int bitrate, int quality, const char* path, int reserved)
{
    holdAtGate();
    return g_realOpen(w, h, fps, bitrate, quality, path, reserved);
}
// Lets the held writer go from the window's event loop: the end can be told
// only once the loop has turned after the close.
void releaseFromLoop(QObject* context)
{
    QTimer::singleShot(0, context, [] { g_writerGate.release(); });
}
} // namespace

// Closing the live tab while recording returns while the writer finishes;
// the same camera opened again records on its own, and the old recording's
// end is told as saved with a whole file, leaving the new one's button alone.
TEST_F(CaptureResults, ClosingTheCameraWhileRecordingTellsTheEndOnceTheWriterIsDone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    recordToDir();
    VxCapturePanel* cap = w->m_pCtrlPanel->m_pCapturePanel;
    cap->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    WAIT_TRUE(cam->m_recFrames >= 5, kWaitMs);
    const QString oldPath = cam->m_strRecPath;

    VXLibLoader& lib = simtest::lib();
    g_realClose = lib.p_Vuderer_CloseVideo;
    shutGate();
    lib.p_Vuderer_CloseVideo = gatedClose;
    w->statusBar()->showMessage(QStringLiteral("before"));
    closeLiveTab();
    ASSERT_EQ(w->m_pCtrlPanel->m_pCamera, nullptr);
    WAIT_TRUE(g_gated == 1, kWaitMs);
    lib.p_Vuderer_CloseVideo = g_realClose;
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("before")) << "told before the writer was done";
    EXPECT_EQ(cap->m_pRecordBtn->text(), g_ml->value("ids_reco"));

    cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "the camera did not open again";
    cap = w->m_pCtrlPanel->m_pCapturePanel;
    cap->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    ASSERT_NE(cam->m_strRecPath, oldPath);
    const QString recording = cap->m_pRecordBtn->text();
    EXPECT_NE(recording, g_ml->value("ids_reco"));

    releaseFromLoop(w.get());
    WAIT_EQ(w->statusBar()->currentMessage(), oldPath, kWaitMs);
    EXPECT_FALSE(g_gateTimedOut) << "the close waited for the writer";
    EXPECT_TRUE(fake.boxes.isEmpty());
    EXPECT_TRUE(cam->m_bRecording);
    EXPECT_EQ(cap->m_pRecordBtn->text(), recording) << "the new camera's button follows its own recording";
    const auto info = probeVideo(oldPath);
    EXPECT_GE(info.value("nb_read_frames").toInt(), 3) << "the file is not whole";

    WAIT_TRUE(cam->m_recFrames >= 3, kWaitMs);
    cap->m_pRecordBtn->click();
    WAIT_EQ(w->statusBar()->currentMessage(), cam->m_strRecPath, kWaitMs);
    EXPECT_EQ(cap->m_pRecordBtn->text(), g_ml->value("ids_reco"));
    EXPECT_GE(probeVideo(cam->m_strRecPath).value("nb_read_frames").toInt(), 3);
}

// A close right after the record click, the writer still opening: the close
// returns, and once the writer is open the recording is told as holding no
// frame, with no file left.
TEST_F(CaptureResults, ClosingTheCameraWhileTheWriterOpensKeepsNoFile)
{
    VxCamera* cam = streaming("Colour");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    recordToDir();
    VXLibLoader& lib = simtest::lib();
    g_realOpen = lib.p_Vuderer_OpenVideo;
    shutGate();
    lib.p_Vuderer_OpenVideo = gatedOpen;
    fake.boxes.clear();
    w->m_pCtrlPanel->m_pCapturePanel->m_pRecordBtn->click();
    ASSERT_TRUE(cam->m_bRecording);
    WAIT_TRUE(g_gated == 1, kWaitMs);
    lib.p_Vuderer_OpenVideo = g_realOpen;
    closeLiveTab();
    ASSERT_EQ(w->m_pCtrlPanel->m_pCamera, nullptr);
    EXPECT_TRUE(fake.boxes.isEmpty()) << "told before the writer was open";

    releaseFromLoop(w.get());
    WAIT_TRUE(!fake.boxes.isEmpty(), kWaitMs);
    EXPECT_FALSE(g_gateTimedOut) << "the close waited for the writer";
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("The recording holds no frame, so no file was kept."));
    EXPECT_EQ(w->statusBar()->currentMessage(), fake.boxes[0].text);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files).isEmpty());
}

// Cancel on quit keeps the program and the camera; the camera closes only
// once the program really quits.
TEST_F(CaptureResults, CancelOnQuitKeepsTheCameraOpen)
{
    // An unsaved picture before the live tab, which is asked about last.
    VxImageView* still = w->createImageView(true);
    QImage img(40, 30, QImage::Format_RGB888);
    img.fill(Qt::gray);
    w->addViewTab(still, QString(), img.width(), img.height(), 0, false);
    still->present(img);
    VxCamera* cam = open("Colour");
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(w->m_pTabWidget->count(), 2);

    fake.boxAnswers << MSGBOX_CANCEL;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(w->m_pCtrlPanel->m_pCamera, cam);
    EXPECT_EQ(w->m_pTabWidget->count(), 2);
    EXPECT_TRUE(w->isVisible());

    fake.boxAnswers << MSGBOX_NO;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(w->m_pCtrlPanel->m_pCamera, nullptr);
    EXPECT_EQ(w->m_pTabWidget->count(), 0);
}

TEST_F(CaptureResults, CsvExportQuotesNamesAndUsesPointDecimals)
{
    VxMeasureInfo& info = *w->m_pMeasureInfo;
    tagShapeItem a;
    a.type = SHAPE_LINE;
    a.name = QStringLiteral("cell, \"big\"");
    a.visible = true;
    a.length = 12.5;
    tagShapeItem hidden = a;
    hidden.name = QStringLiteral("hidden");
    hidden.visible = false;
    tagShapeItem b = a;
    b.name = QStringLiteral("plain");
    b.length = 3.25;
    info.m_listItems = {a, hidden, b};
    const QString path = dir.filePath("m.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    fake.fileAnswers << path;
    QLocale::setDefault(QLocale(QLocale::German));
    w->onExportClicked();
    QLocale::setDefault(QLocale::c());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << "header and the two visible rows, nothing of the old file";
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"cell, \"\"big\"\"\""))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("12.5"))) << lines[1].toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("hidden")));
    EXPECT_EQ(w->m_strWorkDir, dir.path());

    // A file that cannot be written is said so and the folder is kept.
    fake.fileAnswers << dir.filePath("no/such/folder/m.csv");
    const int boxes = fake.boxes.size();
    w->onExportClicked();
    EXPECT_EQ(fake.boxes.size(), boxes + 1);
    EXPECT_EQ(w->m_strWorkDir, dir.path());

    // The picker names its one file type.
    FileTypeProbe probe;
    setDialogProvider(&probe);
    w->onExportClicked();
    setDialogProvider(&fake);
    EXPECT_EQ(probe.shown, QStringList{QStringLiteral("*.csv")});
}

// Triggered frames saved to a full disk: the first failure is said once,
// not a box a frame, the status bar counts every frame not saved and no
// part of a file is left; with room again the frames are saved.
TEST_F(CaptureResults, TriggeredFramesOnAFullDiskAreSaidOnceAndCounted)
{
    VxTriggerPanel* trigger = nullptr;
    ASSERT_NO_FATAL_FAILURE(triggerSaving(4, &trigger));
    const QString unsaved = QStringLiteral("Triggered frames not saved: ");
    for (const int type : {2, 3}) { // tif and FITS: far over the limit
        SCOPED_TRACE(type);
        const QString folder = dir.filePath(QStringLiteral("trig%1").arg(type));
        ASSERT_TRUE(QDir().mkpath(folder));
        w->triggerOptionDlg()->m_pSavePanel->setParams(rules(folder, type));
        fake.boxes.clear();
        w->statusBar()->clearMessage();
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.ok());
            WAIT_TRUE(trigger->m_pBtnSeq->isEnabled(), kWaitMs);
            QTest::mouseClick(trigger->m_pBtnSeq, Qt::LeftButton);
            WAIT_TRUE(w->statusBar()->currentMessage().startsWith(unsaved + "4 "), kWaitMs);
        }
        ASSERT_EQ(fake.boxes.size(), 1);
        // The system's reason, for the FITS writer too.
        EXPECT_TRUE(fake.boxes[0].text.startsWith(QStringLiteral("Failed to save the file %1/").arg(folder))
                    && fake.boxes[0].text.endsWith(QStringLiteral(": %1.").arg(qt_error_string(EFBIG))))
            << fake.boxes[0].text.toStdString();
        const QString status = w->statusBar()->currentMessage();
        EXPECT_TRUE(status.contains(folder)) << status.toStdString();
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // With room again the frames are written, whole, in the order they came.
        WAIT_TRUE(trigger->m_pBtnSeq->isEnabled(), kWaitMs);
        QTest::mouseClick(trigger->m_pBtnSeq, Qt::LeftButton);
        WAIT_TRUE(QDir(folder).entryList(QDir::Files).size() == 4, kWaitMs);
        ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
        EXPECT_EQ(fake.boxes.size(), 1);
        EXPECT_EQ(w->m_triggerUnsaved.count(), 0);
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        ASSERT_EQ(files.size(), 4);
        for (int i = 1; i < files.size(); ++i)
            EXPECT_LE(files[i - 1].lastModified(), files[i].lastModified()) << files[i].fileName().toStdString();
    }
}

// A sequence of eight triggered frames within one clock second, saved under
// a date rule as PNG and TIFF: eight files, and the run of failures counts
// none.
TEST_F(CaptureResults, TriggeredFramesOfOneSecondAreEachAFile)
{
    VxTriggerPanel* trigger = nullptr;
    ASSERT_NO_FATAL_FAILURE(triggerSaving(8, &trigger));
    VxCaptureWriter* writer = w->captureWriter();
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type);
        const QString folder = dir.filePath(QStringLiteral("trig%1").arg(type));
        ASSERT_TRUE(QDir().mkpath(folder));
        SSParam p = rules(folder, type);
        p.imageRule = 3;
        w->triggerOptionDlg()->m_pSavePanel->setParams(p);
        writer->hold(true);
        WAIT_TRUE(trigger->m_pBtnSeq->isEnabled(), kWaitMs);
        QTest::mouseClick(trigger->m_pBtnSeq, Qt::LeftButton);
        WAIT_TRUE(writer->pending() == 8, kWaitMs);
        writer->hold(false);
        ASSERT_TRUE(writer->waitIdle(kWaitMs));
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(files.size(), 8) << files.join(' ').toStdString();
        EXPECT_EQ(w->m_triggerUnsaved.count(), 0);
        EXPECT_TRUE(fake.boxes.isEmpty());
    }
}

// Triggered frames whose folder cannot be made: the first is told in a box,
// every one counted in the status bar with the folder, no box a frame.
TEST_F(CaptureResults, TriggeredFramesWithoutAFolderAreSaidOnceAndCounted)
{
    FakeCtrlHost host(false);
    VxCamera* cam = streaming("Mono");
    ASSERT_NE(cam, nullptr) << "no camera streaming";
    auto* trigger = qobject_cast<VxTriggerPanel*>(w->m_pCtrlPanel->m_pCapturePanel);
    ASSERT_NE(trigger, nullptr);
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Below a file: the folder cannot be made.
    const QString folder = dir.filePath("file/trig");
    w->m_iTriggerShowMode = TSM_SAVE;
    w->triggerOptionDlg()->m_pSavePanel->setParams(rules(folder, 2));
    trigger->m_pRbTrigger->click();
    ASSERT_EQ(static_cast<VxUCamera*>(cam)->m_triggerMode, 1);
    trigger->m_pSbCount->setValue(4);
    QTest::mouseClick(trigger->m_pBtnSeq, Qt::LeftButton);
    const QString unsaved = QStringLiteral("Triggered frames not saved: ");
    WAIT_TRUE(!host.statuses.isEmpty() && host.statuses.last().startsWith(unsaved + "4 "), kWaitMs);
    EXPECT_EQ(host.boxes, QStringList{QStringLiteral("Failed to make path")});
    EXPECT_TRUE(host.statuses.last().contains(folder)) << host.statuses.last().toStdString();
    EXPECT_EQ(w->m_triggerUnsaved.count(), 4);
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// Texts stored in an opened file that a spreadsheet would run as formulas
// are exported as text; plain numbers stay numbers.
TEST_F(CaptureResults, CsvExportKeepsStoredFormulasAsText)
{
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"=1+2", "'=1+2"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+SUM(A1)", "'+SUM(A1)"},
        {"-2+3", "'-2+3"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"-5", "-5"},
        {"+1.5e3", "+1.5e3"},
        {"a=b", "a=b"},
    };
    QVector<tagNoteRecord> records;
    for (const auto& c : cases) {
        tagNoteRecord r;
        r.type = SHAPE_TEXT;
        r.pts = {QPoint(2, 2), QPoint(30, 12)};
        r.text = QString::fromUtf8(c.text);
        records << r;
    }
    const QString image = dir.filePath("texts.png");
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(image));
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(image, 0, records));
    openImage(*w, image);
    ASSERT_EQ(w->m_pMeasureInfo->m_listItems.size(), int(std::size(cases)));

    const QString csv = dir.filePath("t.csv");
    fake.fileAnswers << csv;
    ASSERT_TRUE(w->m_pMeasureBar->m_pExportAct->isEnabled());
    w->m_pMeasureBar->m_pExportAct->trigger();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1);
    const QString type = g_ml->value("ids_text");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        // Type, the empty name, then the text.
        EXPECT_TRUE(lines[int(i) + 1].startsWith(type + ",," + QString::fromUtf8(cases[i].cell) + ","))
            << lines[int(i) + 1].toStdString();
    }
}

// An export over an existing CSV file on a full disk says it failed and
// leaves that file whole, with nothing beside it.
TEST_F(CaptureResults, CsvExportOnAFullDiskKeepsTheOldFile)
{
    tagShapeItem item;
    item.type = SHAPE_LINE;
    item.name = QStringLiteral("L1");
    item.visible = true;
    item.length = 12.5;
    w->m_pMeasureInfo->m_listItems = QList<tagShapeItem>() << item << item << item;
    const QString folder = dir.filePath("csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/m.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    const QByteArray oldBytes(5000, 'o');
    old.write(oldBytes);
    old.close();
    const QString workDir = w->m_strWorkDir;
    fake.fileAnswers << path;
    {
        FileSizeLimit full(64); // less than the header line
        ASSERT_TRUE(full.ok());
        w->onExportClicked();
    }
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Failed to save the file %1.").arg(path));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll() == oldBytes) << "the old file is intact";
    old.close();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("m.csv")});
    EXPECT_EQ(w->m_strWorkDir, workDir);
}

TEST(ExpTimeEdit, RangeTextsFieldsAndTheRangeCheck)
{
    MapLoader ml;
    ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    FakeDialogs fake;
    const struct { long t; const char* text; } texts[] = {
        {100, "0.10ms"}, {1500, "1.50ms"}, {10000, "10ms"}, {5000000, "05s00ms"},
        {61500000, "01m01s500ms"}, {3723004000L, "01h02m03s04ms"}};
    VxExpTimeEditDialog probe(0, 0, 1, false);
    for (const auto& c : texts)
        EXPECT_EQ(probe.getExactTime(c.t), QString::fromLatin1(c.text)) << c.t;

    VxExpTimeEditDialog dlg(1500, 100, 5000000, false);
    EXPECT_TRUE(dlg.m_pSeconds->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.m_pMillis->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.m_pMinutes->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.m_pHours->isVisibleTo(&dlg));
    EXPECT_DOUBLE_EQ(dlg.m_pMillis->value(), 1.5);

    const struct { int s; double ms; bool accepted; } entries[] = {
        {0, 0.05, false}, {0, 0.1, true}, {5, 0, true}, {5, 0.01, false}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.ms);
        dlg.setResult(QDialog::Rejected);
        dlg.m_pSeconds->setValue(e.s);
        dlg.m_pMillis->setValue(e.ms);
        const int boxes = fake.boxes.size();
        dlg.onAccepted();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, e.accepted);
        EXPECT_EQ(fake.boxes.size(), boxes + (e.accepted ? 0 : 1));
        if (!e.accepted) {
            EXPECT_TRUE(fake.boxes.last().text.contains(QStringLiteral("0.10ms")));
        }
    }

    // Milliseconds: 1500 shows 1 s and 500 ms; a fraction is cut.
    VxExpTimeEditDialog ms(1500, 1, 5000, true);
    EXPECT_EQ(ms.m_pSeconds->value(), 1);
    EXPECT_DOUBLE_EQ(ms.m_pMillis->value(), 500.0);
    ms.m_pSeconds->setValue(0);
    ms.m_pMillis->setValue(1.75);
    ms.onAccepted();
    EXPECT_EQ(ms.m_lTime, 1);
}

// Calibrating a snapshot taken at another resolution than the preview: the
// question about the camera's resolution lets the user go on or stop, and
// the calibration made on the snapshot measures the next snapshot the same.
TEST_F(CaptureResultsAtFullSize, SnapshotCalibrationMeansTheSameOnTheNextSnapshot)
{
    VxCamera* cam = open("Colour", 2, 1);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, 2);
    ASSERT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
    const double scale = cam->getResolutionRatio(1) / cam->getResolutionRatio(2);
    ASSERT_GT(scale, 1.5);

    VxImageView* first = snap(cam);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->m_dPreviewScale, scale);

    // The camera does not run at its largest resolution: Yes stops.
    fake.boxAnswers << MSGBOX_YES;
    w->onCalibrationClicked();
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, unsigned(MSGBOX_YES | MSGBOX_NO));
    EXPECT_TRUE(fake.boxes[0].text.endsWith(QLatin1String("\nStop and change the resolution first?")))
        << fake.boxes[0].text.toStdString();
    EXPECT_EQ(w->m_pCalibrationDlg, nullptr);

    // No calibrates anyway: 1554 px of the snapshot are 1554 um.
    fake.boxAnswers << MSGBOX_NO;
    w->onCalibrationClicked();
    VxCalibrationDlg* dlg = w->m_pCalibrationDlg;
    ASSERT_NE(dlg, nullptr);
    dlg->onLengthChanged(1554.0);
    dlg->m_pMagnifyBox->setEditText("20X");
    dlg->m_pUnitBox->setCurrentIndex(1); // um
    dlg->m_pActualEdit->setText("1554");
    ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
    dlg->onOk();
    ASSERT_EQ(w->m_listCalibration.size(), 1);
    // Stored at the preview's scale, where the live view measures with it.
    EXPECT_NEAR(w->m_listCalibration[0].resolution, 1e6 / scale, 1e-3);
    EXPECT_EQ(w->getCurCalibration().magnification, "20X");

    VxImageView* second = snap(cam);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->getMManager()->m_resolution, 1e6, 1e-3);
}

} // namespace
