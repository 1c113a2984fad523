#include "core/LargeImage.h"

#include "core/Parallel.h"

#include <QColorSpace>
#include <QThread>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace lumaquill::LargeImage {

namespace {

// The size of a transparent huge page on x86-64 and arm64 (4 KiB base pages). Mappings are
// aligned to it and sized in whole pages of it, or the kernel backs their ends with small ones.
constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
constexpr std::size_t smallestMappedBytes = 2 * hugePageBytes;
// Rows are converted this many at a time when the formats differ, through a band-sized copy.
constexpr int conversionBandRows = 64;
// Pictures are copied by several threads from this size on, in bands of at least this size.
constexpr qsizetype parallelBandBytes = qsizetype(2) << 20;
constexpr int maximumBands = 8;

struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
};

void unmap(void* info)
{
    const std::unique_ptr<Mapping> mapping(static_cast<Mapping*>(info));
    munmap(mapping->address, mapping->length);
}

// A hugepage-aligned anonymous mapping of at least `bytes`, or null.
std::unique_ptr<Mapping> map(std::size_t bytes)
{
    const std::size_t length = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    void* raw = mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    // The slack before and after the aligned part goes straight back.
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const std::size_t tail = start + hugePageBytes - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* address = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Advice only: where huge pages are off or used up, the mapping still works in small ones.
    madvise(address, length, MADV_HUGEPAGE);
#endif
    return std::make_unique<Mapping>(Mapping{address, length});
}

// Splits rows [0, height) into bands, one per processor for a screen-sized picture, and runs
// work on each: a fresh 32 MiB picture is mostly page faults, and those are taken several
// times faster side by side. True when every band's work succeeded.
bool inParallelBands(int height, qsizetype bytes, const std::function<bool(int, int)>& work)
{
    const int processors = std::max(1, QThread::idealThreadCount());
    const int bands = int(
        std::clamp<qsizetype>(bytes / parallelBandBytes, 1, std::min(processors, maximumBands)));
    if (bands == 1)
        return work(0, height);
    // One flag a band: each is written by one thread only.
    std::vector<char> done(std::size_t(bands), 0);
    forEachInParallel(done.size(), bands, [&](std::size_t index) {
        const int band = int(index);
        done[index] = work(height * band / bands, height * (band + 1) / bands) ? 1 : 0;
    });
    return std::all_of(done.begin(), done.end(), [](char finished) { return finished != 0; });
}

qsizetype bytesPerLineOf(int width, QImage::Format format)
{
    const int bitsPerPixel = QImage::toPixelFormat(format).bitsPerPixel();
    return (qsizetype(width) * bitsPerPixel + 31) / 32 * 4;
}

// Format_RGB32 is 0xffRRGGBB, already an opaque premultiplied (and straight) ARGB32 pixel; Qt
// still sets the alpha byte when converting, and so does this, in case a writer left it off.
bool opaqueWords(QImage::Format from, QImage::Format to)
{
    return from == QImage::Format_RGB32 &&
           (to == QImage::Format_ARGB32 || to == QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage allocate(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage(size, format);
    const qsizetype bytesPerLine = bytesPerLineOf(size.width(), format);
    if (bytesPerLine <= 0 ||
        bytesPerLine > std::numeric_limits<qsizetype>::max() / size.height() / 2)
        return QImage(size, format);
    const auto bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (bytes < smallestMappedBytes)
        return QImage(size, format);

    std::unique_ptr<Mapping> mapping = map(bytes);
    if (!mapping)
        return QImage(size, format);
    QImage image(static_cast<uchar*>(mapping->address), size.width(), size.height(), bytesPerLine,
                 format, unmap, mapping.get());
    if (image.isNull()) {
        unmap(mapping.release());
        return QImage(size, format);
    }
    mapping.release(); // The image frees it now.
    return image;
}

QImage copy(const QImage& source, const QRect& region, QImage::Format format)
{
    const QRect area = region.intersected(source.rect());
    if (area.isEmpty())
        return {};
    // Pictures below a byte per pixel (or with a colour table) take Qt's own path.
    if (source.depth() < 8 || source.colorCount() > 0) {
        return source.copy(area).convertToFormat(format);
    }

    QImage target = allocate(area.size(), format);
    if (target.isNull())
        return target;
    // Pointers taken once: scanLine() on a shared picture would detach it in every thread.
    const uchar* const sourceBits = source.constBits();
    uchar* const targetBits = target.bits();
    const qsizetype sourceStride = source.bytesPerLine();
    const qsizetype targetStride = target.bytesPerLine();
    const qsizetype sourceOffset =
        qsizetype(area.y()) * sourceStride + qsizetype(area.x()) * (source.depth() / 8);
    const auto sourceRow = [&](int y) {
        return sourceBits + sourceOffset + qsizetype(y) * sourceStride;
    };
    const auto targetRow = [&](int y) { return targetBits + qsizetype(y) * targetStride; };

    // Rows [top, end) of the area; false when memory runs out.
    std::function<bool(int, int)> copyRows;
    if (source.format() == format) {
        const std::size_t rowBytes = std::size_t(area.width()) * (source.depth() / 8);
        copyRows = [&, rowBytes](int top, int end) {
            for (int y = top; y < end; ++y)
                std::memcpy(targetRow(y), sourceRow(y), rowBytes);
            return true;
        };
    } else if (opaqueWords(source.format(), format)) {
        copyRows = [&](int top, int end) {
            for (int y = top; y < end; ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(sourceRow(y));
                auto* to = reinterpret_cast<QRgb*>(targetRow(y));
                for (int x = 0; x < area.width(); ++x)
                    to[x] = from[x] | 0xff000000u;
            }
            return true;
        };
    } else {
        copyRows = [&](int top, int end) {
            for (int bandTop = top; bandTop < end; bandTop += conversionBandRows) {
                const int rows = std::min(conversionBandRows, end - bandTop);
                // A view of the source's rows, converted into a band-sized picture.
                const QImage band =
                    QImage(sourceRow(bandTop), area.width(), rows, sourceStride, source.format())
                        .convertToFormat(format);
                if (band.isNull())
                    return false;
                const auto rowBytes = std::size_t(std::min(band.bytesPerLine(), targetStride));
                for (int y = 0; y < rows; ++y)
                    std::memcpy(targetRow(bandTop + y), band.constScanLine(y), rowBytes);
            }
            return true;
        };
    }
    if (!inParallelBands(area.height(), qsizetype(area.height()) * targetStride, copyRows))
        return {};
    target.setDevicePixelRatio(source.devicePixelRatio());
    target.setColorSpace(source.colorSpace());
    return target;
}

} // namespace lumaquill::LargeImage
