// libFuzzer target: bytes from sway's IPC socket, cut into frames by SwayIpc::Decoder. The
// first byte chooses how the stream is split into the pieces it arrives in.

#include "platform/sway/SwayIpc.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t pieceSize = std::size_t(data[0]) + 1;
    lumaquill::SwayIpc::Decoder decoder;
    for (std::size_t at = 1; at < size; at += pieceSize) {
        const std::size_t length = std::min(pieceSize, size - at);
        decoder.feed(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        while (const auto message = decoder.next()) {
            if (std::uint32_t(message->payload.size()) > lumaquill::SwayIpc::maxPayloadSize)
                std::abort();
        }
    }
    return 0;
}
