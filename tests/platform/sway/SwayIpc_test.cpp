// Frames as sway sent them: the files under sway/ are bytes read from sway 1.7's socket (a
// reply to each request we make, and the event of a press of one of our bindings).

#include "platform/sway/SwayIpc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

using namespace lumaquill;

namespace {

// SWAY_FIXTURES is a folder path macro joined to the name as a string. A missing file records a
// failure but still returns empty bytes, so the test goes on to fail at its own checks.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(SWAY_FIXTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

// Bytes that are not a JSON object give an empty object. Lookups then return undefined values and
// the comparisons fail without a crash.
QJsonObject object(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The checked layout: six magic bytes, a four-byte length at offset 6, a four-byte type at offset
// 10, and the payload from offset 14. So "nop" makes 14 + 3 = 17 bytes. memcpy reads the integers
// in host byte order.
TEST(SwayIpcFrame, CarriesMagicLengthTypeAndPayload)
{
    const QByteArray frame = SwayIpc::encode(SwayIpc::runCommand, "nop");
    ASSERT_EQ(frame.size(), SwayIpc::headerSize + 3);
    EXPECT_EQ(frame.left(6), QByteArray("i3-ipc"));
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::memcpy(&length, frame.constData() + 6, 4);
    std::memcpy(&type, frame.constData() + 10, 4);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(frame.mid(14), QByteArray("nop"));
}

// Two frames given in one feed come out in order, and a third next() returns nothing.
TEST(SwayIpcFrame, WhatWeSendIsReadBack)
{
    SwayIpc::Decoder decoder;
    decoder.feed(SwayIpc::encode(SwayIpc::subscribe, R"(["binding"])") +
                 SwayIpc::encode(SwayIpc::getConfig, QByteArray()));
    const auto first = decoder.next();
    const auto second = decoder.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, SwayIpc::subscribe);
    EXPECT_EQ(first->payload, QByteArray(R"(["binding"])"));
    EXPECT_EQ(second->type, SwayIpc::getConfig);
    EXPECT_TRUE(second->payload.isEmpty());
    EXPECT_FALSE(decoder.next());
}

TEST(SwayIpcReplies, VersionReplyNamesSway)
{
    SwayIpc::Decoder decoder;
    decoder.feed(fixture("get_version.bin"));
    const auto reply = decoder.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, SwayIpc::getVersion);
    EXPECT_FALSE(reply->isEvent());
    EXPECT_EQ(object(reply->payload).value("variant").toString(), QStringLiteral("sway"));
}

// Feeding single bytes and draining after each one checks that a partial frame is kept across
// feeds and that exactly two messages come out.
TEST(SwayIpcReplies, CommandRepliesArriveByteByByte)
{
    // A bind that worked and an unbind that found nothing, in one stream.
    const QByteArray stream = fixture("run_command_bind.bin") + fixture("run_command_unbind.bin");
    SwayIpc::Decoder decoder;
    std::vector<SwayIpc::Message> messages;
    for (const char byte : stream) {
        decoder.feed(QByteArray(1, byte));
        while (auto message = decoder.next())
            messages.push_back(*message);
    }
    ASSERT_EQ(messages.size(), 2u);
    const QJsonArray bound = QJsonDocument::fromJson(messages[0].payload).array();
    const QJsonArray unbound = QJsonDocument::fromJson(messages[1].payload).array();
    ASSERT_EQ(bound.size(), 1);
    ASSERT_EQ(unbound.size(), 1);
    EXPECT_TRUE(bound[0].toObject().value("success").toBool());
    EXPECT_FALSE(unbound[0].toObject().value("success").toBool());
    EXPECT_FALSE(decoder.failed());
}

// The reply to subscribe and the event that follows share one stream, and isEvent is what tells
// them apart.
TEST(SwayIpcEvents, BindingEventCarriesTheCommand)
{
    SwayIpc::Decoder decoder;
    decoder.feed(fixture("subscribe.bin") + fixture("binding_event.bin"));
    const auto subscribed = decoder.next();
    const auto event = decoder.next();
    ASSERT_TRUE(subscribed && event);
    EXPECT_FALSE(subscribed->isEvent());
    EXPECT_TRUE(object(subscribed->payload).value("success").toBool());
    ASSERT_TRUE(event->isEvent());
    EXPECT_EQ(event->type, SwayIpc::bindingEvent);
    const QJsonObject binding = object(event->payload).value("binding").toObject();
    EXPECT_EQ(object(event->payload).value("change").toString(), QStringLiteral("run"));
    EXPECT_EQ(binding.value("command").toString(), QStringLiteral("nop lumaquill-capture"));
    EXPECT_EQ(binding.value("event_state_mask").toArray(), QJsonArray{"Control"});
}

TEST(SwayIpcEvents, ReloadIsAWorkspaceEvent)
{
    SwayIpc::Decoder decoder;
    decoder.feed(fixture("reload_event.bin"));
    const auto event = decoder.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, SwayIpc::workspaceEvent);
    EXPECT_EQ(object(event->payload).value("change").toString(), QStringLiteral("reload"));
}

// Thirteen bytes are one short of the header, and the next five add only part of the payload.
// Neither state yields a message, and neither counts as a failure.
TEST(SwayIpcDecoder, WaitsForTheRestOfAFrame)
{
    const QByteArray frame = fixture("get_version.bin");
    SwayIpc::Decoder decoder;
    decoder.feed(frame.left(SwayIpc::headerSize - 1));
    EXPECT_FALSE(decoder.next());
    decoder.feed(frame.mid(SwayIpc::headerSize - 1, 5));
    EXPECT_FALSE(decoder.next());
    EXPECT_FALSE(decoder.failed());
}

// Wrong magic leaves the decoder failed with an error text. A valid frame fed afterwards is still
// not returned.
TEST(SwayIpcDecoder, StopsAtBytesThatAreNotSways)
{
    SwayIpc::Decoder decoder;
    decoder.feed(QByteArray("HTTP/1.1 200 OK\r\n\r\n") + fixture("get_version.bin"));
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.failed());
    EXPECT_FALSE(decoder.error().isEmpty());
    // Nothing after the bad frame is taken for a message.
    decoder.feed(fixture("get_version.bin"));
    EXPECT_FALSE(decoder.next());
}

// The length field is set one past the maximum, so the decoder must fail on the header alone
// instead of waiting for that many bytes.
TEST(SwayIpcDecoder, RefusesAPayloadOverTheBoundWithoutWaitingForIt)
{
    QByteArray frame = SwayIpc::encode(SwayIpc::getConfig, QByteArray());
    const std::uint32_t tooLong = SwayIpc::maxPayloadSize + 1;
    std::memcpy(frame.data() + 6, &tooLong, 4);
    SwayIpc::Decoder decoder;
    decoder.feed(frame);
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.failed());
}

// A payload of exactly maxPayloadSize bytes is accepted, so only lengths above it are refused.
TEST(SwayIpcDecoder, TakesAPayloadRightAtTheBound)
{
    const QByteArray payload(static_cast<qsizetype>(SwayIpc::maxPayloadSize), 'x');
    SwayIpc::Decoder decoder;
    decoder.feed(SwayIpc::encode(SwayIpc::getConfig, payload));
    const auto message = decoder.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload.size(), payload.size());
}

} // namespace
