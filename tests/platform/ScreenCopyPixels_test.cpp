// Turning a screen-copy buffer into a screen's picture where it lies: every wl_shm format the
// compositor may offer, rows stored bottom up, padded rows, and each output transform undone.

#include "platform/wayland/ScreenCopyPixels.h"

#include <wayland-client-protocol.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace lumaquill;

namespace {

// A buffer of little-endian 32-bit words, `stride` bytes a row.
std::vector<uchar> bufferOf(const std::vector<std::vector<std::uint32_t>>& rows, int stride)
{
    std::vector<uchar> bytes(rows.size() * std::size_t(stride), 0xab);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const std::uint32_t word = rows[row][column];
            uchar* at = bytes.data() + row * std::size_t(stride) + column * 4;
            at[0] = uchar(word);
            at[1] = uchar(word >> 8);
            at[2] = uchar(word >> 16);
            at[3] = uchar(word >> 24);
        }
    }
    return bytes;
}

struct FormatCase {
    const char* name;
    std::uint32_t format;
    // Two pixels as the compositor stores them: red-ish and blue-ish, alpha or padding 0.
    std::uint32_t first;
    std::uint32_t second;
};

void PrintTo(const FormatCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class ReadingFormats : public ::testing::TestWithParam<FormatCase> {};

} // namespace

namespace {

// The picture QImage sees over the buffer's memory, as the grabber hands it out.
QImage pictureOver(std::vector<uchar>& buffer, int width, int height, int stride)
{
    return QImage(buffer.data(), width, height, stride, QImage::Format_RGB32);
}

} // namespace

TEST_P(ReadingFormats, GivesOpaqueRgb32WithChannelsInPlace)
{
    const FormatCase& entry = GetParam();
    const int stride = 2 * 4 + 8; // padded rows
    std::vector<uchar> buffer =
        bufferOf({{entry.first, entry.second}, {entry.second, entry.first}}, stride);
    ASSERT_TRUE(ScreenCopyPixels::makeReadable(buffer.data(), 2, 2, stride, entry.format, false));
    const QImage picture = pictureOver(buffer, 2, 2, stride);
    EXPECT_EQ(picture.pixel(0, 0), 0xff102030u);
    EXPECT_EQ(picture.pixel(1, 0), 0xff405060u);
    EXPECT_EQ(picture.pixel(0, 1), 0xff405060u);
    EXPECT_EQ(picture.pixel(1, 1), 0xff102030u);
    // The padding after each row's pixels is not the picture's to change.
    for (int row = 0; row < 2; ++row)
        for (int at = 8; at < stride; ++at)
            EXPECT_EQ(buffer[std::size_t(row * stride + at)], 0xab) << row << ", " << at;
}

INSTANTIATE_TEST_SUITE_P(
    EveryReadableFormat, ReadingFormats,
    ::testing::Values(FormatCase{"xrgb8888", WL_SHM_FORMAT_XRGB8888, 0x00102030u, 0x00405060u},
                      // Padding bytes hold whatever the compositor left there.
                      FormatCase{"xrgb8888Garbage", WL_SHM_FORMAT_XRGB8888, 0x7f102030u,
                                 0x01405060u},
                      // Alpha 0 would turn the screen transparent in the editor.
                      FormatCase{"argb8888", WL_SHM_FORMAT_ARGB8888, 0x00102030u, 0x80405060u},
                      FormatCase{"xbgr8888", WL_SHM_FORMAT_XBGR8888, 0x00302010u, 0x00605040u},
                      FormatCase{"abgr8888", WL_SHM_FORMAT_ABGR8888, 0x00302010u, 0xff605040u}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct FlipCase {
    const char* name;
    int height;
};

void PrintTo(const FlipCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class RowsStoredBottomUp : public ::testing::TestWithParam<FlipCase> {};

// Row n of the buffer holds n + 1 in every pixel; odd heights keep a middle row in place.
TEST_P(RowsStoredBottomUp, ComeOutTopDown)
{
    const int height = GetParam().height;
    const int width = 3;
    const int stride = width * 4 + 4;
    std::vector<std::vector<std::uint32_t>> rows;
    for (int row = 0; row < height; ++row)
        rows.push_back(std::vector<std::uint32_t>(std::size_t(width), std::uint32_t(row + 1)));
    std::vector<uchar> buffer = bufferOf(rows, stride);
    ASSERT_TRUE(ScreenCopyPixels::makeReadable(buffer.data(), width, height, stride,
                                               WL_SHM_FORMAT_XRGB8888, true));
    const QImage flipped = pictureOver(buffer, width, height, stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(flipped.pixel(x, y), 0xff000000u | std::uint32_t(height - y))
                << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Heights, RowsStoredBottomUp,
                         ::testing::Values(FlipCase{"one", 1}, FlipCase{"odd", 3},
                                           FlipCase{"even", 4}),
                         [](const ::testing::TestParamInfo<FlipCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScreenCopyPixels, RefusesWhatItCannotReadAndLeavesItAlone)
{
    std::vector<uchar> buffer(64, 0x5a);
    const std::vector<uchar> before = buffer;
    // Sixteen bits a pixel, a 10-bit format: nothing a shm screen copy of ours asks for.
    EXPECT_FALSE(ScreenCopyPixels::canRead(WL_SHM_FORMAT_RGB565));
    EXPECT_FALSE(ScreenCopyPixels::canRead(WL_SHM_FORMAT_XRGB2101010));
    EXPECT_FALSE(
        ScreenCopyPixels::makeReadable(buffer.data(), 2, 2, 8, WL_SHM_FORMAT_RGB565, false));
    // A stride shorter than a row would write past it.
    EXPECT_FALSE(
        ScreenCopyPixels::makeReadable(buffer.data(), 4, 2, 8, WL_SHM_FORMAT_XRGB8888, true));
    EXPECT_FALSE(
        ScreenCopyPixels::makeReadable(buffer.data(), 0, 2, 8, WL_SHM_FORMAT_XRGB8888, false));
    EXPECT_EQ(buffer, before);
}

namespace {

// The picture as the output shows it, 3×2:
//   A B C
//   D E F
// and for each transform the buffer the compositor fills: the picture turned counter-
// clockwise by the transform's angle, the flipped ones mirrored left to right first.
constexpr QRgb A = 0xff000001, B = 0xff000002, C = 0xff000003, D = 0xff000004, E = 0xff000005,
               F = 0xff000006;

struct TransformCase {
    const char* name;
    std::int32_t transform;
    std::vector<std::vector<QRgb>> buffer;
};

void PrintTo(const TransformCase& entry, std::ostream* out)
{
    *out << entry.name;
}

QImage imageOf(const std::vector<std::vector<QRgb>>& rows)
{
    QImage image(int(rows.front().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[std::size_t(y)][std::size_t(x)]);
    return image;
}

class UndoingTransforms : public ::testing::TestWithParam<TransformCase> {};

} // namespace

TEST_P(UndoingTransforms, GivesThePictureAsTheOutputShowsIt)
{
    const TransformCase& entry = GetParam();
    const QImage shown = ScreenCopyPixels::upright(imageOf(entry.buffer), entry.transform);
    EXPECT_EQ(shown.format(), QImage::Format_RGB32);
    EXPECT_EQ(shown, imageOf({{A, B, C}, {D, E, F}}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryTransform, UndoingTransforms,
    ::testing::Values(
        TransformCase{"normal", WL_OUTPUT_TRANSFORM_NORMAL, {{A, B, C}, {D, E, F}}},
        TransformCase{"rotated90", WL_OUTPUT_TRANSFORM_90, {{C, F}, {B, E}, {A, D}}},
        TransformCase{"rotated180", WL_OUTPUT_TRANSFORM_180, {{F, E, D}, {C, B, A}}},
        TransformCase{"rotated270", WL_OUTPUT_TRANSFORM_270, {{D, A}, {E, B}, {F, C}}},
        TransformCase{"flipped", WL_OUTPUT_TRANSFORM_FLIPPED, {{C, B, A}, {F, E, D}}},
        TransformCase{"flipped90", WL_OUTPUT_TRANSFORM_FLIPPED_90, {{A, D}, {B, E}, {C, F}}},
        TransformCase{"flipped180", WL_OUTPUT_TRANSFORM_FLIPPED_180, {{D, E, F}, {A, B, C}}},
        TransformCase{"flipped270", WL_OUTPUT_TRANSFORM_FLIPPED_270, {{F, C}, {E, B}, {D, A}}},
        // A value from a newer protocol than this one: left as it is.
        TransformCase{"unknown", 99, {{A, B, C}, {D, E, F}}}),
    [](const ::testing::TestParamInfo<TransformCase>& info) {
        return std::string(info.param.name);
    });
