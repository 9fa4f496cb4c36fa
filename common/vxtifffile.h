#pragma once
// What a TIFF says of how its pixels are stored, read when it is opened, and
// the writer that stores a picture so again: Qt's own TIFF writer knows no
// compression but LZW.

#include <QImage>
#include <QString>
#include <QVector>

class QIODevice;

struct VxTiffEncoding {
    // The TIFF compression code of the file's first page (1 none, 5 LZW,
    // 8 or 32946 Deflate, 32773 PackBits, others the writer does not make);
    // 0 when the file is no TIFF.
    int compression = 0;
    int predictor = 1;
    // The colour and page tags of the page, kept with the pixels: empty or
    // -1 when the file has none.
    QVector<float> whitePoint;
    QVector<float> primaries;
    int page = -1;
    int pages = -1;
    // The page stands as it is shown (no orientation, or 1).
    bool upright = true;

    bool isTiff() const { return compression != 0; }
    // Whether vxWriteTiff writes this compression.
    bool writable() const;
};

// The encoding of the TIFF at path; compression 0 when it cannot be read.
VxTiffEncoding vxTiffEncodingOf(const QString& path);

// Writes image to out as one TIFF page with enc's compression, predictor
// and tags, its pixel size and colour profile as Qt's writer writes them.
// False on failure, with libtiff's reason in why.
bool vxWriteTiff(QIODevice& out, const QImage& image, const VxTiffEncoding& enc, QString* why = nullptr);
