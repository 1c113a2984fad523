// Reading a picture from the Wayland clipboard that another program owns, with no window of
// ours on the screen at all: pictures small and larger than a pipe holds, text only, no
// selection, a picture too large to pin, an owner that never answers, one that never stops
// writing, and our own copy. Runs inside its own headless sway desktop
// (tests/support/sway-session.sh); the other programs are wl-copy and silent-owner
// (SILENT_OWNER names it).

#include "core/ImageIO.h"
#include "platform/wayland/WaylandClipboardReader.h"
#include "tests/support/PngHeader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace lumaquill;

namespace {

class WaylandClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            GTEST_SKIP() << "needs a Wayland desktop";
        // Whatever an earlier test left is gone: the seat has no selection.
        ASSERT_EQ(QProcess::execute(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}), 0);
        reader = std::make_unique<WaylandClipboardReader>();
        ASSERT_TRUE(reader->followsSelection()) << "the compositor offers no clipboard control";
    }

    void TearDown() override
    {
        if (silentOwner) {
            silentOwner->closeWriteChannel();
            silentOwner->waitForFinished();
        }
        QProcess::execute(QStringLiteral("wl-copy"), {QStringLiteral("--clear")});
    }

    // Puts bytes on the clipboard through wl-copy, as another program copying them would, and
    // waits until the seat's selection offers them.
    static void offer(const QByteArray& bytes, const QString& type)
    {
        QProcess copy;
        copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type});
        ASSERT_TRUE(copy.waitForStarted());
        copy.write(bytes);
        copy.closeWriteChannel();
        // wl-copy goes into the background once it owns the selection.
        ASSERT_TRUE(copy.waitForFinished(30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionOffers(type); }, 10000));
    }

    static bool selectionOffers(const QString& type)
    {
        QProcess types;
        types.start(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
        types.waitForFinished();
        return QString::fromUtf8(types.readAllStandardOutput()).split(u'\n').contains(type);
    }

    // A program that takes the clipboard offering a picture and never writes it, or with
    // --endless never stops writing it.
    void startSilentOwner(QStringList arguments = {})
    {
        const QString program = qEnvironmentVariable("SILENT_OWNER");
        ASSERT_FALSE(program.isEmpty()) << "SILENT_OWNER must name the silent-owner program";
        silentOwner = std::make_unique<QProcess>();
        silentOwner->start(program, arguments << QStringLiteral("image/png"));
        ASSERT_TRUE(silentOwner->waitForStarted());
        ASSERT_TRUE(silentOwner->waitForReadyRead(30000));
        ASSERT_EQ(silentOwner->readLine().trimmed(), QByteArray("ready"));
    }

    // Reads the clipboard and waits for the answer, however long it takes.
    ClipboardReading read()
    {
        std::optional<ClipboardReading> answer;
        EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
        return answer.value_or(ClipboardReading{});
    }

    std::unique_ptr<WaylandClipboardReader> reader;
    std::unique_ptr<QProcess> silentOwner;
};

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator generator(11);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

// The larger picture is many times what a pipe holds: it is read as the owner writes it.
TEST_F(WaylandClipboardReaderTest, APictureOfAnotherProgramIsReadWithoutAnyWindowOfOurs)
{
    for (const QSize size : {QSize(40, 30), QSize(1600, 1200)}) {
        const QImage picture = noise(size.width(), size.height());
        offer(ImageIO::png({picture, QSizeF(picture.size())}), QStringLiteral("image/png"));
        const ClipboardReading reading = read();
        EXPECT_FALSE(reading.error.has_value()) << reading.error->message().toStdString();
        EXPECT_EQ(reading.image.convertToFormat(QImage::Format_RGB32), picture)
            << size.width() << "x" << size.height();
    }
}

// A selection that changes between two requests: each reads the one of its moment.
TEST_F(WaylandClipboardReaderTest, EachRequestReadsTheSelectionOfItsMoment)
{
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        offer(ImageIO::png({picture, QSizeF(picture.size())}), QStringLiteral("image/png"));
        EXPECT_EQ(read().image.convertToFormat(QImage::Format_RGB32), picture)
            << colour.name().toStdString();
    }
}

// A program that offers no PNG: the picture type it offers is read and decoded.
TEST_F(WaylandClipboardReaderTest, APictureOfAnotherTypeIsReadToo)
{
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x80, 0xc0));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "BMP"));
    offer(bmp, QStringLiteral("image/bmp"));
    const ClipboardReading reading = read();
    EXPECT_FALSE(reading.error.has_value());
    EXPECT_EQ(reading.image.convertToFormat(QImage::Format_RGB32), picture);
}

TEST_F(WaylandClipboardReaderTest, TextAloneIsNoPicture)
{
    offer("some words", QStringLiteral("text/plain;charset=utf-8"));
    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    EXPECT_FALSE(reading.error.has_value());
}

TEST_F(WaylandClipboardReaderTest, AnEmptyClipboardIsNoPictureAtOnce)
{
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->image.isNull());
    EXPECT_FALSE(answer->error.has_value());
}

TEST_F(WaylandClipboardReaderTest, APictureTooLargeToPinIsRefusedWithItsSize)
{
    offer(fixtures::pngHeaderOnly(20000, 20000), QStringLiteral("image/png"));
    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    ASSERT_TRUE(reading.error.has_value());
    EXPECT_EQ(reading.error->message(),
              QStringLiteral("剪贴板里的图片太大（20000 × 20000），无法贴图。"));
}

TEST_F(WaylandClipboardReaderTest, AnOwnerThatNeverAnswersEndsInAnAlertWhileTheEventLoopRuns)
{
    startSilentOwner();
    ASSERT_TRUE(QTest::qWaitFor([] { return selectionOffers(QStringLiteral("image/png")); }));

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
    // The owner was really asked: the answer came from the bound, not from a failed request.
    EXPECT_TRUE(silentOwner->readAll().contains("asked image/png"));
    EXPECT_GT(turnsOfTheLoop, 0);
    EXPECT_TRUE(answer->image.isNull());
    ASSERT_TRUE(answer->error.has_value());
    EXPECT_EQ(answer->error->message(), QStringLiteral("剪贴板没有响应，请稍后再试。"));

    // The next request is asked again.
    std::optional<ClipboardReading> again;
    EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { again = reading; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, 60000));
}

// An owner that writes for as long as it is read, as any program on the desktop could: the
// reader stops at its limit, having held no more than that, and says why.
TEST_F(WaylandClipboardReaderTest, AnOwnerThatNeverStopsWritingIsCutOffAtTheLimit)
{
    constexpr qint64 limit = 3 * 1024 * 1024 + 1000;
    reader = std::make_unique<WaylandClipboardReader>(nullptr, limit);
    ASSERT_TRUE(reader->followsSelection());
    startSilentOwner({QStringLiteral("--endless")});
    ASSERT_TRUE(QTest::qWaitFor([] { return selectionOffers(QStringLiteral("image/png")); }));

    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    ASSERT_TRUE(reading.error.has_value());
    EXPECT_EQ(reading.error->message(), QStringLiteral("剪贴板里的图片太大，无法贴图。"));
    EXPECT_GT(reader->largestBuffer(), limit / 2);
    EXPECT_LE(reader->largestBuffer(), limit);
    // The reader let go of the pipe: the owner saw its end, after sending past the limit.
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += silentOwner->readAll();
            return said.contains("sent ") && said.endsWith('\n');
        },
        30000));
    const QByteArray sent = said.mid(said.indexOf("sent ") + 5).trimmed();
    EXPECT_GT(sent.toLongLong(), limit) << said.toStdString();
}

// A picture this process copied is read inside it: waiting on a pipe that this very event
// loop would have to fill could never end.
TEST_F(WaylandClipboardReaderTest, OurOwnClipboardIsReadAtOnce)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    ImageIO::copy({picture, QSizeF(picture.size())});
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->image.convertToFormat(QImage::Format_RGB32), picture);
}

// Qt's clipboard owns what it is handed; on Wayland (Qt 6.4) it never lets a replaced item go,
// so our copy frees the one before: a process that copies many shots keeps the last one only.
TEST_F(WaylandClipboardReaderTest, ACopyReplacedByTheNextIsFreed)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ImageIO::copy({picture, QSizeF(picture.size())});
    const QPointer<const QMimeData> first = QGuiApplication::clipboard()->mimeData();
    ASSERT_FALSE(first.isNull());

    picture.fill(Qt::darkBlue);
    ImageIO::copy({picture, QSizeF(picture.size())});
    EXPECT_TRUE(first.isNull());
    const QByteArray png =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
    EXPECT_EQ(ImageIO::decodeClipboardImage(png).convertToFormat(QImage::Format_RGB32), picture);
}
