#pragma once

// A PNG file that announces a picture of any size and holds no pixels: signature, header, an
// empty compressed stream and the end. A reader learns the size from it without decoding anything,
// so a test can offer a picture far too large to make.

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace lumaquill::fixtures {

inline std::uint32_t pngCrc(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), chunk.data());
    const QByteArray typed = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCrc(typed), crc.data());
    return chunk + typed + crc;
}

// 8-bit RGB, as a screenshot is stored.
inline QByteArray pngHeaderOnly(int width, int height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(width), header.data());
    qToBigEndian<quint32>(static_cast<quint32>(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // colour type: RGB
    // Readers take the size from the header only once the pixel data begins.
    const QByteArray emptyStream("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", emptyStream) + pngChunk("IEND", {});
}

} // namespace lumaquill::fixtures
