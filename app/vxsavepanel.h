#pragma once
// The page of save rules for automatically named files, and the maker of
// those names: folder, date sub-folder, prefix, naming rule and file type,
// separately for images and recordings, with a running counter per page.

#include "common/vxdefine.h"
#include "common/vxnamesinuse.h"

#include <QDateTime>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class VxSavePanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxSavePanel(bool showSwitch);

    void setParams(SSParam param);
    SSParam getParams() const;
    // The next free file name for an image (false) or a recording (true):
    // no file of that name is on the disk or in use; empty when the folder
    // cannot be made.
    QString getFileName(bool video);
    // The names handed out and not yet written, which are taken as files on
    // the disk are (not owned; null for the disk alone).
    void setNamesInUse(const VxNamesInUse* names) { m_pNamesInUse = names; }

    bool m_bShowSwitch;
    SSParam m_saveParam;
    // Running number of the counter rule; one for images and recordings.
    int m_iCount = 0;

    QLineEdit* m_pPathEdit = nullptr;
    QPushButton* m_pBrowseBtn = nullptr;
    QComboBox* m_pSubPathBox = nullptr;
    QComboBox* m_pRulesBox = nullptr;
    QLineEdit* m_pPrefixEdit = nullptr;
    QComboBox* m_pTypeBox = nullptr;
    QLabel* m_pExampleLabel = nullptr;
    QRadioButton* m_pImageRadio = nullptr;
    QRadioButton* m_pVideoRadio = nullptr;

    // Longest prefix that can be typed or is taken from the store: with the
    // longest rule, a "(n)" and a suffix the name stays within the 255
    // bytes a file name may have.
    static constexpr int kMaxPrefixLength = 50;
    // A prefix as names are made from it: without path separators and
    // control characters, so that a name never leaves its folder.
    static QString cleanPrefix(const QString& prefix);

    static QString getSubPathString(int const& mode, QDateTime const& when);
    static QString getRuleString(int const& rule, QDateTime const& when);
    static QString getTypeString(int const& type, bool video);

public slots:
    void onBrowsePath();
    void onCurPrefixChanged(QString text);
    void onCurSubPathChanged(int index);
    void onCurRulesChanged(int index);
    void onCurTypeChanged(int index);
    void onImageClicked(bool checked);
    void onVideoClicked(bool checked);

protected:
    // Local date and time that names are made from.
    virtual QDateTime currentDateTime() const;

private:
    bool imageShown() const;
    void setImageMode(bool image);
    void updateExampleLabel();
    QString getPath(bool video) const;
    QString appendSuffix(bool video, QString base) const;
    QString fixDuplicate(bool video, QString const& base) const;
    bool taken(QString const& path) const;

    const VxNamesInUse* m_pNamesInUse = nullptr;
};
