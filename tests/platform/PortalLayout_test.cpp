// Cutting the portal's one picture of the whole layout into each display's picture: where each
// display lies at the picture's scale, and the pixels it gets.

#include "platform/portal/PortalLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lumaquill;
using PortalLayout::Cut;
using PortalLayout::Screen;

namespace {

struct LayoutCase {
    const char* name;
    std::vector<Screen> layout;
    QSize picture;
    // One per screen of the layout; nullopt where the picture cannot be cut.
    std::vector<std::optional<Cut>> cuts;
};

void PrintTo(const LayoutCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class LayoutCuts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCuts, PlaceEachScreenAtThePicturesScale)
{
    const LayoutCase& entry = GetParam();
    ASSERT_EQ(entry.cuts.size(), entry.layout.size());
    for (std::size_t index = 0; index < entry.layout.size(); ++index) {
        const auto cut = PortalLayout::cutFor(entry.layout[index], entry.layout, entry.picture);
        ASSERT_EQ(cut.has_value(), entry.cuts[index].has_value()) << "screen " << index;
        if (cut) {
            EXPECT_EQ(cut->source, entry.cuts[index]->source) << "screen " << index;
            EXPECT_EQ(cut->pixelSize, entry.cuts[index]->pixelSize) << "screen " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutCuts,
    ::testing::Values(
        LayoutCase{"sideBySide",
                   {{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 0, 1920, 1080), 1}},
                   QSize(3840, 1080),
                   {Cut{QRect(0, 0, 1920, 1080), QSize(1920, 1080)},
                    Cut{QRect(1920, 0, 1920, 1080), QSize(1920, 1080)}}},
        // Both at scale 2: the picture holds every pixel of both.
        LayoutCase{"bothScaled",
                   {{QRect(0, 0, 1920, 1080), 2}, {QRect(1920, 0, 1920, 1080), 2}},
                   QSize(7680, 2160),
                   {Cut{QRect(0, 0, 3840, 2160), QSize(3840, 2160)},
                    Cut{QRect(3840, 0, 3840, 2160), QSize(3840, 2160)}}},
        // Mixed scales: the picture is at the larger one, the scale-1 display is twice its
        // pixel size in it and is brought down to its own.
        LayoutCase{"mixedScales",
                   {{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 0, 1920, 1080), 2}},
                   QSize(7680, 2160),
                   {Cut{QRect(0, 0, 3840, 2160), QSize(1920, 1080)},
                    Cut{QRect(3840, 0, 3840, 2160), QSize(3840, 2160)}}},
        // A display left of the primary one: the layout starts at negative coordinates,
        // the picture at its corner.
        LayoutCase{"negativeOrigin",
                   {{QRect(-1280, 0, 1280, 1024), 1}, {QRect(0, 0, 1920, 1080), 1}},
                   QSize(3200, 1080),
                   {Cut{QRect(0, 0, 1280, 1024), QSize(1280, 1024)},
                    Cut{QRect(1280, 0, 1920, 1080), QSize(1920, 1080)}}},
        // Stacked, the lower one narrower and off to the right: the picture's empty corner
        // belongs to neither.
        LayoutCase{"stackedAndOffset",
                   {{QRect(0, 0, 1920, 1080), 1}, {QRect(320, 1080, 1280, 720), 1}},
                   QSize(1920, 1800),
                   {Cut{QRect(0, 0, 1920, 1080), QSize(1920, 1080)},
                    Cut{QRect(320, 1080, 1280, 720), QSize(1280, 720)}}},
        // A fractional scale: neighbours share their edge, with neither gap nor overlap.
        LayoutCase{"fractionalScale",
                   {{QRect(0, 0, 1281, 721), 1.5}, {QRect(1281, 0, 1279, 721), 1.5}},
                   QSize(3840, 1082),
                   {Cut{QRect(0, 0, 1922, 1082), QSize(1922, 1082)},
                    Cut{QRect(1922, 0, 1918, 1082), QSize(1919, 1082)}}},
        // The picture does not have the layout's proportions: the displays changed while the
        // portal was at work.
        LayoutCase{"wrongProportions",
                   {{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 0, 1920, 1080), 1}},
                   QSize(1920, 1080),
                   {std::nullopt, std::nullopt}},
        LayoutCase{"emptyPicture", {{QRect(0, 0, 1920, 1080), 1}}, QSize(0, 0), {std::nullopt}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(PortalLayout, AScreenOutsideTheLayoutHasNoCut)
{
    const std::vector<Screen> layout{{QRect(0, 0, 1920, 1080), 1}};
    EXPECT_FALSE(PortalLayout::cutFor({QRect(1920, 0, 800, 600), 1}, layout, QSize(1920, 1080)));
}

// A layout picture whose pixels each tell their place.
QImage numberedPicture(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgba(x, y, 77, 128 + (x + y) % 100));
    return picture;
}

TEST(PortalLayout, ACutAtTheDisplaysOwnScaleKeepsEveryPixelAndMakesItOpaque)
{
    // Translucent pixels as a PNG with an alpha channel would give them.
    const QImage picture = numberedPicture(QSize(200, 100), QImage::Format_ARGB32);
    const Cut cut{QRect(120, 10, 60, 50), QSize(60, 50)};

    const QImage image = PortalLayout::cutOut(picture, cut);

    ASSERT_EQ(image.size(), QSize(60, 50));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            ASSERT_EQ(qAlpha(pixel), 0xff) << x << "," << y;
            ASSERT_EQ(pixel & 0xffffff, picture.pixel(120 + x, 10 + y) & 0xffffff) << x << "," << y;
        }
    }
}

TEST(PortalLayout, ACutDrawnAtALargerScaleIsBroughtToTheDisplaysPixelSize)
{
    // Blocks of 2×2 equal pixels, as a scale-1 display appears in a picture at scale 2.
    QImage picture(QSize(8, 4), QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, qRgb(40 * (x / 2), 60 * (y / 2), 200));
    const Cut cut{QRect(0, 0, 8, 4), QSize(4, 2)};

    const QImage image = PortalLayout::cutOut(picture, cut);

    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(40 * x, 60 * y, 200)) << x << "," << y;
}

} // namespace
