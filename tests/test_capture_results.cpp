// Capture results in the main window: camera errors and warnings as message
// boxes, the time-lapse dialog and a time-lapse series written to files by
// its rules, the CSV export, and the exact exposure-time entry.
#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "app/vxsavepanel.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/vxmeasureinfo.h"
#include "panels/vxautocapturedlg.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/filetypes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    void SetUp() override
    {
        initIcons();
        g_lib = &simtest::lib();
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
    // Opens the first USB camera whose name holds the word.
    VxCamera* open(const char* word)
    {
        VxCtrlPanel* col = w->m_pCtrlPanel;
        const QList<VXCamList> list = col->m_pCamListPanel->getCamList();
        for (const VXCamList& e : list)
            if (e.type == 1 && e.name.contains(QLatin1String(word))) {
                col->onCamClicked(e);
                break;
            }
        return col->m_pCamera;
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

    FakeDialogs fake;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
    QTemporaryDir dir;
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
    VxAutoCaptureDlg& dlg = *w->m_pAutoCaptureDlg;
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

// N frames at an interval give exactly N readable files of the chosen type;
// FITS of an odd width passes the FITS checker.
TEST_F(CaptureResults, TimeLapseOfNFramesGivesNReadableFiles)
{
    const bool haveVerify = !QStandardPaths::findExecutable(QStringLiteral("fitsverify")).isEmpty();
    const struct { int type; const char* suffix; int interval; } cases[] = {
        {0, "jpg", 1}, {2, "tif", 0}, {3, "fits", 0}};
    VxCamera* cam = open("Colour");
    ASSERT_NE(cam, nullptr);
    WAIT_TRUE(cam->m_bmi.biWidth > 0, 10000);
    w->m_pCtrlPanel->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(2); // 1001 x 751
    WAIT_TRUE(cam->m_bmi.biWidth == 1001, 10000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString folder = dir.filePath(QString::fromLatin1(c.suffix));
        ASSERT_TRUE(QDir().mkpath(folder));
        w->m_saveParam = rules(folder, c.type);
        answerTimeLapse(c.interval, 3);
        w->onAutoCap();
        ASSERT_TRUE(cam->m_bAutoCap);
        EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostoptimelapse"));
        WAIT_TRUE(!cam->m_bAutoCap, 20000); // the series ends after its count
        EXPECT_EQ(w->m_pAutoCapAct->toolTip(), g_ml->value("ids_videostarttimelapse"));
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

TEST_F(CaptureResults, FileThatCannotBeWrittenIsReportedAndTheSeriesGoesOn)
{
    VxCamera* cam = open("Colour");
    ASSERT_NE(cam, nullptr);
    // A name longer than the file system takes: every write fails.
    const QString folder = dir.filePath("long");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->m_saveParam = rules(folder, 0);
    w->m_saveParam.imagePrefix = QString(300, QLatin1Char('a'));
    QStringList messages;
    QObject::connect(w->statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (!m.isEmpty())
            messages << m;
    });
    answerTimeLapse(0, 2);
    w->onAutoCap();
    ASSERT_TRUE(cam->m_bAutoCap);
    WAIT_TRUE(!cam->m_bAutoCap, 20000);
    ASSERT_EQ(messages.size(), 2) << messages.join('|').toStdString();
    for (const QString& m : messages) {
        EXPECT_TRUE(m.startsWith(QStringLiteral("Failed to save the file"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("aaaa")));
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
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
        if (!e.accepted)
            EXPECT_TRUE(fake.boxes.last().text.contains(QStringLiteral("0.10ms")));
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

} // namespace
