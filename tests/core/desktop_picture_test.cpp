// The desktop's picture made of its screens, and the regions the command line names.

#include "core/DesktopPicture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;

namespace {

// A solid image of one colour, so that a single pixel tells which screen it came from.
QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Two screens side by side with a step between them: left 100×50 at (0,0), right 60×40 at
// (100,10).
std::vector<ScreenPicture> twoScreens()
{
    // The right screen starts 10 rows down, so desktop rows 0 to 9 above it belong to no screen.
    return {{QRect(0, 0, 100, 50), filled({100, 50}, qRgb(255, 0, 0))},
            {QRect(100, 10, 60, 40), filled({60, 40}, qRgb(0, 0, 255))}};
}

struct RegionCase {
    const char* name;
    const char* text;
    // The rectangle parsed from the text, or nullopt when the text must be rejected.
    std::optional<QRect> region;
};

void PrintTo(const RegionCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class RegionParsing : public ::testing::TestWithParam<RegionCase> {};

} // namespace

TEST_P(RegionParsing, ReadsWidthHeightAndOffset)
{
    // Text takes the form widthxheight+x+y. A zero width, a negative or right-hand offset, an
    // upper-case X, a space, a missing offset, full-width digits, an oversized width or empty text
    // each give nullopt.
    EXPECT_EQ(DesktopPicture::parseRegion(QString::fromUtf8(GetParam().text)), GetParam().region);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegionParsing,
    ::testing::Values(RegionCase{"plain", "800x600+10+20", QRect(10, 20, 800, 600)},
                      RegionCase{"atTheOrigin", "1x1+0+0", QRect(0, 0, 1, 1)},
                      RegionCase{"noWidth", "0x600+0+0", std::nullopt},
                      RegionCase{"negativeOffset", "10x10+-5+0", std::nullopt},
                      RegionCase{"offsetFromTheRight", "10x10-5+0", std::nullopt},
                      RegionCase{"upperCaseX", "10X10+0+0", std::nullopt},
                      RegionCase{"spaces", "10x10 +0+0", std::nullopt},
                      RegionCase{"noOffset", "10x10", std::nullopt},
                      RegionCase{"fullWidthDigits", "１0x10+0+0", std::nullopt},
                      RegionCase{"huge", "99999999x1+0+0", std::nullopt},
                      RegionCase{"empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(DesktopPicture, ARegionComesBackFromItsText)
{
    const QRect region(7, 8, 300, 200);
    // The text puts width and height before the two offsets, the reverse of the QRect
    // constructor's order, and parsing it gives back the same rectangle.
    EXPECT_EQ(DesktopPicture::formatRegion(region), QStringLiteral("300x200+7+8"));
    EXPECT_EQ(DesktopPicture::parseRegion(DesktopPicture::formatRegion(region)), region);
}

TEST(DesktopPicture, TheWholeDesktopHasEveryScreenWhereItLiesAndBlackElsewhere)
{
    const auto screens = twoScreens();
    // The union of the screen rectangles: 0 to 160 across and 0 to 50 down.
    const QRect all = DesktopPicture::bounds(screens);
    EXPECT_EQ(all, QRect(0, 0, 160, 50));
    // Scale 1 gives one pixel per point, so the picture is 160 × 50.
    const QImage picture = DesktopPicture::compose(screens, all, 1);
    ASSERT_EQ(picture.size(), QSize(160, 50));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(99, 49), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(100, 10), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(159, 49), qRgb(0, 0, 255));
    // (130, 9) lies inside the bounds but one row above the right screen's top at y 10.
    EXPECT_EQ(picture.pixel(130, 9), qRgb(0, 0, 0)) << "above the right screen no screen is";
    // The uncovered area is opaque black, and the picture carries no alpha.
    EXPECT_FALSE(picture.hasAlphaChannel());
}

TEST(DesktopPicture, ARegionAcrossTwoScreensTakesFromBoth)
{
    // The region runs from x 95 to 105 and y 20 to 25, across the border between the screens at x
    // 100.
    const QImage picture = DesktopPicture::compose(twoScreens(), QRectF(95, 20, 10, 5), 1);
    ASSERT_EQ(picture.size(), QSize(10, 5));
    // Column 4 is desktop x 99, on the left screen; column 5 is x 100, on the right. Rows 0 and 4
    // are y 20 and 24, which lie within both screens.
    EXPECT_EQ(picture.pixel(4, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(5, 4), qRgb(0, 0, 255));
}

TEST(DesktopPicture, ADenserScreenSetsThePicturesScaleAndTheOthersAreEnlarged)
{
    std::vector<ScreenPicture> screens{
        {QRect(0, 0, 100, 50), filled({100, 50}, qRgb(255, 0, 0))},
        {QRect(100, 0, 50, 50), filled({100, 100}, qRgb(0, 255, 0))}};
    // The right screen's 100 × 100 image covers 50 × 50 points, 2 pixels per point against 1 for
    // the left screen, and the picture takes 2.
    const double scale = DesktopPicture::pixelsPerPoint(screens);
    EXPECT_EQ(scale, 2.0);
    const QImage picture = DesktopPicture::compose(screens, DesktopPicture::bounds(screens), scale);
    // The 150 × 50 point bounds at 2 pixels per point give 300 × 100 pixels.
    ASSERT_EQ(picture.size(), QSize(300, 100));
    // Pixel (199, 99) is point (99.5, 49.5), the last enlarged pixel of the left screen; pixel
    // (200, 0) is point 100, where the right screen begins.
    EXPECT_EQ(picture.pixel(199, 99), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(200, 0), qRgb(0, 255, 0));
}

TEST(DesktopPicture, ScreenPixelsArriveUnchanged)
{
    // Every pixel differs, so a shift, flip or scaling would show.
    QImage pattern(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            pattern.setPixel(x, y, qRgb(x * 60, y * 100, 7));
    const std::vector<ScreenPicture> screens{{QRect(10, 10, 4, 3), pattern}};
    const QImage picture = DesktopPicture::compose(screens, QRectF(10, 10, 4, 3), 1);
    // Converted, so that only pixel values are compared, whatever format compose returns.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), pattern);
}
