/*
 * Edits where and how images and videos are named, and produces the file names themselves.
 * m_saveParam holds an image half and a video half, and one set of controls shows whichever half
 * imageShown selects. Edits go from a control's slot into that half and then to the example label.
 * getFileName works from m_saveParam alone, so it can name a video while the image half is on
 * screen. Combo box indexes are stored as they are, so the order of the entries is part of the
 * meaning of the saved values.
 */
#include "app/vxsavepanel.h"

#include "common/maploader.h"
#include "common/vxdialogprovider.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// Indexed by rules 0 to 3, in the order of the first four entries of m_pRulesBox. Rule 4 has no
// format because it uses the counter.
const char* const kRuleFormats[4] = {"yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss",
                                     "yyyy-MM-dd-HH-mm-ss"};
} // namespace

VxSavePanel::VxSavePanel(bool showSwitch)
    : QWidget(nullptr)
    , m_bShowSwitch(showSwitch)
{
    // Both halves start without a folder, and getFileName returns an empty string for a half until
    // setParams or the browse button supplies one.
    m_saveParam.imageDir = QString();
    m_saveParam.imageSubPath = 0;
    m_saveParam.imagePrefix = QString();
    m_saveParam.imageRule = 4;
    m_saveParam.imageType = 0;
    m_saveParam.videoDir = QString();
    m_saveParam.videoSubPath = 0;
    m_saveParam.videoPrefix = QString();
    m_saveParam.videoRule = 4;
    m_saveParam.videoType = 0;

    auto* layout = new QVBoxLayout(this);

    // The radio buttons exist only with the switch, so other code must check m_bShowSwitch before
    // touching them.
    if (m_bShowSwitch) {
        m_pImageRadio = new QRadioButton(langText("ids_quicksave"), this);
        m_pVideoRadio = new QRadioButton(langText("ids_record"), this);
        m_pImageRadio->setChecked(true);
        layout->addSpacing(1);
        layout->addWidget(m_pImageRadio);
        layout->addWidget(m_pVideoRadio);
    }

    auto* dirBox = new QGroupBox(langText("IDD_AUTO.dir"), this);
    auto* dirGrid = new QGridLayout(dirBox);
    dirGrid->setContentsMargins(10, 10, 10, 10);
    m_pPathEdit = new QLineEdit(dirBox);
    m_pPathEdit->setEnabled(false);
    m_pPathEdit->setText(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    m_pBrowseBtn = new QPushButton(QStringLiteral("..."), dirBox);
    m_pBrowseBtn->setFocusPolicy(Qt::NoFocus);
    // Entry order is the mode number that getSubPathString takes: 0 adds no folder, 1 adds one and
    // 2 adds three nested ones.
    m_pSubPathBox = new QComboBox(dirBox);
    m_pSubPathBox->addItem(langText("ids_none"));
    m_pSubPathBox->addItem(langText("ids_date") + QStringLiteral("(YYMMDD)"));
    m_pSubPathBox->addItem(langText("ids_year") + QStringLiteral("(YYYY)\\") + langText("ids_month") +
                           QStringLiteral("(MM)\\") + langText("ids_day") + QStringLiteral("(DD)"));
    dirGrid->addWidget(new QLabel(langText("IDD_AUTO.base"), dirBox), 0, 0);
    dirGrid->addWidget(m_pPathEdit, 0, 1, 1, 6);
    dirGrid->addWidget(m_pBrowseBtn, 0, 7);
    dirGrid->addWidget(new QLabel(langText("IDD_AUTO.sub"), dirBox), 1, 0);
    dirGrid->addWidget(m_pSubPathBox, 1, 1, 1, 7);
    layout->addSpacing(1);
    layout->addWidget(dirBox);

    auto* fileBox = new QGroupBox(langText("ids_file"), this);
    auto* fileGrid = new QGridLayout(fileBox);
    fileGrid->setContentsMargins(10, 10, 10, 10);
    m_pRulesBox = new QComboBox(fileBox);
    m_pRulesBox->addItem(QStringLiteral("yymmddHHMMSS"));
    m_pRulesBox->addItem(QStringLiteral("yyyymmddHHMMSS"));
    m_pRulesBox->addItem(QStringLiteral("yy-mm-dd-HH-MM-SS"));
    m_pRulesBox->addItem(QStringLiteral("yyyy-mm-dd-HH-MM-SS"));
    m_pRulesBox->addItem(langText("ids_nameformatnnnn"));
    m_pRulesBox->setCurrentIndex(4);
    m_pPrefixEdit = new QLineEdit(fileBox);
    m_pPrefixEdit->setMaxLength(kMaxPrefixLength);
    // This filters what the user types; cleanPrefix covers values arriving by other ways, such as
    // setParams. The edit field owns the validator.
    m_pPrefixEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\\\x00-\\x1f]*")), m_pPrefixEdit));
    m_pTypeBox = new QComboBox(fileBox);
    // The order must match getTypeString, and setImageMode fills in the same list again.
    m_pTypeBox->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"),
                          QStringLiteral("fits")});
    fileGrid->addWidget(new QLabel(langText("IDD_AUTO.for"), fileBox), 0, 0);
    fileGrid->addWidget(m_pRulesBox, 0, 1);
    fileGrid->addWidget(new QLabel(langText("IDD_AUTO.pre"), fileBox), 1, 0);
    fileGrid->addWidget(m_pPrefixEdit, 1, 1);
    fileGrid->addWidget(new QLabel(langText("ids_ftype"), fileBox), 2, 0);
    fileGrid->addWidget(m_pTypeBox, 2, 1);
    layout->addSpacing(2);
    layout->addWidget(fileBox);

    m_pExampleLabel = new QLabel(QStringLiteral("0001.png"), this);
    m_pExampleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addSpacing(2);
    layout->addWidget(m_pExampleLabel);
    layout->addStretch();

    // Connected last, so filling the boxes above triggers no slot before the example label exists.
    connect(m_pBrowseBtn, &QPushButton::clicked, this, &VxSavePanel::onBrowsePath);
    connect(m_pPrefixEdit, &QLineEdit::textChanged, this, &VxSavePanel::onCurPrefixChanged);
    connect(m_pSubPathBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxSavePanel::onCurSubPathChanged);
    connect(m_pRulesBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxSavePanel::onCurRulesChanged);
    connect(m_pTypeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxSavePanel::onCurTypeChanged);
    if (m_bShowSwitch) {
        connect(m_pImageRadio, &QRadioButton::clicked, this, &VxSavePanel::onImageClicked);
        connect(m_pVideoRadio, &QRadioButton::clicked, this, &VxSavePanel::onVideoClicked);
    }
}

QDateTime VxSavePanel::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

// Without the switch the panel always shows the image half, and the short circuit avoids the radio
// button that was not created.
bool VxSavePanel::imageShown() const
{
    return !m_bShowSwitch || m_pImageRadio->isChecked();
}

// Prefixes are cleaned before they are stored, so the controls and the example label show the same
// text that goes into file names.
void VxSavePanel::setParams(SSParam param)
{
    m_saveParam = param;
    m_saveParam.imagePrefix = cleanPrefix(param.imagePrefix);
    m_saveParam.videoPrefix = cleanPrefix(param.videoPrefix);
    setImageMode(imageShown());
}

SSParam VxSavePanel::getParams() const
{
    return m_saveParam;
}

// Loads one half into the controls. The radio buttons must already agree with the argument,
// because updateExampleLabel asks imageShown and not this parameter.
void VxSavePanel::setImageMode(bool image)
{
    // The controls are filled from the stored half; their change signals
    // must not write the shown values back into the other half.
    const QSignalBlocker b1(m_pPrefixEdit);
    const QSignalBlocker b2(m_pSubPathBox);
    const QSignalBlocker b3(m_pRulesBox);
    const QSignalBlocker b4(m_pTypeBox);
    m_pPathEdit->setText(image ? m_saveParam.imageDir : m_saveParam.videoDir);
    m_pPrefixEdit->setText(image ? m_saveParam.imagePrefix : m_saveParam.videoPrefix);
    const int sub = image ? m_saveParam.imageSubPath : m_saveParam.videoSubPath;
    // An index outside the list selects nothing, while the stored value stays as it was because
    // signals are blocked. With three entries, a stored 3 gives a blank box.
    m_pSubPathBox->setCurrentIndex(sub >= 0 && sub < m_pSubPathBox->count() ? sub : -1);
    const int rule = image ? m_saveParam.imageRule : m_saveParam.videoRule;
    m_pRulesBox->setCurrentIndex(rule >= 0 && rule < m_pRulesBox->count() ? rule : -1);

    // The list is refilled before the index is chosen because the range check uses its count. A
    // stored 2 selects tif for images but nothing for video, whose list holds one entry.
    m_pTypeBox->clear();
    if (image)
        m_pTypeBox->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"),
                              QStringLiteral("fits")});
    else
        m_pTypeBox->addItem(QStringLiteral("mp4"));
    const int type = image ? m_saveParam.imageType : m_saveParam.videoType;
    m_pTypeBox->setCurrentIndex(type >= 0 && type < m_pTypeBox->count() ? type : -1);
    m_pTypeBox->setEnabled(m_pTypeBox->count() > 1);
    updateExampleLabel();
}

// Drops slashes, backslashes and control characters, so a prefix cannot add folder levels to the
// path: "a/b\c" becomes "abc".
QString VxSavePanel::cleanPrefix(const QString& prefix)
{
    QString clean(QLatin1String(""));
    for (const QChar c : prefix)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean.append(c);
    return clean;
}

// The result begins with a slash, so it can be appended directly to a folder; mode 0 and unknown
// modes add nothing.
QString VxSavePanel::getSubPathString(int const& mode, QDateTime const& when)
{
    switch (mode) {
    case 1:
        return QStringLiteral("/") + when.toString(QStringLiteral("yyMMdd"));
    case 2:
        return QStringLiteral("/") + when.toString(QStringLiteral("yy")) + QStringLiteral("/") +
               when.toString(QStringLiteral("MM")) + QStringLiteral("/") +
               when.toString(QStringLiteral("dd"));
    default:
        return QString();
    }
}

// Rule 2 at 14:07:09 gives a text ending in "-14-07-09". Rule 4 and values outside the list give
// an empty string, so callers handle the counter themselves.
QString VxSavePanel::getRuleString(int const& rule, QDateTime const& when)
{
    if (rule >= 0 && rule < 4)
        return when.toString(QLatin1String(kRuleFormats[rule]));
    return QString();
}

QString VxSavePanel::getTypeString(int const& type, bool video)
{
    if (video)
        return type == 0 ? QStringLiteral(".mp4") : QStringLiteral(".ser");
    // Image types outside the list fall back to jpg.
    switch (type) {
    case 1: return QStringLiteral(".png");
    case 2: return QStringLiteral(".tif");
    case 3: return QStringLiteral(".fits");
    default: return QStringLiteral(".jpg");
    }
}

QString VxSavePanel::appendSuffix(bool video, QString base) const
{
    return base + getTypeString(video ? m_saveParam.videoType : m_saveParam.imageType, video);
}

// Only builds the text; getFileName is what creates the folder.
QString VxSavePanel::getPath(bool video) const
{
    const QString dir = video ? m_saveParam.videoDir : m_saveParam.imageDir;
    const int sub = video ? m_saveParam.videoSubPath : m_saveParam.imageSubPath;
    return dir + getSubPathString(sub, currentDateTime());
}

void VxSavePanel::updateExampleLabel()
{
    const bool video = !imageShown();
    const int rule = video ? m_saveParam.videoRule : m_saveParam.imageRule;
    // The counter rule shows a fixed sample, so refreshing the label uses up no number.
    const QString part = rule == 4 ? QStringLiteral("0001") : getRuleString(rule, currentDateTime());
    const QString prefix = video ? m_saveParam.videoPrefix : m_saveParam.imagePrefix;
    m_pExampleLabel->setText(appendSuffix(video, getPath(video) + QStringLiteral("/") + prefix + part));
}

bool VxSavePanel::taken(QString const& path) const
{
    // A link at the name, dangling or not, is a file there; a name still
    // being written is the file it will be.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink() || (m_pNamesInUse && m_pNamesInUse->nameInUse(path));
}

// The number goes between the base and the suffix: if 0001.jpg is taken the next try is
// 0001(1).jpg, then 0001(2).jpg. Every candidate goes through taken, so names still being written
// are skipped as well.
QString VxSavePanel::fixDuplicate(bool video, QString const& base) const
{
    QString candidate = appendSuffix(video, base);
    for (int n = 1; taken(candidate); ++n)
        candidate = appendSuffix(video, base + QStringLiteral("(%1)").arg(n));
    return candidate;
}

// Returns a full path that was free when checked, or an empty string when no folder is set or it
// cannot be created, so callers must test for that. Calling it has effects: it creates the folder
// and, under rule 4, advances the counter.
QString VxSavePanel::getFileName(bool video)
{
    const QString dir = video ? m_saveParam.videoDir : m_saveParam.imageDir;
    // An empty folder would put the date sub-folder at the root.
    if (dir.isEmpty())
        return QString();
    const QString path = getPath(video);
    // mkpath also succeeds when the folder already exists. It runs before the counter moves, so a
    // failure here uses up no number.
    if (!QDir().mkpath(path))
        return QString();
    int rule = video ? m_saveParam.videoRule : m_saveParam.imageRule;
    // A rule outside the list would give a name of the suffix alone.
    if (rule < 0 || rule > 4)
        rule = 4;
    QString part;
    // Images and videos share this counter. Four digits is a minimum width: 7 becomes 0007, and
    // 12345 keeps all its digits.
    if (rule == 4)
        part = QString::asprintf("%04d", ++m_iCount);
    else
        part = getRuleString(rule, currentDateTime());
    const QString prefix = cleanPrefix(video ? m_saveParam.videoPrefix : m_saveParam.imagePrefix);
    return fixDuplicate(video, path + QStringLiteral("/") + prefix + part);
}

void VxSavePanel::onCurPrefixChanged(QString text)
{
    if (text.isNull())
        text = QStringLiteral("");
    text = cleanPrefix(text);
    if (imageShown())
        m_saveParam.imagePrefix = text;
    else
        m_saveParam.videoPrefix = text;
    updateExampleLabel();
}

// The index goes to the half on screen, which is why setImageMode blocks this signal while it
// switches halves.
void VxSavePanel::onCurSubPathChanged(int index)
{
    if (imageShown())
        m_saveParam.imageSubPath = index;
    else
        m_saveParam.videoSubPath = index;
    updateExampleLabel();
}

void VxSavePanel::onCurRulesChanged(int index)
{
    if (imageShown())
        m_saveParam.imageRule = index;
    else
        m_saveParam.videoRule = index;
    updateExampleLabel();
}

void VxSavePanel::onCurTypeChanged(int index)
{
    if (imageShown())
        m_saveParam.imageType = index;
    else
        m_saveParam.videoType = index;
    updateExampleLabel();
}

// The other button is set first because setImageMode relies on the radio state. Only clicked is
// connected, and setChecked does not emit it, so the two slots do not call each other.
void VxSavePanel::onImageClicked(bool checked)
{
    m_pVideoRadio->setChecked(!checked);
    setImageMode(checked);
}

void VxSavePanel::onVideoClicked(bool checked)
{
    m_pImageRadio->setChecked(!checked);
    setImageMode(!checked);
}

void VxSavePanel::onBrowsePath()
{
    // Read once before the dialog opens, so the start folder and the stored result belong to the
    // same half.
    const bool image = imageShown();
    QString start = m_pPathEdit->text();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(image ? QStandardPaths::PicturesLocation
                                                       : QStandardPaths::MoviesLocation);
    const QString chosen =
        dialogProvider()->getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    // Cancelling returns an empty string, which leaves the stored folder as it was.
    if (!chosen.isEmpty()) {
        m_pPathEdit->setText(chosen);
        if (image)
            m_saveParam.imageDir = chosen;
        else
            m_saveParam.videoDir = chosen;
    }
    updateExampleLabel();
}
