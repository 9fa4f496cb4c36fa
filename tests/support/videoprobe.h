#pragma once
// ffprobe's view of a video file's first stream, to read a recording back.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// key=value lines of the first video stream; empty when it cannot be read.
inline QMap<QString, QString> probeVideo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames,r_frame_rate", "-of", "default=noprint_wrappers=1",
             path});
    p.waitForFinished(60000);
    QMap<QString, QString> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return out;
}
