// The main window's own settings: read once at construction, written once
// at a close that was not cancelled. Other program windows share the file:
// a close writes what this window changed, and leaves what another wrote.
#include "app/mainwindow.h"

#include "common/vxsavepanel.h"
#include "app/vxstatusbaritem.h"
#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "common/vxutils.h"
#include "measure/vxmeasurebar.h"

#include <QColor>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

#include <climits>

namespace {
QSettings openStore()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
}

// A settings write that fails is told once, in a box, and stands in the
// status bar until a write succeeds again: the values changed meanwhile
// are lost when the program ends.
void watchSettingsWrites(MainWindow* window)
{
    const QPointer<MainWindow> w(window);
    cfgOnWriteFailure([w](const QString& file, const QString& reason) {
        // A window being destroyed (its panels write their settings as
        // they go) has no status bar left to tell it in.
        if (!w || g_mw != w)
            return;
        const QString name = QStringLiteral("SettingsUnsaved");
        auto* item = w->statusBar()->findChild<VxStatusBarItem*>(name);
        if (reason.isEmpty()) {
            if (item)
                item->setContent(QString());
            w->showStatus(langText("ids_settingssaved"));
            return;
        }
        if (!item) {
            item = new VxStatusBarItem(QString(), w);
            item->setObjectName(name);
            w->statusBar()->addPermanentWidget(item);
        }
        item->setContent(langText("ids_settingsunsaved").arg(reason));
        VxMessageBox box(w, langText("ids_settingsfailed").arg(QDir::toNativeSeparators(file), reason), MSGBOX_OK,
                         MSGBOX_OK);
        box.display();
    });
}

// Entries of IOParam that persist, by index.
struct IOKey {
    const char* key;
    int index;
};
const IOKey kIOKeys[] = {
    {"DebouncerTime_ISO", 5}, {"DebouncerTime_G0", 6}, {"TriggerDelay", 7},
    {"StrobeDelayTime", 10},  {"StrobeDuration", 11},  {"CounterValue", 14},
    {"UserValue", 12},
};

// A stored number is used only within the range the program writes; a
// hand-edited or damaged store gives the default instead.
int storedInt(const QSettings& set, const QString& key, int defaultValue, int minimum, int maximum)
{
    bool ok = false;
    const qlonglong v = set.value(key, defaultValue).toLongLong(&ok);
    return ok && v >= minimum && v <= maximum ? int(v) : defaultValue;
}

// A stored prefix longer than can be typed gives the default (none).
QString storedPrefix(const QSettings& set, const QString& key)
{
    const QString prefix = set.value(key, QString()).toString();
    return prefix.size() > VxFileNamer::kMaxPrefixLength ? QString() : VxFileNamer::cleanPrefix(prefix);
}

const QString kPens = QStringLiteral("Default_Property");
const QString kCalibrations = QStringLiteral("Calibration");

// What the file holds of the window's settings: each key's value (invalid
// when absent), and all that is stored under each array.
QVariantMap storedSettings(QSettings& set, const QStringList& keys)
{
    QVariantMap stored;
    for (const QString& key : keys) {
        if (key != kPens && key != kCalibrations) {
            stored.insert(key, set.value(key));
            continue;
        }
        QVariantMap array;
        set.beginGroup(key);
        for (const QString& k : set.allKeys())
            array.insert(k, set.value(k));
        set.endGroup();
        stored.insert(key, array);
    }
    return stored;
}

// One setting as heldSettings gives it: an array's entries replace all that
// was stored under its name, so that a shorter list leaves none behind.
void writeSetting(QSettings& set, const QString& key, const QVariant& value)
{
    if (key != kPens && key != kCalibrations) {
        set.setValue(key, value);
        return;
    }
    const QVariantList entries = value.toList();
    set.beginWriteArray(key);
    set.remove(QString());
    for (int i = 0; i < entries.size(); ++i) {
        set.setArrayIndex(i);
        const QVariantMap entry = entries.at(i).toMap();
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
            set.setValue(it.key(), it.value());
    }
    set.endArray();
}

// More calibrations than anyone keeps; a larger stored count is damage and
// would stall the start.
constexpr int kMaxCalibrations = 1000;
// Resolutions a calibration can have, in pixels per metre (as the maker
// note keeps them).
constexpr double kMinResolution = 1.0;
constexpr double kMaxResolution = 1e10;

// A language code names a file beside the program; one that could reach
// another folder is not taken.
bool usableLanguageCode(const QString& code)
{
    return !code.isEmpty() && !code.contains(QLatin1Char('/')) &&
           !code.contains(QLatin1Char('\\')) && !code.contains(QLatin1String(".."));
}
} // namespace

QString languageForLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Bulgarian: return QStringLiteral("bg");
    case QLocale::Catalan: return QStringLiteral("ca");
    case QLocale::Chinese:
        switch (locale.country()) {
        case QLocale::HongKong:
        case QLocale::Macau:
        case QLocale::Taiwan:
            return QStringLiteral("hant");
        default:
            return QStringLiteral("hans");
        }
    case QLocale::French: return QStringLiteral("fr");
    case QLocale::German: return QStringLiteral("de");
    case QLocale::Indonesian: return QStringLiteral("id");
    case QLocale::Italian: return QStringLiteral("it");
    case QLocale::Japanese: return QStringLiteral("ja");
    case QLocale::Korean: return QStringLiteral("ko");
    case QLocale::Polish: return QStringLiteral("pl");
    case QLocale::Portuguese:
        return locale.country() == QLocale::Brazil ? QStringLiteral("ptbr") : QStringLiteral("pt");
    case QLocale::Russian: return QStringLiteral("ru");
    case QLocale::Spanish: return QStringLiteral("es");
    case QLocale::Thai: return QStringLiteral("th");
    case QLocale::Turkish: return QStringLiteral("tr");
    case QLocale::Ukrainian: return QStringLiteral("uk");
    default: return QStringLiteral("en");
    }
}

void MainWindow::loadSettings()
{
    // Parsed once for the run: the cameras' settings are read from it too.
    cfgOpen();
    watchSettingsWrites(this);
    QSettings set = openStore();

    m_strWorkDir = set.value(QStringLiteral("DefaultWorkDir"), QDir::homePath()).toString();
    m_iTriggerShowMode = eTriggerShowMode(storedInt(set, QStringLiteral("Trigger_ShowMode"), TSM_SHOW_LIVE,
                                                    TSM_SHOW_LIVE, TSM_SAVE));
    // The measurement tool bar clamps it to its list.
    m_iCalibrationIndex = storedInt(set, QStringLiteral("CalibrationIndex"), 1, 0, kMaxCalibrations);
    m_bWithLayer = set.value(QStringLiteral("MeasureWithLayer"), true).toBool();
    m_iPanelWidth = storedInt(set, QStringLiteral("PanelWidth"), DpiScale(320), INT_MIN, INT_MAX);
    if (m_iPanelWidth < DpiScale(320))
        m_iPanelWidth = DpiScale(320);
    else if (m_iPanelWidth > DpiScale(640))
        m_iPanelWidth = DpiScale(640);

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    m_saveParam.imageDir = set.value(QStringLiteral("SavePath_Image"), pictures).toString();
    m_saveParam.imageSubPath = storedInt(set, QStringLiteral("SaveSubPath_Image"), 0, 0, 2);
    m_saveParam.imagePrefix = storedPrefix(set, QStringLiteral("SavePrefix_Image"));
    m_saveParam.imageRule = storedInt(set, QStringLiteral("SaveRules_Image"), 4, 0, 4);
    m_saveParam.imageType = storedInt(set, QStringLiteral("SaveType_Image"), 0, 0, 3);
    m_saveParam.videoDir = set.value(QStringLiteral("SavePath_Video"), movies).toString();
    m_saveParam.videoSubPath = storedInt(set, QStringLiteral("SaveSubPath_Video"), 0, 0, 2);
    m_saveParam.videoPrefix = storedPrefix(set, QStringLiteral("SavePrefix_Video"));
    m_saveParam.videoRule = storedInt(set, QStringLiteral("SaveRules_Video"), 4, 0, 4);
    m_saveParam.videoType = storedInt(set, QStringLiteral("SaveType_Video"), 0, 0, 1);

    for (const IOKey& k : kIOKeys)
        m_ioParam[k.index] = storedInt(set, QLatin1String(k.key), 0, INT_MIN, INT_MAX);

    m_strLang = set.value(QStringLiteral("SettingLang"), QString()).toString();
    // The default locale is the system's; the program never replaces it.
    if (!usableLanguageCode(m_strLang))
        m_strLang = languageForLocale(QLocale());

    m_listMeasureState.clear();
    for (const QString& title : getInfoList(false))
        m_listMeasureState.append(
            set.value(QStringLiteral("MeasureState_") + title, true).toBool());

    m_listShapeProperty.clear();
    set.beginReadArray(QStringLiteral("Default_Property"));
    for (int i = 0; i < 25; ++i) {
        set.setArrayIndex(i);
        tagShapeProperty prop;
        prop.index = 0;
        prop.type = eShapeType(i);
        const QVariant color = set.value(QStringLiteral("DefaultColor"));
        prop.color = color.canConvert<QColor>() ? color.value<QColor>() : QColor();
        if (!prop.color.isValid())
            prop.color = getDefColor(eShapeType(i));
        prop.lineWidth = storedInt(set, QStringLiteral("DefaultWidth"), 0, VX_MIN_PEN_WIDTH, VX_MAX_PEN_WIDTH);
        prop.style = ePenStyle(storedInt(set, QStringLiteral("DefaultStyle"), PEN_SOLID, PEN_SOLID, PEN_DASH_DOT_DOT));
        m_listShapeProperty.append(prop);
    }
    set.endArray();

    m_listCalibration.clear();
    const int n = qBound(0, set.beginReadArray(QStringLiteral("Calibration")), kMaxCalibrations);
    for (int i = 0; i < n; ++i) {
        set.setArrayIndex(i);
        Calibration c;
        c.magnification = set.value(QStringLiteral("Magnification"), QString()).toString();
        bool ok = false;
        c.resolution = set.value(QStringLiteral("Resolution"), 0.0).toDouble(&ok);
        if (!ok || !(c.resolution >= kMinResolution && c.resolution <= kMaxResolution))
            c.resolution = 0.0;
        c.unit = eUnit(storedInt(set, QStringLiteral("Unit"), UNIT_PX, UNIT_PX, UNIT_INCH));
        m_listCalibration.append(c);
    }
    set.endArray();
    m_storedAtStart = storedSettings(set, heldSettings().keys());
}

QVariantMap MainWindow::heldSettings() const
{
    QVariantMap held;
    held.insert(QStringLiteral("DefaultWorkDir"), m_strWorkDir);
    held.insert(QStringLiteral("Trigger_ShowMode"), int(m_iTriggerShowMode));
    held.insert(QStringLiteral("CalibrationIndex"),
                m_pMeasureBar ? m_pMeasureBar->getMagnifyIndex() : m_iCalibrationIndex);
    held.insert(QStringLiteral("MeasureWithLayer"), m_bWithLayer);
    held.insert(QStringLiteral("PanelWidth"), m_iPanelWidth);

    held.insert(QStringLiteral("SavePath_Image"), m_saveParam.imageDir);
    held.insert(QStringLiteral("SaveSubPath_Image"), m_saveParam.imageSubPath);
    held.insert(QStringLiteral("SavePrefix_Image"), m_saveParam.imagePrefix);
    held.insert(QStringLiteral("SaveRules_Image"), m_saveParam.imageRule);
    held.insert(QStringLiteral("SaveType_Image"), m_saveParam.imageType);
    held.insert(QStringLiteral("SavePath_Video"), m_saveParam.videoDir);
    held.insert(QStringLiteral("SaveSubPath_Video"), m_saveParam.videoSubPath);
    held.insert(QStringLiteral("SavePrefix_Video"), m_saveParam.videoPrefix);
    held.insert(QStringLiteral("SaveRules_Video"), m_saveParam.videoRule);
    held.insert(QStringLiteral("SaveType_Video"), m_saveParam.videoType);

    for (const IOKey& k : kIOKeys)
        held.insert(QLatin1String(k.key), m_ioParam[k.index]);

    held.insert(QStringLiteral("SettingLang"), m_strLang);

    const QList<QString> titles = getInfoList(false);
    if (m_listMeasureState.size() == titles.size()) {
        for (int i = 0; i < titles.size(); ++i)
            held.insert(QStringLiteral("MeasureState_") + titles.at(i), m_listMeasureState.at(i));
    }

    QVariantList pens;
    for (const tagShapeProperty& prop : m_listShapeProperty) {
        pens.append(QVariantMap{{QStringLiteral("DefaultColor"), prop.color},
                                {QStringLiteral("DefaultWidth"), prop.lineWidth},
                                {QStringLiteral("DefaultStyle"), int(prop.style)}});
    }
    held.insert(kPens, pens);

    QVariantList calibrations;
    for (const Calibration& c : m_listCalibration) {
        calibrations.append(QVariantMap{{QStringLiteral("Magnification"), c.magnification},
                                        {QStringLiteral("Resolution"), c.resolution},
                                        {QStringLiteral("Unit"), int(c.unit)}});
    }
    held.insert(kCalibrations, calibrations);
    return held;
}

void MainWindow::saveSettings()
{
    const QVariantMap held = heldSettings();
    // After every value the cameras wrote, and told before the window goes
    // when any of them is not in the file.
    cfgFinalWrite([&](QSettings& set) {
        const QVariantMap stored = storedSettings(set, held.keys());
        for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
            // Not changed here, and another window wrote it since the
            // start: that window's value stays.
            if (m_settingsAtStart.value(it.key()) == it.value() &&
                stored.value(it.key()) != m_storedAtStart.value(it.key()))
                continue;
            writeSetting(set, it.key(), it.value());
        }
    });
}
