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

// Makes the buffer's pixels a Format_RGB32 picture where they lie, so that no copy of a
// screen-sized picture is made: rows put top to bottom (yInvert: the buffer holds them bottom
// up), channels into the format's order, every alpha byte 0xff. Bytes past each row's pixels
// are left alone. False, with nothing changed, for a format canRead refuses or a stride too
// short for the width.
bool makeReadable(uchar* data, int width, int height, int stride, std::uint32_t shmFormat,
                  bool yInvert);

// The picture as the output shows it: the output's transform (a wl_output_transform value)
// undone. Other values leave it as it is.
QImage upright(QImage picture, std::int32_t transform);

} // namespace lumaquill::ScreenCopyPixels
