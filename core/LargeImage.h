#pragma once

#include <QImage>

// Screen-sized pictures in memory of their own. A 4K screenshot is 32 MiB, and a capture makes
// several (the grab, the rendered shot, a mosaic). Each gets an anonymous mapping backed by
// huge pages where the kernel offers them: filling 32 MiB of fresh memory page by page costs
// about 90 ms on a virtual machine, in huge pages about 6 ms. The mapping goes back to the
// system the moment the last QImage sharing it is gone, so an idle process keeps none of it.
//
// Below a few megabytes a plain QImage is returned: huge pages would only waste memory there.
// Where no mapping can be made, the result is a plain QImage too; null only when even that
// fails, as with QImage's own constructor.
namespace lumaquill::LargeImage {

// An uninitialised picture of that size and format.
QImage allocate(QSize size, QImage::Format format);

// The pixels of `region` (clipped to the source) converted to `format`, as a picture of its
// own; a screen-sized one is copied by several threads side by side. Null when the region is
// empty or memory runs out.
QImage copy(const QImage& source, const QRect& region, QImage::Format format);

} // namespace lumaquill::LargeImage
