#pragma once

#include <QByteArray>
#include <QImage>

namespace lumaquill::PngEncoder {

// How each scanline is predicted from its neighbours before compression.
enum class RowFilter {
    none,
    sub,   // from the pixel to the left
    up,    // from the pixel above
    paeth, // from left, above or upper-left, whichever the standard predictor picks
    // Per row, sub or up, whichever leaves the smaller residuals. Adding paeth to the choice
    // costs a third more time and, measured on desktop pictures, makes the file no smaller.
    adaptive,
};

// What compresses the filtered rows; either way the result is one ordinary zlib stream.
enum class Deflater {
    // Intel's ISA-L (igzip, its level 1) where the build has it, zlib otherwise. On desktop
    // pictures a fifth of zlib's processor time at level 2, for a file some 8 % smaller.
    fast,
    // zlib at the level below.
    zlib,
};

// Whether this build compresses with ISA-L when asked for the fast deflater.
bool hasFastDeflater();

struct Options {
    // zlib's level, 1 (fastest) to 9 (smallest), where zlib compresses.
    int level = 2;
    RowFilter filter = RowFilter::adaptive;
    // Worker threads; 0 means as many as the process may run on.
    int threads = 0;
    // Horizontal strips compressed independently; 0 picks one per thread for large images
    // and a single strip for small ones.
    int strips = 0;
    Deflater deflater = Deflater::fast;
};

// A complete PNG file of the image: 8 bits per channel, RGB when every pixel is opaque, RGBA
// with straight (not premultiplied) alpha otherwise. The compressed stream is one ordinary
// zlib stream whose strips were deflated in parallel, so any decoder reads it. Empty when the
// image is null or memory runs out.
QByteArray encode(const QImage& image, const Options& options = {});

// A PNG file together with what the encoder found out about the image on the way.
struct Encoded {
    QByteArray bytes;
    // Every pixel was opaque, so the file holds RGB samples without alpha.
    bool opaque = false;
};

// encode(), also telling whether the image was opaque; bytes are empty on the same failures.
Encoded encodeWithOpacity(const QImage& image, const Options& options = {});

} // namespace lumaquill::PngEncoder
