#include "PngEncoder.h"

#include "Parallel.h"

#include <QThread>

#include <zlib.h>

#if defined(LUMAQUILL_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace lumaquill::PngEncoder {

namespace {

const char pngSignature[] = "\x89PNG\r\n\x1a\n";

// Keeps every IDAT chunk far below the format's 2^31 − 1 byte limit.
constexpr qsizetype maximumStripBytes = qsizetype(128) << 20;
// Below this a thread of its own costs more than it saves.
constexpr qsizetype minimumStripBytes = qsizetype(1) << 20;

enum FilterType : uchar { filterNone = 0, filterSub = 1, filterUp = 2, filterPaeth = 4 };

// The image's pixels as 32-bit words, and how they become PNG samples.
struct Source {
    QImage image;
    bool opaque = true;
    int channels = 3;
    qsizetype rowBytes = 0;
};

QImage inWordFormat(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
    }
}

// Screenshots carry an alpha channel that is opaque everywhere; three channels then suffice.
bool everyPixelOpaque(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return true;
    // The width is read once: a call per pixel took longer than deflating the image.
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xffffffffu;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if (qAlpha(all) != 0xff)
            return false;
    }
    return true;
}

void writeSamples(const Source& source, int y, uchar* out)
{
    const auto* row = reinterpret_cast<const QRgb*>(source.image.constScanLine(y));
    const int width = source.image.width();
    if (source.opaque) {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(row[x]));
            out[1] = uchar(qGreen(row[x]));
            out[2] = uchar(qBlue(row[x]));
        }
        return;
    }
    for (int x = 0; x < width; ++x, out += 4) {
        out[0] = uchar(qRed(row[x]));
        out[1] = uchar(qGreen(row[x]));
        out[2] = uchar(qBlue(row[x]));
        out[3] = uchar(qAlpha(row[x]));
    }
}

uchar paethPredictor(int left, int above, int upperLeft)
{
    const int estimate = left + above - upperLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toUpperLeft = std::abs(estimate - upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft)
        return uchar(left);
    return uchar(toAbove <= toUpperLeft ? above : upperLeft);
}

// Each filter writes its type byte and then the residuals of one row, and returns the sum of
// the residuals read as signed bytes: the usual estimate of how well the row will compress.
using FilterFunction = unsigned (*)(const uchar* row, const uchar* above, qsizetype length,
                                    int pixelBytes, uchar* out);

unsigned residualCost(uchar residual)
{
    return unsigned(std::abs(int(static_cast<signed char>(residual))));
}

unsigned filterRowSub(const uchar* row, const uchar*, qsizetype length, int pixelBytes, uchar* out)
{
    out[0] = filterSub;
    unsigned cost = 0;
    const qsizetype first = std::min<qsizetype>(pixelBytes, length);
    for (qsizetype i = 0; i < first; ++i) {
        out[i + 1] = row[i];
        cost += residualCost(row[i]);
    }
    // Without a branch inside, the compiler turns this loop into vector code.
    for (qsizetype i = first; i < length; ++i) {
        const uchar residual = uchar(row[i] - row[i - pixelBytes]);
        out[i + 1] = residual;
        cost += residualCost(residual);
    }
    return cost;
}

unsigned filterRowUp(const uchar* row, const uchar* above, qsizetype length, int, uchar* out)
{
    out[0] = filterUp;
    unsigned cost = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const uchar residual = uchar(row[i] - above[i]);
        out[i + 1] = residual;
        cost += residualCost(residual);
    }
    return cost;
}

unsigned filterRowPaeth(const uchar* row, const uchar* above, qsizetype length, int pixelBytes,
                        uchar* out)
{
    out[0] = filterPaeth;
    unsigned cost = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int upperLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
        const uchar residual = uchar(row[i] - paethPredictor(left, above[i], upperLeft));
        out[i + 1] = residual;
        cost += residualCost(residual);
    }
    return cost;
}

unsigned filterRowNone(const uchar* row, const uchar*, qsizetype length, int, uchar* out)
{
    out[0] = filterNone;
    std::copy_n(row, length, out + 1);
    return 0;
}

// Filters rows of one strip: keeps the current and the previous row's samples and the
// candidates of the adaptive choice.
class RowFilterer {
public:
    RowFilterer(const Source& source, RowFilter filter)
        : source(source), filter(filter), current(std::size_t(source.rowBytes)),
          above(std::size_t(source.rowBytes)), candidates(filter == RowFilter::adaptive ? 2 : 1)
    {
        for (std::vector<uchar>& candidate : candidates)
            candidate.resize(std::size_t(source.rowBytes) + 1);
    }

    // The filtered row y, type byte first, valid until the next call.
    const std::vector<uchar>& filteredRow(int y)
    {
        // The decoder predicts a strip's first row from the last row of the strip before.
        if (y == 0)
            std::fill(above.begin(), above.end(), uchar(0));
        else if (y != previousRow + 1)
            writeSamples(source, y - 1, above.data());
        else
            std::swap(current, above);
        writeSamples(source, y, current.data());
        previousRow = y;

        if (filter != RowFilter::adaptive) {
            apply(filterFor(filter), candidates[0]);
            return candidates[0];
        }
        const FilterFunction choices[] = {filterRowSub, filterRowUp};
        std::size_t best = 0;
        unsigned bestCost = ~0u;
        for (std::size_t i = 0; i < 2; ++i) {
            const unsigned cost = apply(choices[i], candidates[i]);
            if (cost < bestCost) {
                bestCost = cost;
                best = i;
            }
        }
        return candidates[best];
    }

private:
    static FilterFunction filterFor(RowFilter filter)
    {
        switch (filter) {
        case RowFilter::none:
            return filterRowNone;
        case RowFilter::sub:
            return filterRowSub;
        case RowFilter::up:
            return filterRowUp;
        case RowFilter::paeth:
        case RowFilter::adaptive:
            break;
        }
        return filterRowPaeth;
    }

    unsigned apply(FilterFunction function, std::vector<uchar>& out)
    {
        return function(current.data(), above.data(), source.rowBytes, source.channels, out.data());
    }

    const Source& source;
    RowFilter filter;
    std::vector<uchar> current;
    std::vector<uchar> above;
    std::vector<std::vector<uchar>> candidates;
    int previousRow = -2;
};

// One horizontal band of rows, deflated on its own into an IDAT chunk of its own. Every strip
// but the last ends on a byte boundary (a sync flush: an empty stored block that is not the
// final one) and the last ends the stream, so their concatenation is one valid deflate stream.
// No strip refers back into another, as each starts a deflate stream of its own.
struct Strip {
    int firstRow = 0;
    int endRow = 0;
    bool first = false;
    bool last = false;
    // The chunk's type and payload: "IDAT", the zlib header in the first strip, the deflated
    // rows. The adler32 trailer of the last strip is known only when all strips are done.
    QByteArray chunk;
    uLong chunkCrc = 0;
    uLong adler = 0;
    qsizetype rawLength = 0;
    bool succeeded = false;
};

// The zlib wrapper's two leading bytes: deflate with a 32 KiB window, the level hint (0 for
// the fastest compression, up to 3 for the smallest), and a check value that makes the pair a
// multiple of 31.
QByteArray zlibHeader(int levelHint)
{
    const int method = 0x78;
    int flags = levelHint << 6;
    flags += 31 - (method * 256 + flags) % 31;
    const char bytes[] = {char(method), char(flags)};
    return QByteArray(bytes, 2);
}

// How a strip's piece of input ends: in the middle of the strip, at the end of a strip that
// is followed by another, at the end of the image.
enum class Flush { none, sync, finish };

// Room for the deflated bytes after those already in out; grows it by half when full.
class OutputRoom {
public:
    explicit OutputRoom(QByteArray& out) : out(out), used(out.size()) {}

    void reserve(qsizetype bytes) { out.resize(used + bytes); }
    char* next() { return out.data() + used; }
    qsizetype left() const { return out.size() - used; }
    void advance(qsizetype bytes) { used += bytes; }
    void grow() { out.resize(out.size() + std::max<qsizetype>(out.size() / 2, 4096)); }
    // Cuts out down to the prefix and the deflated bytes.
    void finish() { out.resize(used); }

private:
    QByteArray& out;
    qsizetype used;
};

class ZlibStream {
public:
    ZlibStream(int level, QByteArray& out, qsizetype rawLength) : room(out)
    {
        ready = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (ready)
            room.reserve(qsizetype(deflateBound(&stream, uLong(rawLength))) + 64);
    }
    ~ZlibStream()
    {
        if (ready)
            deflateEnd(&stream);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    bool isReady() const { return ready; }

    bool add(const uchar* data, qsizetype length, Flush flush)
    {
        const int mode = flush == Flush::none   ? Z_NO_FLUSH
                         : flush == Flush::sync ? Z_SYNC_FLUSH
                                                : Z_FINISH;
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = uInt(length);
        for (;;) {
            if (room.left() == 0)
                room.grow();
            stream.next_out = reinterpret_cast<Bytef*>(room.next());
            stream.avail_out = uInt(std::min<qsizetype>(room.left(), 1 << 30));
            const uInt offered = stream.avail_out;
            const int status = deflate(&stream, mode);
            room.advance(offered - stream.avail_out);
            if (status == Z_STREAM_END)
                return true;
            if (status != Z_OK && status != Z_BUF_ERROR)
                return false;
            // Z_FINISH is done only at Z_STREAM_END; the other modes once all input is taken
            // and the output was not cut short.
            if (mode != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0)
                return true;
        }
    }

    void finish() { room.finish(); }

private:
    OutputRoom room;
    z_stream stream{};
    bool ready = false;
};

#if defined(LUMAQUILL_HAVE_ISAL)
// ISA-L's deflate at its level 1: hashing and match search in vector code, Huffman codes
// fitted to each block.
class IsalStream {
public:
    // Deflate never grows data by more than its stored blocks' headers; the room grows anyway
    // should that not hold.
    IsalStream(QByteArray& out, qsizetype rawLength) : levelBuffer(ISAL_DEF_LVL1_DEFAULT), room(out)
    {
        room.reserve(rawLength + rawLength / 64 + 1024);
        isal_deflate_init(&stream);
        stream.level = 1;
        stream.level_buf = levelBuffer.data();
        stream.level_buf_size = uint32_t(levelBuffer.size());
    }

    bool add(const uchar* data, qsizetype length, Flush flush)
    {
        stream.next_in = const_cast<uint8_t*>(data);
        stream.avail_in = uint32_t(length);
        stream.flush = flush == Flush::sync ? SYNC_FLUSH : NO_FLUSH;
        stream.end_of_stream = flush == Flush::finish ? 1 : 0;
        for (;;) {
            if (room.left() == 0)
                room.grow();
            stream.next_out = reinterpret_cast<uint8_t*>(room.next());
            stream.avail_out = uint32_t(std::min<qsizetype>(room.left(), 1 << 30));
            const uint32_t offered = stream.avail_out;
            const int status = isal_deflate(&stream);
            room.advance(offered - stream.avail_out);
            if (status != COMP_OK)
                return false;
            // All input is taken and flushed as asked once output room is left over; the
            // stream's end once its final block is written.
            const bool done = flush == Flush::finish ? stream.internal_state.state == ZSTATE_END
                                                     : stream.avail_out != 0;
            if (stream.avail_in == 0 && done)
                return true;
        }
    }

    void finish() { room.finish(); }

private:
    std::vector<uint8_t> levelBuffer;
    OutputRoom room;
    isal_zstream stream{};
};
#endif

// The zlib trailer's checksum, continued over more bytes; ISA-L's is vector code, four times
// as fast as zlib's.
uLong continuedAdler(uLong adler, const uchar* data, std::size_t length)
{
#if defined(LUMAQUILL_HAVE_ISAL)
    return isal_adler32(uint32_t(adler), data, length);
#else
    return adler32_z(adler, data, length);
#endif
}

template <typename Stream>
void deflateRows(const Source& source, const Options& options, Stream& deflater, Strip& strip)
{
    RowFilterer filterer(source, options.filter);
    strip.adler = adler32(0, nullptr, 0);
    for (int y = strip.firstRow; y < strip.endRow; ++y) {
        const std::vector<uchar>& row = filterer.filteredRow(y);
        strip.adler = continuedAdler(strip.adler, row.data(), row.size());
        const bool lastRow = y + 1 == strip.endRow;
        const Flush flush = !lastRow ? Flush::none : strip.last ? Flush::finish : Flush::sync;
        if (!deflater.add(row.data(), qsizetype(row.size()), flush))
            return;
    }
    deflater.finish();
    strip.chunkCrc =
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(strip.chunk.constData()),
                z_size_t(strip.chunk.size()));
    strip.succeeded = true;
}

int zlibLevelHint(int level)
{
    return level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
}

// The chunk starts with its type and, in the first strip, the zlib header.
void compressStrip(const Source& source, const Options& options, Strip& strip)
{
    strip.rawLength = qsizetype(strip.endRow - strip.firstRow) * (source.rowBytes + 1);
    strip.chunk = QByteArray("IDAT", 4);
#if defined(LUMAQUILL_HAVE_ISAL)
    if (options.deflater == Deflater::fast) {
        if (strip.first)
            strip.chunk.append(zlibHeader(0));
        IsalStream deflater(strip.chunk, strip.rawLength);
        deflateRows(source, options, deflater, strip);
        return;
    }
#endif
    if (strip.first)
        strip.chunk.append(zlibHeader(zlibLevelHint(options.level)));
    ZlibStream deflater(options.level, strip.chunk, strip.rawLength);
    if (deflater.isReady())
        deflateRows(source, options, deflater, strip);
}

int availableThreads(const Options& options)
{
    return std::max(1, options.threads > 0 ? options.threads : QThread::idealThreadCount());
}

std::vector<Strip> planStrips(const Source& source, const Options& options, int threads)
{
    const int height = source.image.height();
    const qsizetype rawBytes = qsizetype(height) * (source.rowBytes + 1);
    qsizetype count = options.strips;
    if (count <= 0)
        count = std::clamp<qsizetype>(rawBytes / minimumStripBytes, 1, threads);
    count = std::max(count, (rawBytes + maximumStripBytes - 1) / maximumStripBytes);
    count = std::min<qsizetype>(count, height);

    std::vector<Strip> strips(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        strips[std::size_t(i)].firstRow = int(height * i / count);
        strips[std::size_t(i)].endRow = int(height * (i + 1) / count);
    }
    strips.front().first = true;
    strips.back().last = true;
    return strips;
}

void compressAll(const Source& source, const Options& options, std::vector<Strip>& strips,
                 int threads)
{
    forEachInParallel(strips.size(), threads,
                      [&](std::size_t i) { compressStrip(source, options, strips[i]); });
}

char* putBigEndian(char* out, quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return std::copy_n(bytes, 4, out);
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    char bytes[4];
    putBigEndian(bytes, value);
    out.append(bytes, 4);
}

quint32 crcOf(const char* data, qsizetype length, uLong crc = crc32(0, nullptr, 0))
{
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(data), z_size_t(length)));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const qsizetype typeStart = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, crcOf(out.constData() + typeStart, out.size() - typeStart));
}

QByteArray headerChunkData(const Source& source)
{
    QByteArray data;
    appendBigEndian(data, quint32(source.image.width()));
    appendBigEndian(data, quint32(source.image.height()));
    const char depth = 8;
    const char colourType = source.opaque ? 2 : 6;
    // Compression, filter method and interlacing: the only defined values, all zero.
    const char rest[] = {depth, colourType, 0, 0, 0};
    data.append(rest, sizeof rest);
    return data;
}

// One IDAT chunk per strip: the zlib header opens the first, the adler32 of all the filtered
// rows, combined strip by strip, closes the last. The chunks are copied into the file by as
// many threads as compressed them: a 4K file is megabytes of fresh memory, and its pages are
// faulted in several times faster side by side than one after another.
void putImageData(char* out, const std::vector<Strip>& strips, int threads)
{
    uLong adler = strips.front().adler;
    for (std::size_t i = 1; i < strips.size(); ++i)
        adler = adler32_combine(adler, strips[i].adler, z_off_t(strips[i].rawLength));
    char trailer[4];
    putBigEndian(trailer, quint32(adler));

    const qsizetype typeLength = 4;
    std::vector<qsizetype> offsets(strips.size());
    qsizetype offset = 0;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        offsets[i] = offset;
        offset += strips[i].chunk.size() + 8 + (strips[i].last ? 4 : 0);
    }
    forEachInParallel(strips.size(), threads, [&](std::size_t i) {
        const Strip& strip = strips[i];
        const qsizetype tailLength = strip.last ? 4 : 0;
        char* at =
            putBigEndian(out + offsets[i], quint32(strip.chunk.size() - typeLength + tailLength));
        at = std::copy_n(strip.chunk.constData(), strip.chunk.size(), at);
        at = std::copy_n(trailer, tailLength, at);
        putBigEndian(at, crcOf(trailer, tailLength, strip.chunkCrc));
    });
}

Encoded encodeOrThrow(const QImage& image, const Options& requested)
{
    Options options = requested;
    options.level = std::clamp(options.level, 1, 9);

    Source source;
    source.image = inWordFormat(image);
    if (source.image.isNull())
        return {};
    source.opaque = everyPixelOpaque(source.image);
    // PNG stores straight alpha. Qt's own conversion undoes the premultiplication, so the file
    // holds the same values as every other straight-alpha copy of the image.
    if (!source.opaque && source.image.format() == QImage::Format_ARGB32_Premultiplied)
        source.image = source.image.convertToFormat(QImage::Format_ARGB32);
    if (source.image.isNull())
        return {};
    source.channels = source.opaque ? 3 : 4;
    source.rowBytes = qsizetype(source.image.width()) * source.channels;

    const int threads = availableThreads(options);
    std::vector<Strip> strips = planStrips(source, options, threads);
    compressAll(source, options, strips, threads);
    if (!std::all_of(strips.begin(), strips.end(), [](const Strip& s) { return s.succeeded; }))
        return {};

    QByteArray out(pngSignature, 8);
    appendChunk(out, "IHDR", headerChunkData(source));
    const qsizetype imageDataStart = out.size();
    qsizetype imageDataBytes = 0;
    for (const Strip& strip : strips)
        imageDataBytes += strip.chunk.size() + 8 + (strip.last ? 4 : 0);
    QByteArray end;
    appendChunk(end, "IEND", QByteArray());
    // Grown to the file's size without filling: every byte is written below.
    out.resize(imageDataStart + imageDataBytes + end.size());
    putImageData(out.data() + imageDataStart, strips, threads);
    std::copy_n(end.constData(), end.size(), out.data() + imageDataStart + imageDataBytes);
    return Encoded{std::move(out), source.opaque};
}

} // namespace

bool hasFastDeflater()
{
#if defined(LUMAQUILL_HAVE_ISAL)
    return true;
#else
    return false;
#endif
}

Encoded encodeWithOpacity(const QImage& image, const Options& options)
{
    if (image.isNull())
        return {};
    try {
        return encodeOrThrow(image, options);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QByteArray encode(const QImage& image, const Options& options)
{
    return encodeWithOpacity(image, options).bytes;
}

} // namespace lumaquill::PngEncoder
