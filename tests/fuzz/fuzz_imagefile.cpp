// Arbitrary bytes as an image file a user opens: its header read, its maker
// note walked for and the whole picture read, as the open path does. None
// may crash, leak or take long; a note comes only with Ok and is never
// longer than the file (or, inflated from a PNG's text, than that text
// may hold).
#include "common/vximagefile.h"
#include "tests/fuzz/guiinit.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startOffscreenGui(argc, argv);
    // Memory-backed where there is such a folder: every input is a file.
    const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_path = QStringLiteral("%1/orvalis-fuzz-imagefile-%2").arg(dir).arg(qint64(getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    VxImageFile::Header header;
    VxImageFile::probe(g_path, &header);

    // A PNG may keep its Exif compressed, as text of at most an Exif
    // segment's bytes: its note may be longer than the file, not than that.
    const bool png = VxImageFile::contentFormat(QByteArray(reinterpret_cast<const char*>(data), int(qMin<size_t>(size, 8))))
                     == "png";
    const size_t longest = png ? qMax<size_t>(size, 65533) : size;
    QByteArray note;
    const VxImageFile::Status status = VxImageFile::makerNote(g_path, &note);
    if (!note.isEmpty() && (status != VxImageFile::Ok || size_t(note.size()) > longest))
        __builtin_trap();

    QImage image;
    QSize declared;
    VxImageFile::Progress progress;
    if (VxImageFile::read(g_path, &image, &declared, &progress) == VxImageFile::Ok
        && (image.isNull() || !VxImageFile::sizeAllowed(image.size())))
        __builtin_trap();
    return 0;
}
