/*
 * Frames and unframes sway IPC messages. encode writes the header and payload in one buffer.
 * Decoder keeps the bytes fed to it, and next takes one whole frame at a time off the front,
 * leaving a partial frame for a later feed. Once next sets errorText, feed and next do nothing
 * more.
 */
#include "platform/sway/SwayIpc.h"

#include <cstring>

namespace lumaquill::SwayIpc {

namespace {

// memcpy reads the number without needing the bytes to be aligned, in the machine's own byte
// order.
std::uint32_t readNumber(const char* bytes)
{
    std::uint32_t number = 0;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

void appendNumber(QByteArray& bytes, std::uint32_t number)
{
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

} // namespace

QByteArray encode(std::uint32_t type, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(headerSize + payload.size());
    frame.append(magic, magicSize);
    appendNumber(frame, static_cast<std::uint32_t>(payload.size()));
    appendNumber(frame, type);
    frame.append(payload);
    return frame;
}

void Decoder::feed(const QByteArray& bytes)
{
    if (!failed())
        buffer.append(bytes);
}

std::optional<Message> Decoder::next()
{
    if (failed() || buffer.size() < headerSize)
        return std::nullopt;
    // Clearing the buffer and setting errorText makes failed() true from here on.
    if (std::memcmp(buffer.constData(), magic, magicSize) != 0) {
        errorText = QStringLiteral("sway 的回应不是 IPC 消息");
        buffer.clear();
        return std::nullopt;
    }
    const std::uint32_t length = readNumber(buffer.constData() + magicSize);
    if (length > maxPayloadSize) {
        errorText = QStringLiteral("sway 的回应过长（%1 字节）").arg(length);
        buffer.clear();
        return std::nullopt;
    }
    // A payload that has not fully arrived stays in the buffer until more bytes come.
    if (static_cast<std::uint64_t>(buffer.size()) < headerSize + std::uint64_t{length})
        return std::nullopt;
    Message message;
    message.type = readNumber(buffer.constData() + magicSize + 4);
    message.payload = buffer.mid(headerSize, static_cast<qsizetype>(length));
    // Removing the consumed frame puts the next header at the front for the following call.
    buffer.remove(0, headerSize + static_cast<qsizetype>(length));
    return message;
}

} // namespace lumaquill::SwayIpc
