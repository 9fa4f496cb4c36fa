#include "camera/vxcamerahost.h"

#include "app/mainwindow.h"
#include "app/vxmessagebox.h"
#include "common/cfits.h"
#include "measure/vxexiv2manager.h"

#include <QByteArray>

namespace {
VxCameraHost g_defaultHost;
VxCameraHost* g_host = nullptr;
} // namespace

VxCameraHost* VxCameraHost::get()
{
    return g_host ? g_host : &g_defaultHost;
}

void VxCameraHost::set(VxCameraHost* host)
{
    g_host = host;
}

void VxCameraHost::presentFrame(void*, int, int) {}

void VxCameraHost::presentLiveAndFit(void*, int, int) {}

bool VxCameraHost::isLiveViewCurrent() const
{
    return false;
}

QString VxCameraHost::liveWatermark() const
{
    return QString();
}

QList<VxShape*> VxCameraHost::liveShapes() const
{
    return QList<VxShape*>();
}

void VxCameraHost::hideLiveAeRect(bool) {}

QString VxCameraHost::saveFileName(bool video)
{
    return g_mw ? g_mw->getSaveFileName(video) : QString();
}

bool VxCameraHost::withLayer() const
{
    return g_mw ? g_mw->m_bWithLayer : true;
}

double VxCameraHost::resolution() const
{
    return g_mw ? g_mw->getResolution() : 0.0;
}

double VxCameraHost::captureTime() const
{
    return 0.0;
}

int VxCameraHost::captureNum() const
{
    return 0;
}

int VxCameraHost::captureTotalTime() const
{
    return -1;
}

int VxCameraHost::captureCompTime() const
{
    return -1;
}

bool VxCameraHost::openProcessingView(eAdvMode, int, int)
{
    return false;
}

void VxCameraHost::installStitchProcessor(CVxProcessor*) {}

void VxCameraHost::presentStitch(void*, int, int, int, int, int, int, int, float, bool, bool) {}

void VxCameraHost::presentEdfResult(void*, int, int) {}

bool VxCameraHost::isProcessingView(eAdvMode) const
{
    return false;
}

void VxCameraHost::setStitchExpanding(bool) {}

void VxCameraHost::endProcessing() {}

void VxCameraHost::resetAdvStatus() {}

void VxCameraHost::showMessage(const QString& text)
{
    VxMessageBox box(g_mw, text, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

void VxCameraHost::burnWatermark(const QString& text, QImage& image)
{
    VxExiv2Manager::sharedInstance()->burnWatermark(text, image);
}

void VxCameraHost::burnShapes(const QList<VxShape*>&, QImage&) {}

bool VxCameraHost::saveMakerNote(const QString& path, double resolution, const QList<VxShape*>& shapes)
{
    if (shapes.isEmpty())
        return VxExiv2Manager::sharedInstance()->saveRecords(path, resolution, QVector<tagNoteRecord>());
    return false;
}

bool VxCameraHost::writeFits(const QString& path, int w, int h, const unsigned char* rgb)
{
    const QByteArray name = path.toUtf8();
    return CFits::io().write(name.constData(), w, h, const_cast<unsigned char*>(rgb), 3, 8);
}
