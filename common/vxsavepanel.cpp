/*
 * Builds a form of naming rules and keeps it in step with a file namer, which holds one set of
 * values for images and another for recordings. The controls show one half at a time. A change
 * made in a control goes straight into the namer's parameters for that half, and the example name
 * is then made again. Loading parameters or switching halves runs the other way: the controls are
 * refilled from the namer with their signals blocked. Which half is meant is always asked of the
 * radio buttons, so they must be set before the controls are refilled.
 */
#include "common/vxsavepanel.h"

#include "common/maploader.h"
#include "common/vxdialogprovider.h"

#include <QComboBox>
#include <QFileDialog>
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


VxSavePanel::VxSavePanel(bool showSwitch)
    : QWidget(nullptr)
    , m_bShowSwitch(showSwitch)
{
    // Virtual: a page made to a clock of its own names by it.
    m_namer.setClock([this] { return currentDateTime(); });

    auto* layout = new QVBoxLayout(this);

    // Without the switch both radio pointers stay null and the page shows images only.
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
    // Disabled, so the folder changes only through the browse dialog or a refill from the
    // parameters.
    m_pPathEdit->setEnabled(false);
    m_pPathEdit->setText(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    m_pBrowseBtn = new QPushButton(QStringLiteral("..."), dirBox);
    m_pBrowseBtn->setFocusPolicy(Qt::NoFocus);
    m_pSubPathBox = new QComboBox(dirBox);
    // The position in this list is what the parameters store: 0 for no sub-folder, 1 for the date,
    // 2 for year, month and day. Reordering the entries would change the meaning of stored values.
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
    // Stored by position as well, so a new rule belongs at the end and needs a matching case in
    // the namer.
    m_pRulesBox->addItem(QStringLiteral("yymmddHHMMSS"));
    m_pRulesBox->addItem(QStringLiteral("yyyymmddHHMMSS"));
    m_pRulesBox->addItem(QStringLiteral("yy-mm-dd-HH-MM-SS"));
    m_pRulesBox->addItem(QStringLiteral("yyyy-mm-dd-HH-MM-SS"));
    m_pRulesBox->addItem(langText("ids_nameformatnnnn"));
    m_pRulesBox->setCurrentIndex(4);
    m_pPrefixEdit = new QLineEdit(fileBox);
    m_pPrefixEdit->setMaxLength(VxFileNamer::kMaxPrefixLength);
    // Separators and control characters can't be typed, so a prefix can't name another folder. The
    // star lets it be empty.
    m_pPrefixEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\\\x00-\\x1f]*")), m_pPrefixEdit));
    m_pTypeBox = new QComboBox(fileBox);
    // The same entries in the same order as setImageMode() puts back, since the stored type is an
    // index into them.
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

    // Connected only after the controls have their first values, so that filling them above writes
    // nothing into the namer.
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

bool VxSavePanel::imageShown() const
{
    // The order of the test matters: with no switch the null radio button is never touched.
    return !m_bShowSwitch || m_pImageRadio->isChecked();
}

void VxSavePanel::setParams(SSParam param)
{
    // The namer takes the values first, because setImageMode() reads them back from it.
    m_namer.setParams(param);
    setImageMode(imageShown());
}

SSParam VxSavePanel::getParams() const
{
    // Nothing is gathered from the controls here: each handler has already stored its change.
    return m_namer.params();
}

void VxSavePanel::setImageMode(bool image)
{
    // The controls are filled from the stored half; their change signals
    // must not write the shown values back into the other half.
    const QSignalBlocker b1(m_pPrefixEdit);
    const QSignalBlocker b2(m_pSubPathBox);
    const QSignalBlocker b3(m_pRulesBox);
    const QSignalBlocker b4(m_pTypeBox);
    m_pPathEdit->setText(image ? m_namer.params().imageDir : m_namer.params().videoDir);
    m_pPrefixEdit->setText(image ? m_namer.params().imagePrefix : m_namer.params().videoPrefix);
    const int sub = image ? m_namer.params().imageSubPath : m_namer.params().videoSubPath;
    // A stored index outside the list selects nothing: 7 with three entries gives -1 and a blank
    // box. With the signals blocked, the stored 7 itself stays.
    m_pSubPathBox->setCurrentIndex(sub >= 0 && sub < m_pSubPathBox->count() ? sub : -1);
    const int rule = image ? m_namer.params().imageRule : m_namer.params().videoRule;
    m_pRulesBox->setCurrentIndex(rule >= 0 && rule < m_pRulesBox->count() ? rule : -1);

    // Clearing and refilling move the current index, which unblocked would overwrite the stored
    // type before it is read below.
    m_pTypeBox->clear();
    if (image)
        m_pTypeBox->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"),
                              QStringLiteral("fits")});
    else
        m_pTypeBox->addItem(QStringLiteral("mp4"));
    const int type = image ? m_namer.params().imageType : m_namer.params().videoType;
    // The range depends on the half: 2 is tif for images, but with mp4 as the sole entry it gives
    // -1.
    m_pTypeBox->setCurrentIndex(type >= 0 && type < m_pTypeBox->count() ? type : -1);
    m_pTypeBox->setEnabled(m_pTypeBox->count() > 1);
    updateExampleLabel();
}

void VxSavePanel::updateExampleLabel()
{
    // The namer asks whether the name is for a video, hence the negation.
    m_pExampleLabel->setText(m_namer.exampleName(!imageShown()));
}

void VxSavePanel::onCurPrefixChanged(QString text)
{
    // A null string becomes an empty, non-null one before it is cleaned and stored.
    if (text.isNull())
        text = QStringLiteral("");
    text = VxFileNamer::cleanPrefix(text);
    if (imageShown())
        m_namer.params().imagePrefix = text;
    else
        m_namer.params().videoPrefix = text;
    updateExampleLabel();
}

void VxSavePanel::onCurSubPathChanged(int index)
{
    if (imageShown())
        m_namer.params().imageSubPath = index;
    else
        m_namer.params().videoSubPath = index;
    updateExampleLabel();
}

void VxSavePanel::onCurRulesChanged(int index)
{
    if (imageShown())
        m_namer.params().imageRule = index;
    else
        m_namer.params().videoRule = index;
    updateExampleLabel();
}

void VxSavePanel::onCurTypeChanged(int index)
{
    // The same index means different types in the two halves: 0 is jpg for images and mp4 for
    // recordings.
    if (imageShown())
        m_namer.params().imageType = index;
    else
        m_namer.params().videoType = index;
    updateExampleLabel();
}

void VxSavePanel::onImageClicked(bool checked)
{
    // The radio buttons are settled before the refill, as the example label asks them for the
    // half. setChecked() doesn't emit clicked(), so the two handlers don't call each other.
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
    // Taken once before the dialog opens, so the starting folder and the chosen one belong to the
    // same half.
    const bool image = imageShown();
    QString start = m_pPathEdit->text();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(image ? QStandardPaths::PicturesLocation
                                                       : QStandardPaths::MoviesLocation);
    const QString chosen =
        dialogProvider()->getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the folder stays as it was.
    if (!chosen.isEmpty()) {
        m_pPathEdit->setText(chosen);
        if (image)
            m_namer.params().imageDir = chosen;
        else
            m_namer.params().videoDir = chosen;
    }
    updateExampleLabel();
}
