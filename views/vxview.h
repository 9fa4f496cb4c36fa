#pragma once
// The display views of the document tabs: a drawing surface with two scroll
// bars, zoom presets and fit, the save dialog and the save road, and the
// measurement messages relayed to the main window.

#include "common/vxdefine.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

// Zoom presets in percent; index i of the zoom list means entry i.
extern const int g_zoom[13];

class QHBoxLayout;
class QScrollBar;
class VxMeasureManager;
class VxPresentWidget;
class VxWidget;

class VxView : public QWidget
{
    Q_OBJECT
public:
    explicit VxView(QWidget* parent = nullptr);

    virtual void setInitSize(int w, int h) {}
    virtual void resetMManager() {}
    virtual VxMeasureManager* getMManager() { return nullptr; }
    virtual QPointF getCenter2Image() const { return QPointF(0, 0); }
    virtual double getWidth2Image() const;
    virtual QString getCanvSizeInfo() const;
    virtual QString getCanvResInfo() const { return QString(); }
    virtual bool saveEnabled() const { return false; }
    virtual bool quickSaveEnabled() const { return false; }
    virtual void setProcessing(bool const& on) { m_bProcessing = on; }
    virtual double getScale() const { return 1.0; }
    virtual void present(void* data, int w, int h) = 0;
    // A camera's live frame (24-bit RGB, rows padded to 4 bytes), which the
    // camera does not write again while a view holds it.
    virtual void presentFrame(QImage const& frame)
    {
        present(const_cast<uchar*>(frame.constBits()), frame.width(), frame.height());
    }
    virtual eViewType type() const = 0;
    virtual QImage getCurImage() { return QImage(); }
    virtual bool supportMeasure() const { return true; }
    // Called by the tabs with the user's answer before the tab goes. False
    // when a save was asked for and did not start: the tab must stay. A
    // save that started (isSaving()) lets the tab go once saveEnded says it
    // was written.
    virtual bool closeView(bool save) { return true; }
    virtual void setWatermark(QString const& text) {}
    virtual QString getWatermark() const { return QString(); }
    // The save dialog with the question for unsupported suffixes; empty when
    // the user cancelled.
    virtual QString getSavePath();
    virtual void setScale(double const& scale) {}
    virtual QSize getWidgetSize() const { return QSize(-1, -1); }
    virtual QSize getCanvasSize() const { return QSize(-1, -1); }
    virtual QSize getFrameSize() const { return getCanvasSize(); }
    // Starts writing the picture into path through the view's surface (none:
    // nothing is written, false); the end comes with saveEnded. False when
    // the write could not start, error then receiving the reason.
    // newFile: the file is written only where none is (a quick save never
    // replaces a file another capture or program put under its name).
    virtual bool saveWithFilePath(QString const& path, bool const& asLayer, QString* error = nullptr,
                                  bool newFile = false);
    virtual void setOffsetY(int const& y) {}
    virtual void setOffsetX(int const& x) {}
    virtual QPoint getOffsetPt() const { return QPoint(0, 0); }

    // Largest zoom preset that shows the whole frame, never above 100 %.
    void fitWindow();
    void updateScale(int const& percent);
    void updateScrollBar(double const& scale);
    int getScaleIndex() const;
    // Saves by the save rules (quick) or through the save dialog. False
    // when nothing is being saved (cancelled, refused, or the view's last
    // save still being written; what needs saying has been said). Otherwise the file is written while the
    // window goes on, and done, when given, then receives whether it was
    // and the name the tab shows (the full name for a quick save); a
    // failure is told first.
    using SaveDone = std::function<void(bool ok, QString const& name)>;
    bool saveImage(bool quick, bool asLayer, SaveDone done = {});
    // True while the view's picture is being written.
    bool isSaving() const;
    // The file the view's save is writing; empty when none.
    QString savingTo() const;
    // True while what the view shows is not what its file holds as far as
    // its shapes' history goes: a save is still being written, or the
    // history is away from the state the last written save copied.
    bool editsUnsaved() const;
    // The view's shapes are shown but kept in no file (its last save went
    // to a format that holds none).
    bool shapesInNoFile() const;

    bool m_bFitted = false;
    bool m_bProcessing = false;
    QHBoxLayout* m_pTopLayout;
    QScrollBar* m_pVScrollBar;
    QScrollBar* m_pHScrollBar;

signals:
    void customMeasureMsg(eMMsg msg, int value);
    void profileMsg(int* data, int length, bool flag);
    void close(eViewType type);
    void scaleIndexChanged(int index);
    void canvChanged();
    // What the view shows came to differ from what its file holds, or to
    // be it again (editsUnsaved).
    void unsavedChanged(bool unsaved);
    // A save of this view ended, after its own handling: name as for
    // saveImage, empty when it failed.
    void saveEnded(bool ok, QString const& name);

public slots:
    void onVerScrollBarChanged(int value);
    void onHorScrollBarChanged(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // False, after saying so, when the file's format cannot keep the
    // measurements of a layer-mode save.
    bool measurementsFit(const QString& path, bool asLayer, bool quick);
    // The status-bar text of a resolution in pixels per metre ("NA" when
    // there is none).
    static QString resolutionInfo(double resolution);
    // Connects a surface's messages, undo state and saves to this view.
    void connectSurface(VxWidget* surface);
    // A save into path was written: the view takes it as its file.
    virtual void saveWritten(QString const& path) {}

private:
    void onSurfaceSaved(bool ok, QString const& path, QString const& why);
    VxWidget* m_pSurface = nullptr;
    // The save saveImage started: told and named here when it ends.
    bool m_bSaveAsked = false;
    bool m_bSaveQuick = false;
    SaveDone m_saveDone;
};

class VxVideoView : public VxView
{
    Q_OBJECT
public:
    explicit VxVideoView(QWidget* parent = nullptr);
    ~VxVideoView() override;

    void setInitSize(int w, int h) override;
    void resetMManager() override;
    VxMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    bool quickSaveEnabled() const override { return true; }
    double getScale() const override;
    void present(void* data, int w, int h) override;
    void presentFrame(QImage const& frame) override;
    eViewType type() const override { return VIEW_VIDEO; }
    bool closeView(bool save) override;
    void setWatermark(QString const& text) override;
    QString getWatermark() const override;
    void setScale(double const& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    void present(QImage const& image);
    void setAuxRect(eAuxRectType type, QRect const& rect);
    void hideAuxRect(eAuxRectType type, bool const& hidden);

    VxPresentWidget* m_pWidget;

signals:
    void auxRectChanged(QRect rect, eAuxRectType type);
    void auxRectChangedFini(QRect rect, eAuxRectType type);
};

class VxImageView : public VxView
{
    Q_OBJECT
public:
    explicit VxImageView(bool unsaved, QWidget* parent = nullptr);
    ~VxImageView() override;

    void setInitSize(int w, int h) override;
    void resetMManager() override;
    VxMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    double getScale() const override;
    void present(void* data, int w, int h) override {}
    eViewType type() const override { return VIEW_IMAGE; }
    QImage getCurImage() override;
    bool supportMeasure() const override;
    bool closeView(bool save) override;
    void setWatermark(QString const& text) override;
    QString getWatermark() const override;
    QString getSavePath() override;
    void setScale(double const& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    void present(QImage const& image);
    // The picture the view is sized for next, shown without a grey one first.
    void preparePicture(QImage const& image);

protected:
    void saveWritten(QString const& path) override;

public:

    VxPresentWidget* m_pWidget;
    bool m_bUnsaved;
    QString m_strFilePath;
    // Image pixels per preview pixel of a snapshot taken at another
    // resolution than the preview; 1 for any other still.
    double m_dPreviewScale = 1.0;
};

class VxProView : public VxView
{
    Q_OBJECT
public:
    explicit VxProView(QWidget* parent = nullptr);

    bool saveEnabled() const override { return !m_bSaved; }
    void present(void* data, int w, int h) override {}
    eViewType type() const override { return VIEW_PROCESSING; }
    bool closeView(bool save) override;

    bool m_bSaved = false;

protected:
    void saveWritten(QString const& path) override;
};
