/*
 * Stands in for the application while a camera is under test: tests set the answer fields
 * beforehand, the camera calls the overrides, and tests then read the counters and copies left
 * behind. The host registers itself on construction and unregisters on destruction, so it has to
 * outlive the camera's use of it. Captures still go through a real writer, and frames can
 * optionally be passed on to the base class.
 */
#pragma once
// A camera host that records what the camera asks of the application.

#include "camera/vxcamerahost.h"
#include "camera/vxcapturewriter.h"
#include "measure/shapes/vxshapefactory.h"
#include "tests/support/waituntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <memory>

#define CAM_WAIT(cond, ms) WAIT_TRUE(cond, ms)

struct FakeCameraHost : VxCameraHost {
    FakeCameraHost() { VxCameraHost::set(this); }
    ~FakeCameraHost() override
    {
        writer.reset(); // what it has queued is written first
        qDeleteAll(liveShapes);
        VxCameraHost::set(nullptr);
    }

    // What the host answers.
    bool liveCurrent = true;
    bool layer = true;
    // Returned unchanged by resolution().
    double res = 1000.0;
    QString watermark;
    QStringList names; // handed out in order by saveFileName
    double interval = 0.0;
    int num = 0;
    int total = -1;
    int comp = -1;
    // The live view's shapes (the test's; copies go to the camera).
    QList<VxShape*> liveShapes;
    // Captures are written by a real writer.
    std::unique_ptr<VxCaptureWriter> writer{new VxCaptureWriter};
    // Hand frames to the main window's current view as well.
    bool realView = false;

    // What the camera did.
    mutable int compAsked = 0;
    int presented = 0;
    QSize presentedSize;
    QByteArray lastPresented;
    int nameRequests = 0;
    QStringList calls;

    // Live processing.
    bool canOpenView = true;
    // Set by openProcessingView and cleared by endProcessing; viewMode keeps its last value after
    // that, so isProcessingView tests both.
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
    // Only recorded, never deleted here, and endProcessing does not clear it.
    CVxProcessor* installed = nullptr;

    bool openProcessingView(eAdvMode mode, int w, int h) override
    {
        // A refusal leaves viewOpen, viewMode and viewSize as they were.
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
        // Only the call is counted; the canvas and its geometry are not kept.
        ++stitchPresents;
    }
    void presentEdfResult(void* rgb, int w, int h) override
    {
        ++edfPresents;
        // Copies the pixels, since the buffer belongs to the caller. Rows of 24-bit pixels are
        // rounded up to 4 bytes: a width of 5 gives (120 + 31) / 32 = 4 words, or 16 bytes a row,
        // while a width of 4 gives exactly 12.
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
        // A deep copy that includes the row padding, so a test indexing into it must step by the
        // padded stride and not by width * 3.
        lastPresented = QByteArray(reinterpret_cast<const char*>(frame.constBits()), int(frame.sizeInBytes()));
        if (realView)
            VxCameraHost::presentFrame(frame);
    }
    bool isLiveViewCurrent() const override { return liveCurrent; }
    QString liveWatermark() const override { return watermark; }
    QString saveFileName(bool video) override
    {
        // Counted even when no name is left, in which case the answer is an empty string.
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
        // The counter is mutable because this override is const.
        ++compAsked;
        return comp;
    }
    QList<VxShape*> copyLiveShapes() const override
    {
        QList<VxShape*> copies;
        // The caller receives fresh copies to own; the originals stay in liveShapes and are
        // deleted with the host.
        for (const VxShape* shape : liveShapes)
            copies << VxShapeFactory::copyShape(shape);
        return copies;
    }
    // Lends the pointer: the host keeps ownership, and the writer is gone once the host's
    // destructor has begun.
    VxCaptureWriter* captureWriter() const override { return writer.get(); }
};
