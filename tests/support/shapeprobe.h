#pragma once
// Runs shape_probe (the tool that prints a shape's values after drawing,
// drags, moves and flips) and checks the key=value lines it prints.
//
//     class Probe : public ::testing::TestWithParam<ProbeCase> {};
//     TEST_P(Probe, PrintsTheValues) { expectProbeOutput(GetParam()); }
//     expectProbeRejects("--kind 99");

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

struct ProbeCase {
    const char* name;
    const char* args;
    // key=value lines that must appear in the output.
    std::vector<const char*> expect;
};
inline void PrintTo(ProbeCase const& c, std::ostream* os) { *os << c.name << ": " << c.args; }

// The key=value lines of one run; err holds why the run failed, if it did.
inline QMap<QString, QString> runProbe(const QString& args, QString* err)
{
    QProcess p;
    p.start(QStringLiteral(ORVALIS_BIN_DIR "/shape_probe"), args.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!p.waitForFinished(30000)) {
        *err = QStringLiteral("shape_probe did not finish: ") + p.errorString();
        return {};
    }
    if (p.exitCode() != 0)
        *err = QString::fromUtf8(p.readAllStandardError());
    QMap<QString, QString> out;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& l : lines) {
        int eq = l.indexOf(QLatin1Char('='));
        if (eq > 0)
            out.insert(l.left(eq), l.mid(eq + 1));
    }
    return out;
}

inline void expectProbeOutput(ProbeCase const& c)
{
    QString err;
    QMap<QString, QString> out = runProbe(QString::fromUtf8(c.args), &err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    for (const char* e : c.expect) {
        QString line = QString::fromUtf8(e);
        int eq = line.indexOf(QLatin1Char('='));
        QString key = line.left(eq);
        ASSERT_TRUE(out.contains(key)) << "missing " << key.toStdString();
        EXPECT_EQ(out.value(key).toStdString(), line.mid(eq + 1).toStdString()) << key.toStdString();
    }
}

// A run that must fail, saying why on stderr.
inline void expectProbeRejects(const char* args)
{
    QProcess p;
    p.start(QStringLiteral(ORVALIS_BIN_DIR "/shape_probe"),
            QString::fromLatin1(args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0) << args;
    EXPECT_FALSE(p.readAllStandardError().isEmpty()) << args;
}
