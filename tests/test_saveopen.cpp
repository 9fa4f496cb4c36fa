// What the program saves, it opens again: pictures of the sizes it makes,
// in each format that holds them, saved through the Save action and opened
// through the open path with their measurements. A format that cannot hold
// a picture is refused at the save, with the reason, before anything is
// written. (The largest panorama has a program of its own.)
#include "tests/support/saveopen.h"

#include "common/vxmessagebox.h"

#include <QDir>
#include <QFileInfo>

using namespace saveopen;

namespace {

enum Measurements { None, Stored, Drawn };

struct Case {
    const char* file;
    QSize size;
    Measurements measurements;
    // Empty: saved and opened again; else the reason the save gives.
    const char* refusal;
    QImage::Format format = QImage::Format_RGB888;
};

const Case kCases[] = {
    // A one-row panorama wider than any side bound but JPEG's own.
    {"row.tif", {35136, 480}, Stored, ""},
    {"row.png", {35136, 480}, Stored, ""},
    {"row.jpg", {35136, 480}, Stored, ""},
    {"row.bmp", {35136, 480}, Drawn, ""},
    {"drawn.png", {35136, 480}, Drawn, ""},
    // Each format's own side bound, and no other.
    {"edge.jpg", {65500, 16}, Stored, ""},
    {"over.jpg", {65501, 16}, Stored,
     "the picture is 65501 x 16 pixels, and a JPEG file holds at most 65500 pixels a side; save it as TIFF, which "
     "holds it"},
    {"over.png", {2, 1000001}, None,
     "the picture is 2 x 1000001 pixels, and a PNG file holds at most 1000000 pixels a side; save it as TIFF, which "
     "holds it"},
    {"tall.tif", {2, 1000001}, None, ""},
    // BMP's reader bounds the pixels in all, below the program's bound: a
    // stitched panorama of 8 x 7 frames.
    {"panorama.bmp", {20736, 13608}, None,
     "the picture is 20736 x 13608 pixels, and a BMP file holds at most 16384 x 16384 pixels in all; save it as "
     "TIFF, which holds it",
     QImage::Format_Mono},
    // Over the pixels in all (one bit a pixel here, to stay small).
    {"over.tif", {20737, 15552}, None,
     "the picture is 20737 x 15552 pixels, larger than the 322 megapixels Orvalis opens again",
     QImage::Format_Mono},
    // A kind the open does not read, chosen past the format question.
    {"picture.ppm", {64, 48}, None,
     "Orvalis opens only BMP, PNG, JPEG and TIFF files again, named .bmp, .png, .jpg, .jpeg, .tif or .tiff"},
};

} // namespace

TEST_F(SaveOpenTest, WhatIsSavedOpensAgainAndWhatWouldNotIsRefusedWithTheReason)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.file);
            const QString path = dir.filePath(QString::fromLatin1(c.file));
            const QImage picture = marked(c.size, c.format);
            ASSERT_FALSE(picture.isNull());
            show(w, picture, c.measurements == None ? QList<VxShape*>() : shapesAcross(c.size), 2500.0);
            ASSERT_TRUE(w.m_pSaveAct->isEnabled());
            fake.boxes.clear();
            if (!QFileInfo(path).suffix().startsWith(QLatin1String("tif")) && QFileInfo(path).suffix() != "png" &&
                QFileInfo(path).suffix() != "jpg")
                fake.boxAnswers << MSGBOX_CONTINUE; // the format question of a name the dialog does not offer
            save(w, fake, path, c.measurements == Stored);
            if (!fake.boxes.isEmpty() && (fake.boxes.first().buttons & MSGBOX_CONTINUE))
                fake.boxes.removeFirst(); // the question answered above
            if (*c.refusal) {
                ASSERT_FALSE(fake.boxes.isEmpty());
                EXPECT_EQ(fake.boxes.last().text,
                          QStringLiteral("Failed to save the file %1: %2.")
                              .arg(QDir::toNativeSeparators(path), QString::fromLatin1(c.refusal)));
                EXPECT_FALSE(QFileInfo::exists(path));
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "nothing written";
                EXPECT_TRUE(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'));
                fake.boxAnswers << MSGBOX_NO_TO_ALL;
                ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
                continue;
            }
            for (const auto& b : fake.boxes)
                ADD_FAILURE() << b.text.toStdString();
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));

            ASSERT_TRUE(openImage(w, path));
            ASSERT_NE(w.m_pCurView, nullptr);
            EXPECT_EQ(w.m_pCurView->getCanvasSize(), c.size);
            EXPECT_TRUE(cornersKept(w.m_pCurView->getCurImage(), QFileInfo(path).suffix() == "jpg" ? 40 : 0));
            VxMeasureManager* mm = w.m_pCurView->getMManager();
            if (c.measurements == Stored) {
                ASSERT_EQ(mm->m_shapes.size(), 2);
                EXPECT_EQ(mm->m_shapes.at(0)->m_pts.value(0), QPointF(c.size.width() - 20, c.size.height() / 2));
                EXPECT_EQ(mm->m_shapes.at(1)->m_pts.value(1),
                          QPointF(c.size.width() - 30, c.size.height() / 3));
                EXPECT_EQ(mm->m_resolution, 2500.0);
            } else {
                EXPECT_EQ(mm->m_shapes.size(), 0);
            }
            EXPECT_TRUE(fake.boxes.isEmpty());
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
            QFile::remove(path);
        }
    });
}
