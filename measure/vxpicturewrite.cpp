#include "measure/vxpicturewrite.h"

#include "common/cfits.h"
#include "common/vximagefile.h"
#include "common/vxpngchunks.h"
#include "common/vxsavefile.h"
#include "measure/vxexiv2manager.h"

#include <QFile>
#include <QFileInfo>

std::shared_ptr<VxShapeEnv> vxShapeEnvSnapshot()
{
    VxShapeEnv* now = VxShapeEnv::current();
    auto env = std::make_shared<VxShapeFixedEnv>();
    env->m_hasView = now->hasView();
    env->m_scale = now->viewScale();
    env->m_resolution = now->resolution();
    env->m_unit = now->unit();
    for (int kind = 0; kind < env->m_pens.size(); ++kind) {
        tagShapeProperty& pen = env->m_pens[kind];
        now->defaultPen(kind, pen.lineWidth, pen.style, pen.color);
    }
    return env;
}

VxOpenedFile VxOpenedFile::before(const QString& path)
{
    VxOpenedFile f;
    f.stamp = VxFileStamp::of(path);
    return f;
}

void VxOpenedFile::confirm(const QByteArray& contentFormat)
{
    format = contentFormat;
    if (!VxFileStamp::of(stamp.path).sameAs(stamp))
        stamp = VxFileStamp();
    if (format == "tiff")
        tiff = vxTiffEncodingOf(stamp.path);
}

bool vxWritePicture(const QString& path, VxPicture& pic, QString* why, std::atomic<qint64>* written)
{
    if (why)
        why->clear();
    const VxSaveTarget mode = pic.replace ? VxSaveTarget::Replace : VxSaveTarget::NewFile;
    if (QFileInfo(path).suffix() == QLatin1String("fits")) {
        QString fitsWhy;
        QString error;
        const bool ok = vxWriteFileSafely(path, [&](const QString& tmp) {
            // The FITS library refuses to create a file that exists.
            QFile::remove(tmp);
            return CFits::io().writeRgb(tmp, pic.image, &fitsWhy);
        }, &error, mode);
        if (!ok && why)
            *why = error.isEmpty() ? fitsWhy : error;
        return ok;
    }

    VxExiv2Manager* store = VxExiv2Manager::sharedInstance();
    if (!pic.watermark.isEmpty() || !pic.burnt.isEmpty()) {
        // Palette and one-bit pictures cannot be painted on: the watermark
        // and the shapes would be lost without a word.
        const QImage::Format f = pic.image.format();
        if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB)
            pic.image = pic.image.convertToFormat(pic.image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                              : QImage::Format_RGB888);
        store->burnWatermark(pic.watermark, pic.image);
        if (!pic.burnt.isEmpty()) {
            std::unique_ptr<VxShapeEnvThreadScope> scope(pic.env ? new VxShapeEnvThreadScope(pic.env.get())
                                                                 : nullptr);
            store->burn(pic.burnt, pic.image);
        }
    }
    // The picture is the opened file's own and goes into a file of its
    // format: the file's compressed picture is kept, the metadata written
    // into a copy of it, the note replaced or, without one, removed.
    const bool burnsNothing = pic.watermark.isEmpty() && pic.burnt.isEmpty();
    if (burnsNothing && pic.own.keepsPixels() && VxImageFile::suffixFormat(path) == pic.own.format) {
        const VxSaveFinish rewrite = [&](const QString& tmp, QString* noteWhy) {
            return store->save(tmp, pic.withNote ? pic.resolution : 0.0,
                               pic.withNote ? pic.noted : QList<VxShape*>(), noteWhy, pic.kept, true);
        };
        bool changed = false;
        if (vxSaveFileCopy(path, pic.own.stamp, rewrite, why, &changed, written, mode)) {
            pic.savedOwn = VxFileStamp::of(path);
            return true;
        }
        // Changed on the disk since it was opened: encoded as any picture.
        if (!changed)
            return false;
        if (why)
            why->clear();
    }
    VxSaveFinish note;
    if (pic.withNote || !pic.kept.isEmpty()) {
        // A PNG saved from a PNG gets the file's own texts, colour and
        // pixel-size chunks in place of the image writer's.
        const bool ownChunks = pic.kept.fromPng() && VxImageFile::suffixFormat(path) == "png";
        note = [&, ownChunks](const QString& tmp, QString* noteWhy) {
            // A format without a maker note keeps the picture alone.
            if (VxExiv2Manager::noteCapacity(path) <= 0)
                return true;
            if (!pic.withNote && pic.kept.hasTags() && !store->save(tmp, 0, {}, noteWhy, pic.kept))
                return false;
            if (pic.withNote && !store->save(tmp, pic.resolution, pic.noted, noteWhy, pic.kept))
                return false;
            return !ownChunks || vxPngSetOwnChunks(tmp, pic.kept.pngChunks(), noteWhy);
        };
    }
    return vxSaveImageFile(path, pic.image, pic.quality, note, why, written, mode, pic.tiff);
}
