/*
 * Tests LargeImage, which allocates screen-sized pictures in a memory mapping of their own and
 * copies regions of pictures between formats. allocate is checked on Linux through /proc/self/maps
 * and /proc/self/smaps: the buffer starts on a 2 MiB boundary, carries the huge-page advice flag,
 * and its mapping is gone once the last QImage sharing it is destroyed. Small sizes still give a
 * usable image, while empty sizes or an invalid format give a null one. copy is compared with
 * QImage::copy followed by convertToFormat across formats, clipped regions and a device pixel
 * ratio of 2.
 */
#include "core/LargeImage.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace lumaquill;

namespace {

const QSize screen4k(3840, 2160);
// 2 << 20 is 2,097,152 bytes, the alignment expected of a huge-page mapping.
constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;

// The line of /proc/self/maps, or the VmFlags of /proc/self/smaps, for the mapping that
// holds `address`; empty when no mapping does.
std::string mappingEntry(const void* address, bool flags)
{
    QFile file(flags ? QStringLiteral("/proc/self/smaps") : QStringLiteral("/proc/self/maps"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Each header line reads "start-end perms …" with hexadecimal bounds, and the mapping covers
    // start up to but not including end.
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool startOk = false;
        bool endOk = false;
        const std::uintptr_t start =
            dash > 0 ? line.left(dash).toULongLong(&startOk, 16) : std::uintptr_t(0);
        const std::uintptr_t end =
            dash > 0 && space > dash ? line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16)
                                     : std::uintptr_t(0);
        // Only header lines parse as two numbers; the attribute lines that follow a header in
        // smaps fail to, so `inside` carries over to them until the next header.
        if (startOk && endOk) {
            inside = start <= target && target < end;
            if (inside && !flags)
                return line.toStdString();
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.toStdString();
        }
    }
    return {};
}

QImage noise(QSize size, QImage::Format format)
{
    // Random words fill all four channels, alpha included, before the conversion, so every format
    // starts from the same data.
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate();
    }
    return image.convertToFormat(format);
}

} // namespace

TEST(LargeImage, ScreenSizedPictureIsAnAlignedMappingAdvisedForHugePages)
{
    QImage image = LargeImage::allocate(screen4k, QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), screen4k);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // 3840 × 4 bytes per line means rows carry no padding.
    EXPECT_EQ(image.bytesPerLine(), 3840 * 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % hugePageBytes, 0u);
    // In smaps VmFlags, "hg" marks memory advised for huge pages.
    EXPECT_NE(mappingEntry(image.constBits(), true).find(" hg"), std::string::npos)
        << mappingEntry(image.constBits(), true);

    // Writable from the first to the last byte, and painting does not move it elsewhere.
    const uchar* before = image.constBits();
    image.fill(Qt::red);
    // Filling must write in place; a detach onto a fresh buffer would change the address.
    EXPECT_EQ(image.constBits(), before);
    EXPECT_EQ(image.pixel(3839, 2159), qRgb(255, 0, 0));
}

TEST(LargeImage, MappingGoesBackWhenTheLastSharingImageIsGone)
{
    const void* address = nullptr;
    {
        QImage image = LargeImage::allocate(screen4k, QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(image.isNull());
        address = image.constBits();
        {
            const QImage shared = image; // NOLINT: shares the pixels, no copy
            EXPECT_EQ(shared.constBits(), address);
        }
        EXPECT_FALSE(mappingEntry(address, false).empty());
    }
    // Once the image and its shared copy are destroyed, no line of /proc/self/maps covers the
    // address any more.
    EXPECT_TRUE(mappingEntry(address, false).empty()) << mappingEntry(address, false);
}

TEST(LargeImage, SmallOrEmptyPicturesAreOrdinaryImages)
{
    const QImage small = LargeImage::allocate(QSize(64, 48), QImage::Format_RGB32);
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.size(), QSize(64, 48));
    // A zero width or an invalid format yields a null image instead of a mapping.
    EXPECT_TRUE(LargeImage::allocate(QSize(0, 100), QImage::Format_RGB32).isNull());
    EXPECT_TRUE(LargeImage::allocate(QSize(100, 100), QImage::Format_Invalid).isNull());
}

struct CopyCase {
    const char* name;
    QSize sourceSize;
    QImage::Format from;
    QRect region;
    QImage::Format to;
};

void PrintTo(const CopyCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class LargeImageCopy : public testing::TestWithParam<CopyCase> {};

// Whatever path a conversion takes, the pixels are the ones Qt's own copy and conversion give.
TEST_P(LargeImageCopy, MatchesQtsOwnCopyAndConversion)
{
    const CopyCase& c = GetParam();
    QImage source = noise(c.sourceSize, c.from);
    // The copy must keep this ratio, which the check below expects.
    source.setDevicePixelRatio(2);
    const QImage copied = LargeImage::copy(source, c.region, c.to);
    // The region is clipped to the source first, as copy does; the Qt result is then converted to
    // the target format.
    const QImage expected = source.copy(c.region.intersected(source.rect())).convertToFormat(c.to);
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.format(), c.to);
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_EQ(copied.devicePixelRatio(), 2);
    EXPECT_TRUE(copied == expected);
}

// The clipped case asks for 250…350 by 150…250 from a 300 × 200 source and keeps a 50 × 50 region.
INSTANTIATE_TEST_SUITE_P(
    Formats, LargeImageCopy,
    testing::Values(CopyCase{"ScreenSameFormat", screen4k, QImage::Format_RGB32,
                             QRect(QPoint(), screen4k), QImage::Format_RGB32},
                    // Copied by several threads, in bands that start on no round row.
                    CopyCase{"ScreenPartSameFormat", screen4k, QImage::Format_RGB32,
                             QRect(13, 301, 3001, 1701), QImage::Format_RGB32},
                    CopyCase{"ScreenToPremultiplied", screen4k, QImage::Format_RGB32,
                             QRect(101, 37, 3000, 2000), QImage::Format_ARGB32_Premultiplied},
                    CopyCase{"StraightToPremultiplied", QSize(2000, 1200), QImage::Format_ARGB32,
                             QRect(3, 5, 1990, 1190), QImage::Format_ARGB32_Premultiplied},
                    CopyCase{"PremultipliedToOpaque", QSize(2000, 1200),
                             QImage::Format_ARGB32_Premultiplied, QRect(0, 0, 2000, 1200),
                             QImage::Format_RGB32},
                    CopyCase{"SixteenBitsToOpaque", QSize(2000, 1200), QImage::Format_RGB16,
                             QRect(7, 9, 1500, 1000), QImage::Format_RGB32},
                    CopyCase{"RegionPastTheEdgeIsClipped", QSize(300, 200), QImage::Format_RGB32,
                             QRect(250, 150, 100, 100), QImage::Format_RGB32},
                    CopyCase{"IndexedColours", QSize(640, 480), QImage::Format_Indexed8,
                             QRect(1, 1, 600, 400), QImage::Format_RGB32},
                    CopyCase{"OneBitPerPixel", QSize(640, 480), QImage::Format_Mono,
                             QRect(3, 1, 601, 400), QImage::Format_ARGB32_Premultiplied}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(LargeImage, OpaqueWordsGainTheirAlphaByteInAnAlphaFormat)
{
    // A writer that leaves the byte beside the colour at zero, as X does at depth 24.
    QImage source(QSize(2048, 1024), QImage::Format_RGB32);
    // Filling with zero clears the whole word, including the byte alpha formats read as alpha.
    source.fill(0u);
    const QImage copied =
        LargeImage::copy(source, source.rect(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(copied.isNull());
    // The zero byte must come out as full alpha, giving opaque black rather than transparent
    // pixels.
    EXPECT_EQ(copied.pixel(0, 0), 0xff000000u);
    EXPECT_EQ(copied.pixel(2047, 1023), 0xff000000u);
}

TEST(LargeImage, NothingToCopyGivesANullImage)
{
    const QImage source = noise(QSize(100, 100), QImage::Format_RGB32);
    // A region lying wholly outside the 100 × 100 source, or a null source, leaves nothing to
    // copy.
    EXPECT_TRUE(LargeImage::copy(source, QRect(200, 200, 10, 10), QImage::Format_RGB32).isNull());
    EXPECT_TRUE(LargeImage::copy(QImage(), QRect(0, 0, 10, 10), QImage::Format_RGB32).isNull());
}
