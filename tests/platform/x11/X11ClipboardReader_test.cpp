// Reading a picture from the X clipboard that another program owns: a silent owner, a picture
// in one piece and in chunks, text only, no owner, and a picture too large to pin. Runs inside
// its own Xvfb session (tests/support/xvfb-session.sh); the other programs are xclip and a
// plain xcb client.

#include "OtherClient.h"

#include "core/ImageIO.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11Connection.h"
#include "tests/support/PngHeader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace lumaquill;

namespace {

class X11ClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Connection::application())
            GTEST_SKIP() << "needs an X server";
        // Whatever an earlier test left is gone: nobody owns the clipboard.
        QGuiApplication::clipboard()->clear();
        reader = std::make_unique<X11ClipboardReader>(X11Connection::application());
    }

    void TearDown() override
    {
        if (owner) {
            owner->kill();
            owner->waitForFinished();
        }
    }

    // Puts bytes on the clipboard through xclip, as another program copying them would.
    void offer(const QByteArray& bytes, const QString& type)
    {
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("offered"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral("xclip"),
                     {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                      QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-i"),
                      path});
        ASSERT_TRUE(owner->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardOffers(type); }, 10000));
    }

    static bool clipboardOffers(const QString& type)
    {
        QProcess targets;
        targets.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
        targets.waitForFinished();
        return QString::fromLatin1(targets.readAllStandardOutput()).split(u'\n').contains(type);
    }

    // Reads the clipboard and waits for the answer, however long it takes.
    ClipboardReading read()
    {
        std::optional<ClipboardReading> answer;
        EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
        return answer.value_or(ClipboardReading{});
    }

    std::unique_ptr<X11ClipboardReader> reader;
    std::unique_ptr<QProcess> owner;
    QTemporaryDir folder;
};

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator generator(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

TEST_F(X11ClipboardReaderTest, AnOwnerThatNeverAnswersEndsInAnAlertWhileTheEventLoopRuns)
{
    lumaquill::testing::OtherClient silent;
    silent.takeSelection("CLIPBOARD");

    int turnsOfTheLoop = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++turnsOfTheLoop; });
    ticking.start(10);
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    EXPECT_FALSE(answer.has_value());
    // Asked again meanwhile, nothing new is asked.
    EXPECT_FALSE(reader->readImage([](const ClipboardReading&) { ADD_FAILURE(); }));

    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_GT(turnsOfTheLoop, 0);
    EXPECT_TRUE(answer->image.isNull());
    ASSERT_TRUE(answer->error.has_value());
    EXPECT_EQ(answer->error->message(), QStringLiteral("剪贴板没有响应，请稍后再试。"));

    // The next request is asked again.
    std::optional<ClipboardReading> again;
    EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { again = reading; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, 60000));
}

// xclip hands over data beyond its chunk size in pieces (INCR).
TEST_F(X11ClipboardReaderTest, APictureOfAnotherProgramIsReadInOnePieceOrInChunks)
{
    for (const QSize size : {QSize(40, 30), QSize(1600, 1200)}) {
        const QImage picture = noise(size.width(), size.height());
        offer(ImageIO::png({picture, QSizeF(picture.size())}), QStringLiteral("image/png"));
        const ClipboardReading reading = read();
        EXPECT_FALSE(reading.error.has_value()) << reading.error->message().toStdString();
        EXPECT_EQ(reading.image.convertToFormat(QImage::Format_RGB32), picture)
            << size.width() << "x" << size.height();
        TearDown();
    }
}

TEST_F(X11ClipboardReaderTest, TextAloneIsNoPicture)
{
    offer("some words", QStringLiteral("UTF8_STRING"));
    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    EXPECT_FALSE(reading.error.has_value());
}

TEST_F(X11ClipboardReaderTest, AnEmptyClipboardIsNoPictureAtOnce)
{
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->image.isNull());
    EXPECT_FALSE(answer->error.has_value());
}

TEST_F(X11ClipboardReaderTest, APictureTooLargeToPinIsRefusedWithItsSize)
{
    offer(fixtures::pngHeaderOnly(20000, 20000), QStringLiteral("image/png"));
    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    ASSERT_TRUE(reading.error.has_value());
    EXPECT_EQ(reading.error->message(),
              QStringLiteral("剪贴板里的图片太大（20000 × 20000），无法贴图。"));
}

// A picture this process copied is read inside it.
TEST_F(X11ClipboardReaderTest, OurOwnClipboardIsReadAtOnce)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    ImageIO::copy({picture, QSizeF(picture.size())});
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->image.convertToFormat(QImage::Format_RGB32), picture);
}
