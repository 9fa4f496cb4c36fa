#pragma once

#include "common/vxdefine.h"
#include "panels/vxctrlhost.h"

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QComboBox;
class QDockWidget;
class QTabWidget;
class QProgressBar;
class QToolButton;
class VxAdvBar;
class VxCalibrationDlg;
class VxCaptureWriter;
class VxSavesInUse;
class VxCtrlPanel;
class VxDockBar;
class VxMeasureBar;
class VxMeasureInfo;
class VxSetDlg;
class VxAutoCaptureDlg;
class VxTriggerOptionDlg;
class VxStatusBarItem;
class VxTabWidget;
class VxShapeEnv;
class VxMeasureHost;
class VxViewEnv;
class VxCameraHost;
class VxCtrlHost;
class VxEdfView;
class VxImageView;
class VxStitchView;
class VxVideoView;
class VxView;
struct VudererEventExtra;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // orgName: the organisation whose edition runs, for the control column;
    // the program's own when null.
    explicit MainWindow(QWidget* parent = nullptr, const char* orgName = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override { return QSize(1000, 800); }

    // Rebuilds the dock bar from the panel column's current panels.
    void reLayoutActions();
    void setCapOem(bool const& oem);
    void initZoomComboBox();
    void enableHandleScale(bool enable);
    void setInfoWidgetHidden(bool const& hidden);
    void switchNavBar();

    // Settings store <-> members; run once at construction and once at a
    // close that was not cancelled.
    void loadSettings();
    void saveSettings();
    // Every setting a close writes, as the window holds it now: keys with
    // their values, the two arrays by name with their entries as maps.
    QVariantMap heldSettings() const;
    // The settings as the window held them once started, and as the file
    // had them then: a close writes those the window changed since, and of
    // the others those no other window wrote meanwhile.
    QVariantMap m_settingsAtStart;
    QVariantMap m_storedAtStart;

    // Appends a calibration to the stored list and chooses it on the
    // measurement tool bar with its unit.
    void addCalibration(Calibration calibration);
    // Calibration of the chosen magnification entry (entry 0: none).
    Calibration getCurCalibration() const;
    // Pixels per metre that measurement values use now; 0 when uncalibrated.
    double getResolution() const;
    // Unit to show values in: the unit list's choice while calibrated.
    eUnit getUnit() const;
    // The text of a warning; empty for a code without one.
    QString warningText(eWarnings warning) const;
    // A text in the status bar, until the next one.
    void showStatus(const QString& text);
    // Next automatic file name from the save rules (VxFileNamer::getFileName,
    // onDisk as there); empty (after warning 1, in a box and the status bar)
    // when no folder could be made.
    QString getSaveFileName(bool video, bool onDisk = true);
    // The settings dialog, built at the first call.
    VxSetDlg* setDlg();
    // The time-lapse dialog, built at the first call.
    VxAutoCaptureDlg* autoCaptureDlg() const;
    // The trigger options dialog, built at the first call.
    VxTriggerOptionDlg* triggerOptionDlg();

    // Time-lapse settings the camera reads while a series runs: from the
    // OEM capture panel in OEM capture mode, else from the time-lapse dialog.
    QString getCaptureName();
    int getCaptureNum() const;
    double getCaptureTime() const;
    int getCaptureTotalTime() const;
    int getCaptureCompTime() const;

    // Views and tabs: new views have the tab widget as parent and become
    // tabs through addViewTab.
    VxVideoView* createVideoView();
    VxImageView* createImageView(bool unsaved);
    VxStitchView* createStitchView();
    VxEdfView* createEdfView(ePOS corner);
    void addViewTab(VxView* view, QString name, int width, int height, double resolution, bool makeCurrent);
    // Makes the tab titled exactly name current; false when there is none.
    bool isViewExist(QString const& name) const;
    VxView* videoView() const;
    VxView* processingView() const;
    void resetMeasureStatus();
    // A save of the view ended: its tab's title and the Save action follow,
    // and a window close asked for meanwhile is carried out.
    void onViewSaved(VxView* view, bool ok, QString const& name);
    // Closes the window once nothing is being saved any more.
    void closeWhenSaved();
    // The measurement list following the current view's manager: the row
    // of the shape at index (the current shape for an index outside the
    // list), the rows of the selected, visible, unlocked shapes or all
    // rows, a removed row (-1 all).
    void addMMInfoItem(int index);
    void updateMMInfoItem(bool all);
    void removeMMInfoItem(int index);
    // Between these two the rows of shapes a view is given (a file's) take
    // the lines each text shows in the list from textLines, counted where
    // the texts were read; texts holds those texts, in the shapes' order.
    // A row whose text is not the one counted is counted by the list.
    void beginListingShapes(const QStringList& texts, const QVector<int>& textLines);
    void endListingShapes();
    // Ends the display of a stitch or EDF run; called before its engine goes.
    void endProcessing();
    void resetAdvStatus(bool enable);
    void enableAutoCap(bool enable);
    // The status item of a running time-lapse.
    void updateAutoCapStatus();

    static void VexacamHotPlugCallback(void* ctx);
    static void VudererEventCallback(unsigned event, unsigned value, void* ctx,
                                     VudererEventExtra* extra);

    VxTabWidget* m_pTabWidget = nullptr;
    QTabWidget* m_pInfoTabWidget = nullptr;
    VxCtrlPanel* m_pCtrlPanel = nullptr;
    // Guarded: the dialog deletes itself on close, and a destroyed handler
    // of this window would run on it half destroyed.
    QPointer<VxCalibrationDlg> m_pCalibrationDlg;
    // The view a running calibration belongs to.
    QPointer<VxView> m_pCalibrationView;
    QComboBox* m_pZoomBox = nullptr;
    QAction* m_pOpenAct = nullptr;
    QAction* m_pSaveAct = nullptr;
    QAction* m_pQuickSaveAct = nullptr;
    QAction* m_pAutoCapAct = nullptr;
    QAction* m_pOptionAct = nullptr;
    QAction* m_pAboutAct = nullptr;
    VxStatusBarItem* m_pRecordItem = nullptr;
    VxStatusBarItem* m_pFpsItem = nullptr;
    VxStatusBarItem* m_pTempItem = nullptr;
    VxStatusBarItem* m_pCanvasItem = nullptr;
    VxStatusBarItem* m_pResItem = nullptr;
    VxStatusBarItem* m_pAutoCapItem = nullptr;
    // Shown in the status bar while a large image file is being decoded.
    QProgressBar* m_pOpenProgress = nullptr;
    // An image file is being read; a second open waits for it in
    // m_openQueue and is opened in turn.
    bool m_bOpeningImage = false;
    QStringList m_openQueue;
    // The texts and their counted lines while a file's shapes are listed,
    // and the row the first of them comes at.
    QStringList m_listingTexts;
    QVector<int> m_listingTextLines;
    int m_listingFirstRow = 0;
    // The window was asked to close while a save was written: it closes,
    // asking about unsaved work as ever, once the saves and closings end.
    bool m_bCloseAfterSave = false;
    QString m_strWorkDir;
    // Null until setDlg() first builds it.
    VxSetDlg* m_pSetDlg = nullptr;
    // Null until autoCaptureDlg() first builds it (also from the const
    // readers of its values).
    mutable VxAutoCaptureDlg* m_pAutoCaptureDlg = nullptr;
    // Null until triggerOptionDlg() first builds it.
    VxTriggerOptionDlg* m_pTriggerOptionDlg = nullptr;
    // The save rules the trigger options dialog starts with: those read at
    // start, as if it had been built then.
    SSParam m_triggerSaveParam;
    int m_iUnnamedCount = 0;
    int m_iEdfCount = 0;
    int m_iStitchCount = 0;
    bool m_bMousePressed = false;
    bool m_bHandleScale = true;
    int m_iPanelWidth = 0;
    int m_iInfoHeight = 0;
    QDockWidget* m_pCameraDock = nullptr;
    QDockWidget* m_pInfoDock = nullptr;
    VxDockBar* m_pDockBar = nullptr;
    VxView* m_pCurView = nullptr;
    SSParam m_saveParam;
    IOParam m_ioParam;
    // Language code in use (the base name of its language file).
    QString m_strLang;
    QList<bool> m_listMeasureState;
    QList<tagShapeProperty> m_listShapeProperty;
    eTriggerShowMode m_iTriggerShowMode = TSM_SHOW_LIVE;
    // Triggered frames not saved since the last one that was.
    VxFailureRun m_triggerUnsaved;
    // Writes quick saves, time-lapse and triggered frames off the window's
    // thread; goes last of the members, once what it has queued is written.
    std::unique_ptr<VxCaptureWriter> m_pCaptureWriter;
    VxCaptureWriter* captureWriter() const { return m_pCaptureWriter.get(); }
    // The names the save rules skip: the writer's captures and the tabs'
    // saves being written.
    std::unique_ptr<VxSavesInUse> m_pSavesInUse;
    QList<Calibration> m_listCalibration;
    int m_iCalibrationIndex = 1;
    QToolButton* m_pInfoBtn = nullptr;
    VxMeasureInfo* m_pMeasureInfo = nullptr;
    VxMeasureBar* m_pMeasureBar = nullptr;
    VxAdvBar* m_pAdvBar = nullptr;
    bool m_bWithLayer = true;
    bool m_bCapOem = false;

signals:
    void vudererEvent(unsigned event, unsigned value);

public slots:
    void onOpenAbout();
    void onOpenImage();
    void onShowImage(QFileInfo info);
    void onSaveImage();
    void onAutoCap();
    void onCurZoomScaleIndexChanged(int index);
    void onCurTabChanged(int index);
    void onCurMeasureTabChanged(int index);
    void onUnsavedChanged(bool edited);
    void onSetting();
    void onOpenTriggerOptionDlg();
    void onMultiTrigger(QImage image);
    void onTriggerCounterReset();
    void onHideSideDocks();
    void onShowSideDocks(bool const& hidden);
    void onUpdateList(QString text);
    void handleError(eErrors error);
    void handleWarning(eWarnings warning);
    void onShapeClicked(eActType type);
    void onScaleBarClicked();
    void onMagnifyIndexChanged(int index);
    void onUnitIndexChanged(int index);
    void onCalibrationClicked();
    void onCalibrationComplete(Calibration calibration);
    void onCalibrationApply(double resolution);
    void onDeleteAllClicked();
    void onRecvCustomMsg(eMMsg msg, int value);
    void onRecvProMsg(int* data, int count, bool flag);
    void onRecvTableMsg(eMMsg msg, int value);
    void onHistImageChanged(QImage& image);
    void onInfoBtnClicked();
    void onResLabelDoubleClicked();
    void onExportClicked();
    void onNotifyProfile();
    void setWithLayer(bool const& layer);
    void updateStatusBar();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    // A triggered frame written, or not saved with what to say.
    void triggeredFrameSaved(bool written, const QString& message, const QString& name);
    struct ImageRead;
    // Shows a file read off the window's thread: its refusal or its tab;
    // then the next file asked for meanwhile.
    void showReadImage(const std::shared_ptr<ImageRead>& read);
    // The status bar's bar for a large file being read.
    void showOpenProgress(const ImageRead& read);
    void initStatusBar();
    void initCameraDock(const char* orgName);
    void initDisplayArea();
    void initToolBars();
    // Stops the SDK callbacks from reaching this window.
    void detachCallbacks();
    // Delete, Backspace and the arrow keys act on the current view's
    // selected shapes; true for those keys.
    bool handleKeyEvent(int key);

    // The hosts the views, the camera, the control column and the
    // measurement managers reach this window through; installed while it
    // lives.
    void installHosts();
    void uninstallHosts();
    // The measurement host, which also opens the property dialog for a
    // double click on a shape.
    void installMeasureHost();

    std::unique_ptr<VxShapeEnv> m_pShapeEnv;
    std::unique_ptr<VxMeasureHost> m_pMeasureHost;
    std::unique_ptr<VxViewEnv> m_pViewEnv;
    std::unique_ptr<VxCameraHost> m_pCameraHost;
    std::unique_ptr<VxCtrlHost> m_pCtrlHost;
};

extern MainWindow* g_mw;

extern int g_zoomcnt;

// Language code for a system locale, for a first start with none stored.
QString languageForLocale(const QLocale& locale);
