#include "camera/vxcamerahost.h"

#include "measure/vxexiv2manager.h"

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

QString VxCameraHost::saveFileName(bool)
{
    return QString();
}

bool VxCameraHost::withLayer() const
{
    return true;
}

double VxCameraHost::resolution() const
{
    return 0.0;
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

bool VxCameraHost::writeFits(const QString&, int, int, const unsigned char*)
{
    return false;
}
