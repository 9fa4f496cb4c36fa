#pragma once
// The page of save rules for automatically named files: folder, date
// sub-folder, prefix, naming rule and file type, separately for images and
// recordings. Each page has a namer of its own, with its own counter.

#include "common/vxdefine.h"
#include "common/vxfilenamer.h"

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
    // The namer's next free name (VxFileNamer::getFileName).
    QString getFileName(bool video, bool onDisk = true) { return m_namer.getFileName(video, onDisk); }
    VxFileNamer& namer() { return m_namer; }

    bool m_bShowSwitch;

    QLineEdit* m_pPathEdit = nullptr;
    QPushButton* m_pBrowseBtn = nullptr;
    QComboBox* m_pSubPathBox = nullptr;
    QComboBox* m_pRulesBox = nullptr;
    QLineEdit* m_pPrefixEdit = nullptr;
    QComboBox* m_pTypeBox = nullptr;
    QLabel* m_pExampleLabel = nullptr;
    QRadioButton* m_pImageRadio = nullptr;
    QRadioButton* m_pVideoRadio = nullptr;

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

    VxFileNamer m_namer;
};
