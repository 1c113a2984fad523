#pragma once

// sway's IPC messages: "i3-ipc", the payload's length and the message type as 32-bit numbers
// in the machine's own byte order, then the payload (JSON). Events use the same frame with the
// highest bit of the type set.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumaquill::SwayIpc {

enum MessageType : std::uint32_t {
    runCommand = 0,
    subscribe = 2,
    getVersion = 7,
    getConfig = 9,
};

inline constexpr std::uint32_t eventFlag = 0x80000000u;
inline constexpr std::uint32_t workspaceEvent = eventFlag | 0;
inline constexpr std::uint32_t bindingEvent = eventFlag | 5;

inline constexpr char magic[] = "i3-ipc";
inline constexpr int magicSize = 6;
inline constexpr int headerSize = magicSize + 8;

// The largest payload taken: a config with its includes is a few kilobytes, a big tree some
// hundred; anything past this is not sway talking and ends the connection.
inline constexpr std::uint32_t maxPayloadSize = 16u * 1024 * 1024;

struct Message {
    std::uint32_t type = 0;
    QByteArray payload;

    bool isEvent() const { return (type & eventFlag) != 0; }
};

QByteArray encode(std::uint32_t type, const QByteArray& payload);

// Cuts a byte stream into messages. Bytes come in pieces of any size; a frame that is not
// sway's (wrong magic, a payload over the bound) stops the decoder for good.
class Decoder {
public:
    void feed(const QByteArray& bytes);

    // The next whole message, if one has arrived.
    std::optional<Message> next();

    bool failed() const { return !errorText.isEmpty(); }
    const QString& error() const { return errorText; }

private:
    QByteArray buffer;
    QString errorText;
};

} // namespace lumaquill::SwayIpc
