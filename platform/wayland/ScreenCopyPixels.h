#pragma once

#include <QImage>

#include <cstdint>

// Turning what the compositor copied into a screen's picture. A screen-copy buffer holds the
// output's pixels as the output scans them out: in a wl_shm format of the compositor's
// choosing, possibly bottom row first, and, on a rotated or flipped output, turned the way
// the panel is mounted.
namespace lumaquill::ScreenCopyPixels {

// Whether a wl_shm format (a wl_shm_format value) can be read. The compositor offers one or
// more; 32-bit RGB in either channel order covers what wlroots and its peers offer for shm.
bool canRead(std::uint32_t shmFormat);
// Whether the format is read without reordering channels (the compositor's native order).
bool isPreferred(std::uint32_t shmFormat);

// The buffer's pixels as a picture of its own: Format_RGB32 with every alpha byte 0xff,
// rows top to bottom (yInvert: the buffer holds them bottom up). Null for a format canRead
// refuses, or when memory runs out.
QImage read(const uchar* data, int width, int height, int stride, std::uint32_t shmFormat,
            bool yInvert);

// The picture as the output shows it: the output's transform (a wl_output_transform value)
// undone. Other values leave it as it is.
QImage upright(QImage picture, std::int32_t transform);

} // namespace lumaquill::ScreenCopyPixels
