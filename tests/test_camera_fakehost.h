#pragma once
// A camera host that records what the camera asks of the application.

#include "camera/vxcamerahost.h"
#include "tests/support/waituntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#define CAM_WAIT(cond, ms) WAIT_TRUE(cond, ms)

struct FakeCameraHost : VxCameraHost {
    FakeCameraHost() { VxCameraHost::set(this); }
    ~FakeCameraHost() override { VxCameraHost::set(nullptr); }

    // What the host answers.
    bool liveCurrent = true;
    bool layer = true;
    double res = 1000.0;
    QString watermark;
    QStringList names; // handed out in order by saveFileName
    double interval = 0.0;
    int num = 0;
    int total = -1;
    int comp = -1;
    // Write files through the real maker-note store and FITS writer.
    bool realWriters = false;
    // Hand frames to the main window's current view as well.
    bool realView = false;

    // What the camera did.
    mutable int compAsked = 0;
    int presented = 0;
    QSize presentedSize;
    QByteArray lastPresented;
    int nameRequests = 0;
    QStringList calls;
    QString fitsPath;
    int fitsW = 0, fitsH = 0;
    QByteArray fitsData;
    QString notePath;
    double noteRes = 0.0;
    int noteShapes = -1;

    // Live processing.
    bool canOpenView = true;
    bool viewOpen = false;
    eAdvMode viewMode = ADV_STITCH;
    QSize viewSize;
    int stitchPresents = 0;
    int edfPresents = 0;
    QByteArray edfShown;
    int ended = 0;
    int resets = 0;
    QStringList messages;
    QStringList statuses;
    bool expanding = false;
    CVxProcessor* installed = nullptr;

    bool openProcessingView(eAdvMode mode, int w, int h) override
    {
        if (!canOpenView)
            return false;
        viewOpen = true;
        viewMode = mode;
        viewSize = QSize(w, h);
        return true;
    }
    void installStitchProcessor(CVxProcessor* e) override { installed = e; }
    void presentStitch(void*, int, int, int, int, int, int, int, float, bool, bool) override
    {
        ++stitchPresents;
    }
    void presentEdfResult(void* rgb, int w, int h) override
    {
        ++edfPresents;
        edfShown = QByteArray(static_cast<const char*>(rgb), ((24 * w + 31) / 32) * 4 * h);
    }
    bool isProcessingView(eAdvMode mode) const override { return viewOpen && mode == viewMode; }
    void setStitchExpanding(bool on) override { expanding = on; }
    void endProcessing() override
    {
        ++ended;
        viewOpen = false;
    }
    void resetAdvStatus() override { ++resets; }
    void showMessage(const QString& text) override { messages << text; }
    void showStatus(const QString& text) override { statuses << text; }

    void presentFrame(QImage const& frame) override
    {
        ++presented;
        presentedSize = frame.size();
        lastPresented = QByteArray(reinterpret_cast<const char*>(frame.constBits()), int(frame.sizeInBytes()));
        if (realView)
            VxCameraHost::presentFrame(frame);
    }
    bool isLiveViewCurrent() const override { return liveCurrent; }
    QString liveWatermark() const override { return watermark; }
    QString saveFileName(bool video) override
    {
        ++nameRequests;
        calls << (video ? "name:video" : "name:image");
        return names.isEmpty() ? QString() : names.takeFirst();
    }
    bool withLayer() const override { return layer; }
    double resolution() const override { return res; }
    double captureTime() const override { return interval; }
    int captureNum() const override { return num; }
    int captureTotalTime() const override { return total; }
    int captureCompTime() const override
    {
        ++compAsked;
        return comp;
    }
    void burnWatermark(const QString& text, QImage& img) override
    {
        calls << "watermark:" + text;
        if (realWriters)
            VxCameraHost::burnWatermark(text, img);
    }
    void burnShapes(const QList<VxShape*>& shapes, QImage&) override
    {
        calls << QString("burn:%1").arg(shapes.size());
    }
    bool saveMakerNote(const QString& path, double r, const QList<VxShape*>& shapes) override
    {
        calls << "note";
        notePath = path;
        noteRes = r;
        noteShapes = shapes.size();
        return realWriters ? VxCameraHost::saveMakerNote(path, r, shapes) : true;
    }
    bool writeFits(const QString& path, int w, int h, const unsigned char* rgb) override
    {
        calls << "fits";
        fitsPath = path;
        fitsW = w;
        fitsH = h;
        fitsData = QByteArray(reinterpret_cast<const char*>(rgb), w * h * 3);
        return realWriters ? VxCameraHost::writeFits(path, w, h, rgb) : true;
    }
};
