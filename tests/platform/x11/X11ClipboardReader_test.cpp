// Reading a picture from the X clipboard that another program owns: a silent owner, a picture
// in one piece and in chunks, text only, no owner, a picture too large to pin, and owners that
// send more than the reader takes. Runs inside its own Xvfb session
// (tests/support/xvfb-session.sh); the other programs are xclip and plain xcb clients.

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

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace lumaquill;

namespace {

class X11ClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the application has no X connection, so the tests are skipped
        // instead of failing.
        if (!X11Connection::application())
            GTEST_SKIP() << "needs an X server";
        // Whatever an earlier test left is gone: nobody owns the clipboard.
        QGuiApplication::clipboard()->clear();
        // The fixture's reader uses its default limit; the limit test replaces it with one of its
        // own.
        reader = std::make_unique<X11ClipboardReader>(X11Connection::application());
    }

    void TearDown() override
    {
        // The xclip started by offer keeps owning the clipboard until it is killed. Killing it
        // here leaves no owner for the next test or loop round.
        if (owner) {
            owner->kill();
            owner->waitForFinished();
        }
    }

    // Puts bytes on the clipboard through xclip, as another program copying them would.
    void offer(const QByteArray& bytes, const QString& type)
    {
        ASSERT_TRUE(folder.isValid());
        // Every offer rewrites the same file in the temporary folder, which goes away with the
        // fixture.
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
        // Reading starts only once xclip lists the type among its targets, so a read cannot reach
        // the clipboard before xclip owns it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardOffers(type); }, 10000));
    }

    // A second xclip asks the current owner for TARGETS, one name per line. With no owner, or
    // without the type, the answer is false.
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
        // The callback may run inside readImage, as with an empty clipboard, or later from the
        // event loop.
        std::optional<ClipboardReading> answer;
        EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
        // If no answer comes within 60 s, an empty reading is returned, so the checks that follow
        // fail instead of the test crashing.
        return answer.value_or(ClipboardReading{});
    }

    std::unique_ptr<X11ClipboardReader> reader;
    std::unique_ptr<QProcess> owner;
    QTemporaryDir folder;
};

// The seed 7 gives the same picture on every run. Random pixels barely compress, so a 1600 × 1200
// PNG stays large enough to be handed over in chunks.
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

// Another program that owns the clipboard and offers image/png, on a connection and thread of
// its own until it is destroyed. It hands the picture over either as one property of the given
// size, or in chunks (INCR) that never end: 64 KiB each time the reader has taken the last one.
class GreedyOwner {
public:
    enum class Shape { onePiece, endlessChunks };
    // Each chunk is this size, and so is the total announced when the transfer starts.
    static constexpr std::size_t chunkBytes = 64 * 1024;

    // The constructor claims CLIPBOARD with its own 1 × 1 input-only window. Only then does the
    // thread start serving requests.
    GreedyOwner(Shape shape, std::size_t onePieceBytes)
        : shape(shape), onePieceBytes(onePieceBytes), connection(xcb_connect(nullptr, nullptr))
    {
        clipboard = atom("CLIPBOARD");
        targets = atom("TARGETS");
        incremental = atom("INCR");
        png = atom("image/png");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        // This round trip makes sure the server has recorded the ownership before the constructor
        // returns and the reader asks.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        serving = std::thread([this] { serve(); });
    }

    // stopping is noticed within one 20 ms poll. The thread is joined before the connection it
    // uses is closed.
    ~GreedyOwner()
    {
        stopping = true;
        serving.join();
        xcb_disconnect(connection);
    }

    // The bytes of the picture handed over so far.
    qint64 sent() const { return sentBytes; }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        // A failed intern gives XCB_NONE.
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    void serve()
    {
        pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
        while (!stopping) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                // The 20 ms timeout bounds how long the loop sleeps before it checks stopping
                // again.
                poll(&watched, 1, 20);
                continue;
            }
            // The top bit marks events sent through SendEvent and is masked off before the type is
            // compared.
            const auto type = event->response_type & ~0x80;
            if (type == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            else if (type == XCB_PROPERTY_NOTIFY)
                sendChunk(*reinterpret_cast<xcb_property_notify_event_t*>(event));
            std::free(event);
            xcb_flush(connection);
        }
    }

    // TARGETS gets both offered atoms. One-piece PNG gets onePieceBytes of 'x' in one property,
    // which is not a real PNG, so the reader must stop on size alone. Chunked PNG announces INCR.
    // Anything else is refused with property None, and each request gets a SelectionNotify.
    void answer(const xcb_selection_request_event_t& request)
    {
        xcb_atom_t property = request.property;
        if (request.target == targets) {
            const xcb_atom_t offered[] = {targets, png};
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request.target == png && shape == Shape::onePiece) {
            const std::vector<char> bytes(onePieceBytes, 'x');
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, png,
                                8, static_cast<std::uint32_t>(bytes.size()), bytes.data());
            sentBytes += qint64(bytes.size());
        } else if (request.target == png) {
            // The reader's deletions of the property come back as events of this client.
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
            // Only 64 KiB is announced, though the chunks never stop, so the reader cannot rely on
            // the announced size to bound what it holds.
            const std::uint32_t announced = chunkBytes;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                incremental, 32, 1, &announced);
            chunkedWindow = request.requestor;
            chunkedProperty = property;
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t notice{};
        notice.response_type = XCB_SELECTION_NOTIFY;
        notice.time = request.time;
        notice.requestor = request.requestor;
        notice.selection = request.selection;
        notice.target = request.target;
        notice.property = property;
        // With an empty mask the event goes to the client that created the requestor window, which
        // is the reader.
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notice));
    }

    // A new chunk follows only when the reader deletes the property it is filling. This owner's
    // own writes arrive as new-value notices and are ignored. No chunk is ever empty, so the
    // transfer never ends.
    void sendChunk(const xcb_property_notify_event_t& event)
    {
        if (event.window != chunkedWindow || event.atom != chunkedProperty ||
            event.state != XCB_PROPERTY_DELETE)
            return;
        const std::vector<char> chunk(chunkBytes, 'x');
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, chunkedWindow, chunkedProperty, png,
                            8, static_cast<std::uint32_t>(chunk.size()), chunk.data());
        sentBytes += qint64(chunk.size());
    }

    const Shape shape;
    const std::size_t onePieceBytes;
    xcb_connection_t* connection;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t incremental = XCB_NONE;
    xcb_atom_t png = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    xcb_window_t chunkedWindow = XCB_NONE;
    xcb_atom_t chunkedProperty = XCB_NONE;
    // sentBytes is written on the serving thread and read by the test thread through sent(), hence
    // the atomic.
    std::atomic<qint64> sentBytes = 0;
    std::atomic<bool> stopping = false;
    std::thread serving;
};

struct GreedyCase {
    GreedyOwner::Shape shape;
    // Only the one-piece shape uses onePieceBytes.
    std::size_t onePieceBytes;
};

// This lets gtest name the case in its failure output.
void PrintTo(const GreedyCase& sample, std::ostream* out)
{
    *out << (sample.shape == GreedyOwner::Shape::endlessChunks ? "endless chunks" : "one piece");
}

class X11ClipboardReaderLimit : public X11ClipboardReaderTest,
                                public ::testing::WithParamInterface<GreedyCase> {};

} // namespace

// Any program may own the clipboard and send as much as it likes: the reader stops at its
// limit, having held no more than that, and says why.
TEST_P(X11ClipboardReaderLimit, AnOwnerSendingMoreThanTheLimitIsCutOffThere)
{
    // The limit, 3,146,728 bytes, is no multiple of a chunk: 48 chunks make exactly 3 MiB and fit,
    // and the 49th brings 3,211,264 bytes, past it. The one-piece case sends 4 MiB at once.
    constexpr qint64 limit = 3 * 1024 * 1024 + 1000;
    reader = std::make_unique<X11ClipboardReader>(X11Connection::application(), nullptr, limit);
    // Created after the reader, the owner takes the clipboard and serves until the end of the
    // test.
    const GreedyOwner owner(GetParam().shape, GetParam().onePieceBytes);

    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    ASSERT_TRUE(reading.error.has_value());
    EXPECT_EQ(reading.error->message(), QStringLiteral("剪贴板里的图片太大，无法贴图。"));
    // The owner did send more than the limit, so the refusal came from the limit and not from an
    // early stop. largestBuffer shows the excess was never held.
    EXPECT_GT(owner.sent(), limit);
    EXPECT_LE(reader->largestBuffer(), limit);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, X11ClipboardReaderLimit,
    ::testing::Values(GreedyCase{GreedyOwner::Shape::endlessChunks, 0},
                      GreedyCase{GreedyOwner::Shape::onePiece, 4 * 1024 * 1024}),
    [](const ::testing::TestParamInfo<GreedyCase>& info) {
        return info.param.shape == GreedyOwner::Shape::endlessChunks ? "EndlessChunks" : "OnePiece";
    });

// The silent client owns the clipboard but reads no events, so the request is never answered and
// the reader has to give up on its own.
TEST_F(X11ClipboardReaderTest, AnOwnerThatNeverAnswersEndsInAnAlertWhileTheEventLoopRuns)
{
    lumaquill::testing::OtherClient silent;
    silent.takeSelection("CLIPBOARD");

    int turnsOfTheLoop = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++turnsOfTheLoop; });
    // Ticks every 10 ms count the turns of the event loop; a count above zero shows that readImage
    // did not block while it waited.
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
    // After the timeout a new reading is accepted. The silent owner still holds the clipboard, so
    // it also ends after the same wait.
    EXPECT_TRUE(reader->readImage([&](const ClipboardReading& reading) { again = reading; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, 60000));
}

// xclip hands over data beyond its chunk size in pieces (INCR).
TEST_F(X11ClipboardReaderTest, APictureOfAnotherProgramIsReadInOnePieceOrInChunks)
{
    // The small picture fits in one property, and the large one passes xclip's chunk size and is
    // sent in chunks.
    for (const QSize size : {QSize(40, 30), QSize(1600, 1200)}) {
        const QImage picture = noise(size.width(), size.height());
        offer(ImageIO::png({picture, QSizeF(picture.size())}), QStringLiteral("image/png"));
        const ClipboardReading reading = read();
        // gtest evaluates the streamed message only when the check fails, so error is dereferenced
        // only when it holds a value.
        EXPECT_FALSE(reading.error.has_value()) << reading.error->message().toStdString();
        // The decoded picture may come in another format, so both sides are compared as RGB32.
        EXPECT_EQ(reading.image.convertToFormat(QImage::Format_RGB32), picture)
            << size.width() << "x" << size.height();
        // Killing this round's xclip before the next offer leaves the new xclip as the only owner.
        TearDown();
    }
}

TEST_F(X11ClipboardReaderTest, TextAloneIsNoPicture)
{
    // Text alone gives a null image and no error: a clipboard without a picture is not a failure.
    offer("some words", QStringLiteral("UTF8_STRING"));
    const ClipboardReading reading = read();
    EXPECT_TRUE(reading.image.isNull());
    EXPECT_FALSE(reading.error.has_value());
}

TEST_F(X11ClipboardReaderTest, AnEmptyClipboardIsNoPictureAtOnce)
{
    std::optional<ClipboardReading> answer;
    // SetUp cleared the clipboard, so with no owner the callback runs before readImage returns.
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->image.isNull());
    EXPECT_FALSE(answer->error.has_value());
}

TEST_F(X11ClipboardReaderTest, APictureTooLargeToPinIsRefusedWithItsSize)
{
    // The PNG header alone declares 20000 × 20000. The reader refuses from that declared size, and
    // its message names the size.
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
    // ImageIO::copy puts the picture on this process's own clipboard. The reader answers before
    // readImage returns, with no X request to wait for.
    ImageIO::copy({picture, QSizeF(picture.size())});
    std::optional<ClipboardReading> answer;
    ASSERT_TRUE(reader->readImage([&](const ClipboardReading& reading) { answer = reading; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->image.convertToFormat(QImage::Format_RGB32), picture);
}
