/*
 * Checks PngEncoder by encoding generated busy images and reading the results back with
 * independent code: Qt's PNG decoder for pixel round trips, a small chunk walker that verifies
 * each chunk's CRC with zlib, and zlib inflate for the joined IDAT data. busyImage makes the
 * input, chunksOf splits the bytes that follow the signature, imageDataOf joins the IDAT payloads,
 * and inflateZlib decompresses them. Parameterised suites run each case with both Deflater values.
 * Other tests check the header fields, null input, out-of-range levels, and the opaque flag from
 * encodeWithOpacity, which must agree with the colour type written.
 */
#include "core/PngEncoder.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

using namespace lumaquill;

namespace {

// Passing the size gives the constant exactly these eight bytes; chunksOf starts reading just
// after them and the round-trip test expects every file to begin with them.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// Smooth areas, hard edges, text and noise: each filter has something to do.
QImage busyImage(QSize size, QImage::Format format, bool translucent)
{
    QImage image(size, format);
    // The buffer is given defined contents before painting, although the gradient then covers
    // every pixel.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    // When translucent, alpha runs from 40 to 220, so the image has partly transparent pixels;
    // otherwise every stop is fully opaque, and the encoder is expected to write colour type 2.
    gradient.setColorAt(0, QColor(20, 90, 200, translucent ? 40 : 255));
    gradient.setColorAt(1, QColor(250, 180, 30, translucent ? 220 : 255));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::TextWordWrap, QStringLiteral("Lumaquill 截图 0123456789"));
    painter.end();
    // The fixed seed makes the noise the same on every run, so a failing case can be reproduced.
    QRandomGenerator random(11);
    // One random write per eight pixels, e.g. 640 × 360 / 8 = 28800 writes, some of which may land
    // on the same pixel.
    for (int i = 0; i < size.width() * size.height() / 8; ++i) {
        const int x = random.bounded(size.width());
        const int y = random.bounded(size.height());
        const int alpha = translucent ? random.bounded(256) : 255;
        image.setPixelColor(
            x, y, QColor(random.bounded(256), random.bounded(256), random.bounded(256), alpha));
    }
    return image;
}

// One parsed chunk; crcMatches records whether the stored CRC equals zlib's crc32 of the type and
// data.
struct Chunk {
    std::string type;
    QByteArray data;
    bool crcMatches = false;
};

std::vector<Chunk> chunksOf(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    qsizetype offset = pngSignature.size();
    // Each chunk has 12 bytes of framing (4 length, 4 type, 4 CRC), so walking stops once fewer
    // than 12 bytes remain.
    while (offset + 12 <= png.size()) {
        const auto* at = reinterpret_cast<const uchar*>(png.constData() + offset);
        const quint32 length = qFromBigEndian<quint32>(at);
        // A chunk whose declared data would run past the end of the buffer ends the walk instead
        // of being read beyond the data.
        if (offset + 12 + qsizetype(length) > png.size())
            break;
        Chunk chunk;
        chunk.type = std::string(png.constData() + offset + 4, 4);
        chunk.data = png.mid(offset + 8, length);
        const quint32 stored = qFromBigEndian<quint32>(at + 8 + length);
        // The CRC covers the four type bytes and the data (length + 4 bytes from at + 4), but not
        // the length field.
        chunk.crcMatches = stored == crc32(0, at + 4, uInt(length + 4));
        chunks.push_back(chunk);
        // For example, a 13-byte IHDR moves the offset forward by 25.
        offset += 12 + length;
    }
    return chunks;
}

// PNG may split one zlib stream over several IDAT chunks; joining their payloads in file order
// gives back that single stream.
QByteArray imageDataOf(const std::vector<Chunk>& chunks)
{
    QByteArray data;
    for (const Chunk& chunk : chunks)
        if (chunk.type == "IDAT")
            data.append(chunk.data);
    return data;
}

struct Inflated {
    // Starting at Z_ERRNO means a failed inflateInit can never look like Z_STREAM_END.
    int status = Z_ERRNO;
    QByteArray bytes;
};

Inflated inflateZlib(const QByteArray& stream, qsizetype expectedSize)
{
    Inflated result;
    // One byte beyond the expected size lets an over-long stream show up as a larger total_out or
    // a non-end status, rather than exactly filling the buffer.
    result.bytes.resize(expectedSize + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return result;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(result.bytes.data());
    z.avail_out = uInt(result.bytes.size());
    // A single call with Z_FINISH gives Z_STREAM_END only if the whole stream, including its
    // adler32 trailer, decoded into the buffer.
    result.status = inflate(&z, Z_FINISH);
    // The buffer is trimmed to the bytes actually produced, so callers can compare the size.
    result.bytes.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return result;
}

int colourTypeOf(const QByteArray& png)
{
    // Byte 25 is the IHDR colour type: 8 signature + 4 length + 4 type + 4 width + 4 height + 1
    // bit depth. Files too short to hold it give -1.
    return png.size() > 25 ? int(uchar(png[25])) : -1;
}

} // namespace

// One round-trip scenario; strips goes into the fourth field of the encoder options, and name
// becomes part of the generated test name.
struct RoundTripCase {
    const char* name;
    QSize size;
    QImage::Format format;
    bool translucent;
    PngEncoder::RowFilter filter;
    int strips;
};

// GoogleTest calls PrintTo to show a parameter in failure messages; only the name is printed here.
void PrintTo(const RoundTripCase& entry, std::ostream* out)
{
    *out << entry.name;
}

using PngEncoder::Deflater;

// Supplies the name suffix for each deflater; any value other than fast prints as Zlib.
const char* deflaterName(Deflater deflater)
{
    return deflater == Deflater::fast ? "Fast" : "Zlib";
}

namespace lumaquill::PngEncoder {
// Defined in the enum's own namespace so GoogleTest finds it through argument-dependent lookup.
void PrintTo(Deflater deflater, std::ostream* out)
{
    *out << deflaterName(deflater);
}
} // namespace lumaquill::PngEncoder

// Every case with each deflater: ISA-L (where built) and zlib.
class PngRoundTripTest
    : public testing::TestWithParam<std::tuple<RoundTripCase, PngEncoder::Deflater>> {};

TEST_P(PngRoundTripTest, DecodesToExactlyTheSamePixels)
{
    const auto& [c, deflater] = GetParam();
    const QImage image = busyImage(c.size, c.format, c.translucent);

    // The first option is the level, held at 2 here; only the filter, strip count and deflater
    // vary between cases.
    const QByteArray png = PngEncoder::encode(image, {2, c.filter, 0, c.strips, deflater});

    ASSERT_TRUE(png.startsWith(pngSignature));
    // PNG colour type 6 is RGBA and 2 is RGB: translucent input must keep alpha, and opaque input
    // must drop it.
    EXPECT_EQ(colourTypeOf(png), c.translucent ? 6 : 2);
    const QImage decoded = QImage::fromData(png, "PNG");
    ASSERT_EQ(decoded.size(), image.size());
    // Both images are brought to one format before comparing, since the decoder may return a
    // different QImage format than the source; translucent cases keep alpha in ARGB32.
    const QImage::Format comparable = c.translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_EQ(decoded.convertToFormat(comparable), image.convertToFormat(comparable));
}

using PngEncoder::RowFilter;
// Combine crosses the 13 cases with the two deflaters, giving 26 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngRoundTripTest,
    testing::Combine(
        testing::Values(
            RoundTripCase{"OpaqueScreenshotAdaptive",
                          {640, 360},
                          QImage::Format_ARGB32_Premultiplied,
                          false,
                          RowFilter::adaptive,
                          4},
            RoundTripCase{"TranslucentPremultiplied",
                          {640, 360},
                          QImage::Format_ARGB32_Premultiplied,
                          true,
                          RowFilter::adaptive,
                          4},
            RoundTripCase{"TranslucentStraightAlpha",
                          {101, 67},
                          QImage::Format_ARGB32,
                          true,
                          RowFilter::paeth,
                          3},
            RoundTripCase{"OpaqueWithoutAlphaChannel",
                          {101, 67},
                          QImage::Format_RGB32,
                          false,
                          RowFilter::sub,
                          2},
            RoundTripCase{
                "ThreeByteSource", {33, 17}, QImage::Format_RGB888, false, RowFilter::up, 5},
            RoundTripCase{"NoFilter", {33, 17}, QImage::Format_ARGB32, true, RowFilter::none, 2},
            RoundTripCase{"OnePixel",
                          {1, 1},
                          QImage::Format_ARGB32_Premultiplied,
                          false,
                          RowFilter::adaptive,
                          0},
            RoundTripCase{
                "OneTranslucentPixel", {1, 1}, QImage::Format_ARGB32, true, RowFilter::adaptive, 4},
            RoundTripCase{"HeightNotDivisibleByTheStrips",
                          {13, 7},
                          QImage::Format_RGB32,
                          false,
                          RowFilter::paeth,
                          3},
            RoundTripCase{
                "OneStripPerRow", {29, 9}, QImage::Format_ARGB32, true, RowFilter::adaptive, 9},
            RoundTripCase{
                "MoreStripsThanRows", {29, 3}, QImage::Format_RGB32, false, RowFilter::adaptive, 8},
            RoundTripCase{
                "OneColumnManyStrips", {1, 50}, QImage::Format_RGB32, false, RowFilter::paeth, 6},
            RoundTripCase{"AutomaticStripsOnALargeImage",
                          {1920, 1080},
                          QImage::Format_ARGB32_Premultiplied,
                          false,
                          RowFilter::adaptive,
                          0}),
        testing::Values(Deflater::fast, Deflater::zlib)),
    [](const testing::TestParamInfo<PngRoundTripTest::ParamType>& info) {
        // Joins case and deflater, e.g. "NoFilterZlib", so each generated name is unique.
        return std::string(std::get<0>(info.param).name) + deflaterName(std::get<1>(info.param));
    });

TEST(PngEncoderTest, EveryChunkCarriesItsCrc)
{
    const QByteArray png = PngEncoder::encode(busyImage({200, 120}, QImage::Format_RGB32, false),
                                              {2, RowFilter::adaptive, 0, 4});
    const std::vector<Chunk> chunks = chunksOf(png);

    // The smallest valid file has IHDR, at least one IDAT and IEND, hence three or more chunks.
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    for (const Chunk& chunk : chunks)
        EXPECT_TRUE(chunk.crcMatches) << chunk.type;
}

class PngStreamTest : public testing::TestWithParam<Deflater> {};

TEST_P(PngStreamTest, StripsFormOneZlibStreamWithTheAdlerOfAllRows)
{
    const QSize size(123, 77);
    const QImage image = busyImage(size, QImage::Format_ARGB32, true);
    const QByteArray png = PngEncoder::encode(image, {3, RowFilter::adaptive, 3, 5, GetParam()});

    const std::vector<Chunk> chunks = chunksOf(png);
    const QByteArray stream = imageDataOf(chunks);
    // Each row is one filter-type byte plus 4 bytes per RGBA pixel: 77 × (123 × 4 + 1) = 77 × 493
    // = 37961 bytes.
    const qsizetype rawSize = qsizetype(size.height()) * (size.width() * 4 + 1);
    const Inflated inflated = inflateZlib(stream, rawSize);

    // inflate itself reports a wrong adler32 as Z_DATA_ERROR; it is also compared here.
    ASSERT_EQ(inflated.status, Z_STREAM_END);
    EXPECT_EQ(inflated.bytes.size(), rawSize);
    // A zlib stream ends with the big-endian adler32 of the uncompressed data, in its last four
    // bytes.
    const quint32 storedAdler = qFromBigEndian<quint32>(
        reinterpret_cast<const uchar*>(stream.constData()) + stream.size() - 4);
    // adler32 starts at 1; a match shows that the strips were encoded as one stream whose checksum
    // covers every row.
    EXPECT_EQ(storedAdler, adler32(1, reinterpret_cast<const Bytef*>(inflated.bytes.constData()),
                                   uInt(inflated.bytes.size())));
    // The first byte of each row is its filter type, which PNG defines as 0 to 4.
    for (int row = 0; row < size.height(); ++row)
        EXPECT_LE(int(uchar(inflated.bytes[row * (size.width() * 4 + 1)])), 4) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Deflaters, PngStreamTest, testing::Values(Deflater::fast, Deflater::zlib),
                         [](const testing::TestParamInfo<Deflater>& info) {
                             return std::string(deflaterName(info.param));
                         });

TEST(PngEncoderTest, ImageHeaderDescribesEightBitSamples)
{
    const QByteArray png =
        PngEncoder::encode(busyImage({321, 45}, QImage::Format_ARGB32_Premultiplied, false));
    const QByteArray header = chunksOf(png).front().data;
    // IHDR data is always 13 bytes: width, height, bit depth, colour type, compression, filter and
    // interlace.
    ASSERT_EQ(header.size(), 13);
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    EXPECT_EQ(qFromBigEndian<quint32>(bytes), 321u);
    EXPECT_EQ(qFromBigEndian<quint32>(bytes + 4), 45u);
    EXPECT_EQ(bytes[8], 8);
    // Premultiplied input with no translucent pixel is written as RGB, colour type 2; byte 12
    // being 0 means no interlacing.
    EXPECT_EQ(bytes[9], 2);
    EXPECT_EQ(bytes[12], 0);
}

TEST(PngEncoderTest, ANullImageGivesNothing)
{
    // A null QImage yields an empty byte array rather than a file.
    EXPECT_TRUE(PngEncoder::encode(QImage()).isEmpty());
}

TEST(PngEncoderTest, OutOfRangeLevelsStillEncode)
{
    const QImage image = busyImage({40, 30}, QImage::Format_RGB32, false);
    // Levels below, at and above the usual range must all still give a file that decodes to the
    // same pixels.
    for (int level : {-5, 0, 12}) {
        const QImage decoded = QImage::fromData(
            PngEncoder::encode(image, {level, RowFilter::sub, 0, 2, Deflater::zlib}), "PNG");
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image) << "level " << level;
    }
}

// colourType is a char because it is compared with QByteArray::at, which returns char.
struct OpacityCase {
    const char* name;
    QImage::Format format;
    bool translucent;
    bool opaque;
    char colourType;
};

void PrintTo(const OpacityCase& c, std::ostream* out)
{
    *out << c.name;
}

class PngOpacityTest : public testing::TestWithParam<OpacityCase> {};

// Whoever keeps the file needs to know whether decoding it gives back premultiplied pixels
// exactly; the answer matches the colour type the file was written with.
TEST_P(PngOpacityTest, SaysWhetherEveryPixelWasOpaqueAsTheHeaderDoes)
{
    const OpacityCase& c = GetParam();
    const PngEncoder::Encoded encoded =
        PngEncoder::encodeWithOpacity(busyImage({97, 41}, c.format, c.translucent));
    EXPECT_EQ(encoded.opaque, c.opaque);
    const QByteArray header = chunksOf(encoded.bytes).front().data;
    ASSERT_EQ(header.size(), 13);
    EXPECT_EQ(header.at(9), c.colourType);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngOpacityTest,
    testing::Values(OpacityCase{"rgb32", QImage::Format_RGB32, false, true, 2},
                    OpacityCase{"premultipliedOpaque", QImage::Format_ARGB32_Premultiplied, false,
                                true, 2},
                    OpacityCase{"premultipliedTranslucent", QImage::Format_ARGB32_Premultiplied,
                                true, false, 6},
                    OpacityCase{"straightTranslucent", QImage::Format_ARGB32, true, false, 6},
                    OpacityCase{"rgb888", QImage::Format_RGB888, false, true, 2}),
    [](const testing::TestParamInfo<OpacityCase>& info) { return std::string(info.param.name); });

struct OpaqueFormatCase {
    const char* name;
    QImage::Format format;
};

void PrintTo(const OpaqueFormatCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class PngOpaqueFormatTest : public testing::TestWithParam<OpaqueFormatCase> {};

// A screenshot reaches the encoder as RGB32 or as premultiplied ARGB32, whichever the
// renderer kept; the file must not depend on it.
TEST_P(PngOpaqueFormatTest, GivesTheFileOfTheSameOpaquePixelsInRgb32)
{
    // The reference is always the RGB32 encoding; each parameter converts the same pixels into
    // another format and must give identical bytes.
    const QImage screenshot = busyImage({333, 211}, QImage::Format_RGB32, false);
    // All fields are spelled out so both encodings use exactly the same settings.
    const PngEncoder::Options options{2, RowFilter::adaptive, 3, 4, Deflater::fast};

    const PngEncoder::Encoded expected = PngEncoder::encodeWithOpacity(screenshot, options);
    const PngEncoder::Encoded encoded =
        PngEncoder::encodeWithOpacity(screenshot.convertToFormat(GetParam().format), options);

    EXPECT_TRUE(encoded.opaque);
    EXPECT_EQ(encoded.bytes, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, PngOpaqueFormatTest,
                         testing::Values(OpaqueFormatCase{"premultiplied",
                                                          QImage::Format_ARGB32_Premultiplied},
                                         OpaqueFormatCase{"straightAlpha", QImage::Format_ARGB32},
                                         OpaqueFormatCase{"rgb888", QImage::Format_RGB888},
                                         OpaqueFormatCase{"rgbx8888", QImage::Format_RGBX8888},
                                         OpaqueFormatCase{"rgba8888", QImage::Format_RGBA8888}),
                         [](const testing::TestParamInfo<OpaqueFormatCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PngEncoderTest, AnRgb32PictureIsOpaqueWhateverItsUnusedByteHolds)
{
    const QImage screenshot = busyImage({64, 48}, QImage::Format_RGB32, false);
    // The byte above red is not part of an RGB32 pixel; a grabber may leave anything there.
    QImage loose = screenshot.copy();
    for (int y = 0; y < loose.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(loose.scanLine(y));
        for (int x = 0; x < loose.width(); ++x)
            row[x] &= (x + y) % 2 ? 0x00ffffffu : 0x7fffffffu;
    }
    const PngEncoder::Options options{2, RowFilter::adaptive, 2, 3, Deflater::fast};

    const PngEncoder::Encoded encoded = PngEncoder::encodeWithOpacity(loose, options);

    EXPECT_TRUE(encoded.opaque);
    // The output must equal the encoding of the unaltered image, so the unused byte affects
    // neither the opaque flag nor the pixel data.
    EXPECT_EQ(encoded.bytes, PngEncoder::encode(screenshot, options));
}

TEST(PngEncoderTest, ANullImageIsNeitherEncodedNorCalledOpaque)
{
    const PngEncoder::Encoded encoded = PngEncoder::encodeWithOpacity(QImage());
    EXPECT_TRUE(encoded.bytes.isEmpty());
    // A null image is not called opaque, even though it has no translucent pixel.
    EXPECT_FALSE(encoded.opaque);
}
