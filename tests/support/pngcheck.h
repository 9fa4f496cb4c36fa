/*
 * Walks the chunks of a PNG held in memory once, front to back, and collects one short message for
 * each rule broken. State gathered on the way (colour type, depth, palette size, the chunk names
 * seen) decides how later chunks are judged, so the order of the walk matters. Text keywords and
 * compressed payloads go to two small helpers. Image data is checked by checksum and never
 * inflated, and a chunk type without a rule of its own gets only the checksum and position checks.
 */
#pragma once
// A PNG checker of the rules other programs' checkers hold a file to: the
// chunk checksums, their order, one of each colour chunk, and the values of
// the ancillary chunks. Lists what it finds wrong; empty for a clean file.

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <zlib.h>

namespace pngcheck {

inline bool keywordOk(const QByteArray& k)
{
    if (k.isEmpty() || k.size() > 79 || k.startsWith(' ') || k.endsWith(' ') || k.contains("  "))
        return false;
    for (char ch : k) {
        // Bytes count as Latin-1. Where char is signed, 0xE9 would be negative and fail the test
        // below 32 without this cast; as 233 it passes, while 127 to 160 are refused.
        const uchar c = uchar(ch);
        if (c < 32 || (c > 126 && c < 161))
            return false;
    }
    return true;
}

// Whether a zlib stream inflates to its end.
inline bool inflates(const QByteArray& z)
{
    z_stream s{};
    if (z.isEmpty() || inflateInit(&s) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.constData()));
    s.avail_in = uInt(z.size());
    char out[4096];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(out);
        s.avail_out = sizeof out;
        // The output is overwritten each round, as only the end state counts. A truncated stream
        // ends the loop too: with no input left inflate returns Z_BUF_ERROR, not Z_OK.
        r = inflate(&s, Z_NO_FLUSH);
    } while (r == Z_OK);
    inflateEnd(&s);
    return r == Z_STREAM_END;
}

inline QStringList problems(const QByteArray& png)
{
    QStringList bad;
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return {"no signature"};
    int colourType = -1, depth = 0, palette = -1;
    bool idat = false, iend = false;
    QSet<QByteArray> once;
    int pos = 8, index = 0;
    // 12 is the size of an empty chunk: length, type and checksum, 4 bytes each. It also keeps the
    // subtraction below from going negative.
    for (; pos + 12 <= png.size() && !iend; ++index) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        if (length > quint32(png.size() - pos - 12)) {
            bad << "chunk past the end";
            break;
        }
        const QByteArray type = png.mid(pos + 4, 4), d = png.mid(pos + 8, int(length));
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + pos + 8 + length);
        const QString t = QString::fromLatin1(type);
        // The checksum covers type and data but not the length field, hence the start at pos + 4
        // and length + 4 bytes.
        if (crc != quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + pos + 4), length + 4)))
            bad << t + ": checksum";
        pos += 12 + int(length);
        // True for a first chunk that is not IHDR and for an IHDR further on; either is skipped by
        // the rules below, as pos has already moved past it.
        if ((index == 0) != (type == "IHDR")) {
            bad << t + ": IHDR not first";
            continue;
        }
        const bool single = type == "IHDR" || type == "PLTE" || type == "iCCP" || type == "sRGB" || type == "gAMA"
                            || type == "cHRM" || type == "pHYs" || type == "bKGD" || type == "tIME" || type == "tRNS";
        if (single && once.contains(type))
            bad << t + ": twice";
        once.insert(type);
        const bool colour = type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM";
        if (colour && (palette >= 0 || idat))
            bad << t + ": after PLTE or IDAT";
        if ((type == "pHYs" || type == "bKGD" || type == "sPLT" || type == "PLTE" || type == "tRNS") && idat)
            bad << t + ": after IDAT";
        // Either order is caught, when the second of the two arrives.
        if ((type == "iCCP" && once.contains("sRGB")) || (type == "sRGB" && once.contains("iCCP")))
            bad << "iCCP with sRGB";
        const int nul = d.indexOf('\0');
        const QByteArray key = d.left(nul);
        if (type == "IHDR" && d.size() == 13) {
            depth = uchar(d.at(8));
            colourType = uchar(d.at(9));
        } else if (type == "PLTE") {
            palette = d.size() / 3;
        } else if (type == "IDAT") {
            idat = true;
        } else if (type == "IEND") {
            iend = true;
        } else if (type == "sRGB") {
            if (d.size() != 1 || uchar(d.at(0)) > 3)
                bad << "sRGB: intent";
        } else if (type == "gAMA") {
            if (d.size() != 4 || qFromBigEndian<quint32>(d.constData()) == 0)
                bad << "gAMA: value";
        } else if (type == "cHRM") {
            if (d.size() != 32)
                bad << "cHRM: length";
        } else if (type == "pHYs") {
            if (d.size() != 9 || uchar(d.at(8)) > 1)
                bad << "pHYs: value";
        } else if (type == "tIME") {
            const bool ok = d.size() == 7 && d.at(2) >= 1 && d.at(2) <= 12 && d.at(3) >= 1 && d.at(3) <= 31
                            && d.at(4) <= 23 && d.at(5) <= 59 && d.at(6) <= 60;
            if (!ok)
                bad << "tIME: value";
        } else if (type == "bKGD") {
            // Palette images are tested first because 3 also has bit 2 set. Types 2 and 6 need
            // three 16-bit samples, greyscale one. At depth 8 a sample of 255 passes and 256 does
            // not.
            const int want = colourType == 3 ? 1 : (colourType & 2) ? 6 : 2;
            if (d.size() != want)
                bad << "bKGD: length";
            else if (colourType == 3 && (palette < 0 || uchar(d.at(0)) >= palette))
                bad << "bKGD: index";
            else if (colourType != 3)
                for (int i = 0; i < want; i += 2)
                    if (qFromBigEndian<quint16>(d.constData() + i) >= (1u << depth))
                        bad << "bKGD: value";
        } else if (type == "sPLT") {
            const int sample = nul < 0 || nul + 1 >= d.size() ? 0 : d.at(nul + 1);
            // After the name's zero and the depth byte come entries of 6 or 10 bytes. With a
            // one-letter name and 15 bytes at depth 8, 15 - 1 - 2 = 12 makes two entries.
            if (nul < 0 || !keywordOk(key) || (sample != 8 && sample != 16)
                || (d.size() - nul - 2) % (sample == 8 ? 6 : 10) != 0)
                bad << "sPLT: value";
            if (once.contains("sPLT " + key))
                bad << "sPLT: name twice";
            // The prefix keeps palette names apart from the four-letter chunk types in the same
            // set.
            once.insert("sPLT " + key);
        }
        if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP") {
            if (nul < 0 || !keywordOk(key))
                bad << t + ": keyword";
            else if (type == "tEXt" && d.indexOf('\0', nul + 1) >= 0)
                bad << "tEXt: zero in text";
            else if ((type == "zTXt" || type == "iCCP") && (d.size() < nul + 2 || d.at(nul + 1) != 0 || !inflates(d.mid(nul + 2))))
                bad << t + ": compression";
            else if (type == "iTXt") {
                // Flag and method bytes follow the keyword's zero, so the language tag's end is
                // sought from nul + 3 and the translated keyword's after that; the text starts at
                // tr + 1.
                const int lang = d.indexOf('\0', nul + 3), tr = lang < 0 ? -1 : d.indexOf('\0', lang + 1);
                // Data too short for a flag gets 2, which the next test refuses.
                const char flag = d.size() > nul + 2 ? d.at(nul + 1) : 2;
                if (tr < 0 || (flag != 0 && flag != 1) || (flag == 1 && (d.at(nul + 2) != 0 || !inflates(d.mid(tr + 1)))))
                    bad << "iTXt: compression";
            }
        }
    }
    // A walk cut short by an overlong chunk ends up here as well, so such a file gets both
    // messages.
    if (!iend)
        bad << "no IEND";
    if (!idat)
        bad << "no IDAT";
    return bad;
}

} // namespace pngcheck
