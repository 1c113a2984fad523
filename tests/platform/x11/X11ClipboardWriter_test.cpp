// Serving a copied shot on the X clipboard from our own connection and thread: what is offered
// (the same as Qt's clipboard offers for the item), the PNG reaching other programs unchanged in
// one piece and in chunks, several readers at once, TIFF, MULTIPLE, another program taking the
// clipboard, and the hand-over to a clipboard manager at the end. Runs inside its own Xvfb
// session (tests/support/xvfb-session.sh); the other programs are xclip and plain xcb clients.

#include "core/AppError.h"
#include "core/ImageIO.h"
#include "platform/x11/X11ClipboardWriter.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/XcbReply.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace lumaquill;

namespace {

// A picture that compresses badly, so that its PNG is large.
QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator generator(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    return ImageIO::png({image, QSizeF(image.size())});
}

// xclip reading the clipboard, as another program would; the event loop runs meanwhile, so
// that Qt's own clipboard can answer it too.
QByteArray xclipOutput(const QString& target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
    if (!xclip.waitForStarted())
        return {};
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000))
        return {};
    return xclip.readAllStandardOutput();
}

QStringList offeredTargets()
{
    return QString::fromLatin1(xclipOutput(QStringLiteral("TARGETS")))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Another program on the display that reads the clipboard with plain xcb, step by step, so that
// a test can ask for MULTIPLE or keep several transfers under way.
class SelectionReader {
public:
    struct Value {
        xcb_atom_t type = XCB_NONE;
        int format = 0;
        QByteArray bytes;
    };

    SelectionReader() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("cannot open a second X connection");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &eventMask);
        xcb_flush(connection);
    }
    ~SelectionReader() { xcb_disconnect(connection); }
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    xcb_atom_t atom(const char* name)
    {
        const auto answer = waitForReply(
            xcb_intern_atom_reply, connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        return answer.reply ? answer.reply->atom : XCB_NONE;
    }

    std::string name(xcb_atom_t atom)
    {
        const auto answer =
            waitForReply(xcb_get_atom_name_reply, connection, xcb_get_atom_name(connection, atom));
        if (!answer.reply)
            return {};
        return std::string(xcb_get_atom_name_name(answer.reply.get()),
                           std::size_t(xcb_get_atom_name_name_length(answer.reply.get())));
    }

    void set(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& values)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        xcb_flush(connection);
    }

    // ConvertSelection of CLIPBOARD into a property of our window.
    void ask(xcb_atom_t target, xcb_atom_t property)
    {
        xcb_convert_selection(connection, window, atom("CLIPBOARD"), target, property,
                              XCB_CURRENT_TIME);
        xcb_flush(connection);
    }

    // The property the owner's answer names (None: refused); nothing without an answer in time.
    std::optional<xcb_atom_t> answer()
    {
        while (XcbReply<xcb_generic_event_t> event = nextEvent()) {
            if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                continue;
            return reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property;
        }
        return std::nullopt;
    }

    // A property of our window, deleted as it is read; a transfer in chunks is followed to its
    // end.
    Value read(xcb_atom_t property)
    {
        Value value = take(property);
        if (value.type != atom("INCR"))
            return value;
        Value whole;
        for (;;) {
            XcbReply<xcb_generic_event_t> event = nextEvent();
            if (!event)
                return {};
            const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY || notice->atom != property ||
                notice->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            Value chunk = take(property);
            if (chunk.bytes.isEmpty())
                return whole;
            whole.type = chunk.type;
            whole.format = chunk.format;
            whole.bytes += chunk.bytes;
            ++chunks;
        }
    }

    // Asks for a target and reads the answer whole.
    std::optional<Value> fetch(const char* target)
    {
        const xcb_atom_t property = atom("READ");
        ask(atom(target), property);
        const std::optional<xcb_atom_t> answered = answer();
        if (!answered || *answered == XCB_NONE)
            return std::nullopt;
        return read(*answered);
    }

    // How many chunks the transfers so far came in.
    int chunks = 0;

    void own(xcb_atom_t selection)
    {
        xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
        waitForReply(xcb_get_selection_owner_reply, connection,
                     xcb_get_selection_owner(connection, selection));
    }

    // What a clipboard manager that owns CLIPBOARD_MANAGER was asked, and what it kept.
    struct ManagerVisit {
        std::string askedFor;
        QByteArray keptPng;
    };

    // Waits to be asked, reads the clipboard's PNG and answers, as a clipboard manager does.
    ManagerVisit keepTheClipboardWhenAsked()
    {
        ManagerVisit visit;
        XcbReply<xcb_generic_event_t> event;
        while ((event = nextEvent()) && (event->response_type & ~0x80) != XCB_SELECTION_REQUEST) {
        }
        if (!event)
            return visit;
        const auto request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
        visit.askedFor = name(request.target);
        if (const std::optional<Value> png = fetch("image/png"))
            visit.keptPng = png->bytes;
        xcb_selection_notify_event_t notice{};
        notice.response_type = XCB_SELECTION_NOTIFY;
        notice.time = request.time;
        notice.requestor = request.requestor;
        notice.selection = request.selection;
        notice.target = request.target;
        notice.property = request.property;
        char bytes[32] = {};
        std::memcpy(bytes, &notice, sizeof notice);
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
        xcb_flush(connection);
        return visit;
    }

private:
    Value take(xcb_atom_t property)
    {
        const auto answer =
            waitForReply(xcb_get_property_reply, connection,
                         xcb_get_property(connection, 1, window, property,
                                          XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4));
        xcb_flush(connection);
        if (!answer.reply)
            return {};
        return Value{
            answer.reply->type, answer.reply->format,
            QByteArray(static_cast<const char*>(xcb_get_property_value(answer.reply.get())),
                       xcb_get_property_value_length(answer.reply.get()))};
    }

    XcbReply<xcb_generic_event_t> nextEvent()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)})
                return event;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || xcb_connection_has_error(connection))
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(left));
        }
    }

    xcb_connection_t* connection;
    xcb_window_t window = XCB_NONE;
};

class X11ClipboardWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Connection::application())
            GTEST_SKIP() << "needs an X server";
        QGuiApplication::clipboard()->clear();
    }
};

} // namespace

// Whatever reads the clipboard today finds the same list when the item comes from our writer.
TEST_F(X11ClipboardWriterTest, OffersTheTargetsQtsClipboardOffersForTheSameItem)
{
    const QByteArray png = pngOf(noise(40, 30, 1));
    ImageIO::copyEncoded(png);
    const QStringList fromQt = offeredTargets();
    ASSERT_TRUE(fromQt.contains(QStringLiteral("image/png"))) << fromQt.join(u' ').toStdString();

    X11ClipboardWriter writer;
    writer.writePng(png);
    EXPECT_EQ(offeredTargets(), fromQt);
}

TEST_F(X11ClipboardWriterTest, ThePngReachesAnotherProgramByteForByteInOnePieceOrInChunks)
{
    enum class Writes { asLargeAsTheServerTakes, of64KiB, oneByteShortOfTheFile };
    struct Case {
        const char* name;
        QSize size;
        Writes writes;
    };
    const std::vector<Case> cases = {
        {"small, in one write", QSize(40, 30), Writes::asLargeAsTheServerTakes},
        {"large, in one write", QSize(1500, 1000), Writes::asLargeAsTheServerTakes},
        {"large, in 64 KiB chunks", QSize(1500, 1000), Writes::of64KiB},
        {"a last chunk of one byte", QSize(30, 20), Writes::oneByteShortOfTheFile},
    };
    for (const Case& test : cases) {
        const QByteArray png = pngOf(noise(test.size.width(), test.size.height(), 2));
        const int largestWrite = test.writes == Writes::of64KiB ? 64 * 1024
                                 : test.writes == Writes::oneByteShortOfTheFile
                                     ? int(png.size()) - 1
                                     : 0;
        X11ClipboardWriter writer(largestWrite);
        writer.writePng(png);
        EXPECT_EQ(xclipOutput(QStringLiteral("image/png")), png) << test.name;
    }
}

TEST_F(X11ClipboardWriterTest, SeveralProgramsReadingInChunksAtOnceEachGetTheWholePng)
{
    const QByteArray png = pngOf(noise(800, 600, 3));
    X11ClipboardWriter writer(32 * 1024);
    writer.writePng(png);

    SelectionReader first;
    SelectionReader second;
    first.ask(first.atom("image/png"), first.atom("READ"));
    second.ask(second.atom("image/png"), second.atom("READ"));
    const std::optional<xcb_atom_t> firstAnswer = first.answer();
    const std::optional<xcb_atom_t> secondAnswer = second.answer();
    ASSERT_TRUE(firstAnswer && *firstAnswer != XCB_NONE);
    ASSERT_TRUE(secondAnswer && *secondAnswer != XCB_NONE);
    // The second transfer waits, half begun, while the first is read to its end.
    EXPECT_EQ(first.read(*firstAnswer).bytes, png);
    EXPECT_EQ(second.read(*secondAnswer).bytes, png);
    EXPECT_GT(first.chunks, 1);
    EXPECT_GT(second.chunks, 1);
}

TEST_F(X11ClipboardWriterTest, TiffIsMadeFromThePngWithTheSamePixels)
{
    const QImage picture = noise(300, 200, 4);
    X11ClipboardWriter writer(64 * 1024);
    writer.writePng(pngOf(picture));
    const QImage tiff = QImage::fromData(xclipOutput(QStringLiteral("image/tiff")), "TIFF");
    ASSERT_FALSE(tiff.isNull());
    EXPECT_EQ(tiff.convertToFormat(QImage::Format_RGB32), picture);
}

// MULTIPLE converts each listed target into its own property and marks the ones it cannot
// have with None.
TEST_F(X11ClipboardWriterTest, MultipleAnswersEachTargetAndRefusesWhatItDoesNotHave)
{
    const QByteArray png = pngOf(noise(60, 40, 5));
    X11ClipboardWriter writer;
    writer.writePng(png);

    SelectionReader reader;
    const xcb_atom_t pairs = reader.atom("PAIRS");
    const xcb_atom_t pngProperty = reader.atom("PNG_HERE");
    const xcb_atom_t timeProperty = reader.atom("TIME_HERE");
    const xcb_atom_t textProperty = reader.atom("TEXT_HERE");
    reader.set(pairs, reader.atom("ATOM_PAIR"),
               {reader.atom("image/png"), pngProperty, reader.atom("TIMESTAMP"), timeProperty,
                reader.atom("UTF8_STRING"), textProperty});
    reader.ask(reader.atom("MULTIPLE"), pairs);
    ASSERT_EQ(reader.answer(), std::optional<xcb_atom_t>(pairs));

    const SelectionReader::Value list = reader.read(pairs);
    ASSERT_EQ(list.bytes.size(), qsizetype(6 * sizeof(xcb_atom_t)));
    std::vector<xcb_atom_t> answered(6);
    std::memcpy(answered.data(), list.bytes.constData(), 6 * sizeof(xcb_atom_t));
    EXPECT_EQ(answered[1], pngProperty);
    EXPECT_EQ(answered[3], timeProperty);
    EXPECT_EQ(answered[5], xcb_atom_t(XCB_NONE));

    EXPECT_EQ(reader.read(pngProperty).bytes, png);
    const SelectionReader::Value time = reader.read(timeProperty);
    EXPECT_EQ(reader.name(time.type), "INTEGER");
    ASSERT_EQ(time.bytes.size(), 4);
    quint32 stamp = 0;
    std::memcpy(&stamp, time.bytes.constData(), 4);
    EXPECT_NE(stamp, 0u);
}

TEST_F(X11ClipboardWriterTest, AnotherProgramTakingTheClipboardEndsTheOfferUntilTheNextWrite)
{
    const QByteArray png = pngOf(noise(50, 50, 6));
    X11ClipboardWriter writer;
    writer.writePng(png);
    ASSERT_EQ(xclipOutput(QStringLiteral("image/png")), png);

    QProcess text;
    text.start(QStringLiteral("xclip"),
               {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    ASSERT_TRUE(text.waitForStarted());
    text.write("words");
    text.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return offeredTargets().contains(QStringLiteral("UTF8_STRING")); }, 10000));
    EXPECT_FALSE(offeredTargets().contains(QStringLiteral("image/png")));

    const QByteArray next = pngOf(noise(20, 20, 7));
    writer.writePng(next);
    EXPECT_EQ(xclipOutput(QStringLiteral("image/png")), next);
    // xclip ends by itself once it has lost the clipboard.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.state() == QProcess::NotRunning; }, 10000));
}

TEST_F(X11ClipboardWriterTest, NoBytesAreRefusedAsNoPicture)
{
    X11ClipboardWriter writer;
    try {
        writer.writePng({});
        FAIL() << "an empty PNG was accepted";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("图片无法转换为 PNG。"));
    }
}

// A clipboard manager keeps the item after the program ends: at the end the writer asks it to
// save the targets, and answers its reading before going.
TEST_F(X11ClipboardWriterTest, AtTheEndAClipboardManagerIsHandedThePng)
{
    SelectionReader manager;
    manager.own(manager.atom("CLIPBOARD_MANAGER"));
    const QByteArray png = pngOf(noise(120, 80, 8));
    auto writer = std::make_unique<X11ClipboardWriter>();
    writer->writePng(png);

    SelectionReader::ManagerVisit visit;
    std::thread managing([&] { visit = manager.keepTheClipboardWhenAsked(); });
    writer.reset();
    managing.join();
    EXPECT_EQ(visit.askedFor, "SAVE_TARGETS");
    EXPECT_EQ(visit.keptPng, png);
}
