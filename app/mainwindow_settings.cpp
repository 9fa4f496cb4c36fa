// The main window's own settings: read once at construction, written once
// at a close that was not cancelled.
#include "app/mainwindow.h"

#include "common/identity.h"
#include "common/vxutils.h"
#include "measure/vxmeasurebar.h"

#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace {
QSettings openStore()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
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
    QSettings set = openStore();

    m_strWorkDir = set.value(QStringLiteral("DefaultWorkDir"), QDir::homePath()).toString();
    m_iTriggerShowMode =
        eTriggerShowMode(set.value(QStringLiteral("Trigger_ShowMode"), 0).toInt());
    m_iCalibrationIndex = set.value(QStringLiteral("CalibrationIndex"), 1).toInt();
    m_bWithLayer = set.value(QStringLiteral("MeasureWithLayer"), true).toBool();
    m_iPanelWidth = set.value(QStringLiteral("PanelWidth"), DpiScale(320)).toInt();
    if (m_iPanelWidth < DpiScale(320))
        m_iPanelWidth = DpiScale(320);
    else if (m_iPanelWidth > DpiScale(640))
        m_iPanelWidth = DpiScale(640);

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    m_saveParam.imageDir = set.value(QStringLiteral("SavePath_Image"), pictures).toString();
    m_saveParam.imageSubPath = set.value(QStringLiteral("SaveSubPath_Image"), 0).toInt();
    m_saveParam.imagePrefix = set.value(QStringLiteral("SavePrefix_Image"), QString()).toString();
    m_saveParam.imageRule = set.value(QStringLiteral("SaveRules_Image"), 4).toInt();
    m_saveParam.imageType = set.value(QStringLiteral("SaveType_Image"), 0).toInt();
    m_saveParam.videoDir = set.value(QStringLiteral("SavePath_Video"), movies).toString();
    m_saveParam.videoSubPath = set.value(QStringLiteral("SaveSubPath_Video"), 0).toInt();
    m_saveParam.videoPrefix = set.value(QStringLiteral("SavePrefix_Video"), QString()).toString();
    m_saveParam.videoRule = set.value(QStringLiteral("SaveRules_Video"), 4).toInt();
    m_saveParam.videoType = set.value(QStringLiteral("SaveType_Video"), 0).toInt();

    for (const IOKey& k : kIOKeys)
        m_ioParam[k.index] = set.value(QLatin1String(k.key), 0).toInt();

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
        prop.color = set.value(QStringLiteral("DefaultColor"), getDefColor(eShapeType(i)))
                         .value<QColor>();
        prop.lineWidth = set.value(QStringLiteral("DefaultWidth"), 0).toInt();
        prop.style = ePenStyle(set.value(QStringLiteral("DefaultStyle"), 0).toInt());
        m_listShapeProperty.append(prop);
    }
    set.endArray();

    m_listCalibration.clear();
    const int n = set.beginReadArray(QStringLiteral("Calibration"));
    for (int i = 0; i < n; ++i) {
        set.setArrayIndex(i);
        Calibration c;
        c.magnification = set.value(QStringLiteral("Magnification"), QString()).toString();
        c.resolution = set.value(QStringLiteral("Resolution"), 0.0).toDouble();
        c.unit = eUnit(set.value(QStringLiteral("Unit"), 0).toInt());
        m_listCalibration.append(c);
    }
    set.endArray();
}

void MainWindow::saveSettings()
{
    QSettings set = openStore();

    set.setValue(QStringLiteral("DefaultWorkDir"), m_strWorkDir);
    set.setValue(QStringLiteral("Trigger_ShowMode"), int(m_iTriggerShowMode));
    set.setValue(QStringLiteral("CalibrationIndex"),
                 m_pMeasureBar ? m_pMeasureBar->getMagnifyIndex() : m_iCalibrationIndex);
    set.setValue(QStringLiteral("MeasureWithLayer"), m_bWithLayer);
    set.setValue(QStringLiteral("PanelWidth"), m_iPanelWidth);

    set.setValue(QStringLiteral("SavePath_Image"), m_saveParam.imageDir);
    set.setValue(QStringLiteral("SaveSubPath_Image"), m_saveParam.imageSubPath);
    set.setValue(QStringLiteral("SavePrefix_Image"), m_saveParam.imagePrefix);
    set.setValue(QStringLiteral("SaveRules_Image"), m_saveParam.imageRule);
    set.setValue(QStringLiteral("SaveType_Image"), m_saveParam.imageType);
    set.setValue(QStringLiteral("SavePath_Video"), m_saveParam.videoDir);
    set.setValue(QStringLiteral("SaveSubPath_Video"), m_saveParam.videoSubPath);
    set.setValue(QStringLiteral("SavePrefix_Video"), m_saveParam.videoPrefix);
    set.setValue(QStringLiteral("SaveRules_Video"), m_saveParam.videoRule);
    set.setValue(QStringLiteral("SaveType_Video"), m_saveParam.videoType);

    for (const IOKey& k : kIOKeys)
        set.setValue(QLatin1String(k.key), m_ioParam[k.index]);

    set.setValue(QStringLiteral("SettingLang"), m_strLang);

    const QList<QString> titles = getInfoList(false);
    if (m_listMeasureState.size() == titles.size()) {
        for (int i = 0; i < titles.size(); ++i)
            set.setValue(QStringLiteral("MeasureState_") + titles.at(i), m_listMeasureState.at(i));
    }

    set.beginWriteArray(QStringLiteral("Default_Property"));
    set.remove(QString());
    for (int i = 0; i < m_listShapeProperty.size(); ++i) {
        set.setArrayIndex(i);
        const tagShapeProperty& prop = m_listShapeProperty.at(i);
        set.setValue(QStringLiteral("DefaultColor"), prop.color);
        set.setValue(QStringLiteral("DefaultWidth"), prop.lineWidth);
        set.setValue(QStringLiteral("DefaultStyle"), int(prop.style));
    }
    set.endArray();

    set.beginWriteArray(QStringLiteral("Calibration"));
    set.remove(QString());
    for (int i = 0; i < m_listCalibration.size(); ++i) {
        set.setArrayIndex(i);
        const Calibration& c = m_listCalibration.at(i);
        set.setValue(QStringLiteral("Magnification"), c.magnification);
        set.setValue(QStringLiteral("Resolution"), c.resolution);
        set.setValue(QStringLiteral("Unit"), int(c.unit));
    }
    set.endArray();
}
