#include "platform/wayland/ScreenCopyPixels.h"

#include <QTransform>
#include <QtEndian>

#include <wayland-client-protocol.h>

#include <cstring>
#include <vector>

namespace lumaquill::ScreenCopyPixels {

namespace {

constexpr std::uint32_t opaque = 0xff000000u;

// wl_shm formats are little-endian words: ARGB8888 is 0xAARRGGBB, ABGR8888 0xAABBGGRR.
bool hasRedFirst(std::uint32_t shmFormat)
{
    return shmFormat == WL_SHM_FORMAT_XBGR8888 || shmFormat == WL_SHM_FORMAT_ABGR8888;
}

} // namespace

bool canRead(std::uint32_t shmFormat)
{
    return isPreferred(shmFormat) || hasRedFirst(shmFormat);
}

bool isPreferred(std::uint32_t shmFormat)
{
    return shmFormat == WL_SHM_FORMAT_XRGB8888 || shmFormat == WL_SHM_FORMAT_ARGB8888;
}

bool makeReadable(uchar* data, int width, int height, int stride, std::uint32_t shmFormat,
                  bool yInvert)
{
    if (!canRead(shmFormat) || width <= 0 || height <= 0 || stride < width * 4)
        return false;
    const auto rowAt = [data, stride](int row) { return data + qsizetype(row) * stride; };
    if (yInvert) {
        std::vector<uchar> spare(std::size_t(width) * 4);
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(spare.data(), rowAt(top), spare.size());
            std::memcpy(rowAt(top), rowAt(bottom), spare.size());
            std::memcpy(rowAt(bottom), spare.data(), spare.size());
        }
    }
    const bool swapRedAndBlue = hasRedFirst(shmFormat);
    for (int row = 0; row < height; ++row) {
        uchar* line = rowAt(row);
        // The unused byte of the X formats is whatever the compositor left there, and even the
        // A formats are not promised to be opaque: every pixel is made so. The buffer's
        // little-endian words become native ones, as QImage keeps them.
        if (swapRedAndBlue) {
            for (int column = 0; column < width; ++column) {
                const std::uint32_t word = qFromLittleEndian<std::uint32_t>(line + 4 * column);
                const std::uint32_t pixel =
                    opaque | (word & 0x0000ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
                std::memcpy(line + 4 * column, &pixel, sizeof pixel);
            }
        } else {
            for (int column = 0; column < width; ++column) {
                const std::uint32_t pixel =
                    opaque | qFromLittleEndian<std::uint32_t>(line + 4 * column);
                std::memcpy(line + 4 * column, &pixel, sizeof pixel);
            }
        }
    }
    return true;
}

QImage upright(QImage picture, std::int32_t transform)
{
    // The compositor turned the picture by the transform (counter-clockwise; the flipped ones
    // mirror left to right first) to put it on the panel; undoing it turns the other way and
    // mirrors last.
    int clockwise = 0;
    bool mirrored = false;
    switch (transform) {
    case WL_OUTPUT_TRANSFORM_90:
        clockwise = 90;
        break;
    case WL_OUTPUT_TRANSFORM_180:
        clockwise = 180;
        break;
    case WL_OUTPUT_TRANSFORM_270:
        clockwise = 270;
        break;
    case WL_OUTPUT_TRANSFORM_FLIPPED:
        mirrored = true;
        break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_90:
        clockwise = 90;
        mirrored = true;
        break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_180:
        clockwise = 180;
        mirrored = true;
        break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_270:
        clockwise = 270;
        mirrored = true;
        break;
    default:
        return picture;
    }
    if (clockwise != 0)
        picture = picture.transformed(QTransform().rotate(clockwise));
    if (mirrored)
        picture = picture.mirrored(true, false);
    return picture;
}

} // namespace lumaquill::ScreenCopyPixels
