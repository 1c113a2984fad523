// An image laid over a screen's picture for editing: where it lands, that every one of its
// pixels is kept, and that the selection it gives renders exactly those pixels.

#include "core/AppError.h"
#include "core/ImageOnScreen.h"
#include "core/ImageRenderer.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace lumaquill;

namespace {

QImage screenPicture(QSize pixels)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    return image;
}

// A picture whose every pixel differs from its neighbours, so a shift by one shows.
QImage patterned(QSize pixels, bool translucent = false)
{
    QImage image(pixels, translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            image.setPixelColor(x, y,
                                QColor(x % 256, y % 256, (x * 7 + y * 13) % 256,
                                       translucent && x < pixels.width() / 2 ? 128 : 255));
    return image;
}

struct PlacementCase {
    const char* name;
    QSize screenPixels;
    QSizeF screenPoints;
    QSize imagePixels;
    QPointF centre;
    // Where the image's pixels land in the editor's picture.
    QRect expectedPixels;
    double expectedImagePointsPerPoint;
};

void PrintTo(const PlacementCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

} // namespace

TEST_P(Placement, TheSelectionRendersExactlyTheImagesPixels)
{
    const PlacementCase& entry = GetParam();
    const QImage image = patterned(entry.imagePixels);
    const QSizeF imagePoints(entry.imagePixels);

    const ImageOnScreen placed = placeOnScreen(
        screenPicture(entry.screenPixels), entry.screenPoints, image, imagePoints, entry.centre);

    EXPECT_EQ(ImageRenderer::pixelRect(placed.placed.toYUp(), entry.screenPoints,
                                       QSizeF(placed.pixels.size())),
              QRectF(entry.expectedPixels));
    const PointImage rendered =
        ImageRenderer::render(placed.pixels, entry.screenPoints, placed.placed.toYUp(), {});
    EXPECT_EQ(rendered.pixels.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_NEAR(placed.imagePointsPerPoint, entry.expectedImagePointsPerPoint, 1e-6);
    // Around the image the screen's picture stays.
    if (entry.expectedPixels.left() > 0) {
        EXPECT_EQ(
            placed.pixels.pixelColor(entry.expectedPixels.left() - 1, entry.expectedPixels.top()),
            QColor(90, 90, 90));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EditedImages, Placement,
    ::testing::Values(
        PlacementCase{"centredOnThePin",
                      {800, 600},
                      {800, 600},
                      {120, 80},
                      {300, 200},
                      {240, 160, 120, 80},
                      1},
        PlacementCase{"pushedBackOntoTheScreenAtTheTopLeft",
                      {800, 600},
                      {800, 600},
                      {120, 80},
                      {10, -30},
                      {0, 0, 120, 80},
                      1},
        PlacementCase{"pushedBackOntoTheScreenAtTheBottomRight",
                      {800, 600},
                      {800, 600},
                      {120, 80},
                      {795, 590},
                      {680, 520, 120, 80},
                      1},
        PlacementCase{"asLargeAsTheScreen",
                      {800, 600},
                      {800, 600},
                      {800, 600},
                      {100, 100},
                      {0, 0, 800, 600},
                      1},
        // Two pixels per point: the image takes half as many points, pixel for pixel.
        PlacementCase{"onADenseScreen",
                      {1600, 1200},
                      {800, 600},
                      {120, 80},
                      {300, 200},
                      {540, 360, 120, 80},
                      2},
        // Points that do not divide pixels evenly still select exactly the image.
        PlacementCase{"onAScreenScaledByOneAndAHalf",
                      {1200, 900},
                      {800, 600},
                      {121, 81},
                      {300, 200},
                      {390, 260, 121, 81},
                      1.5},
        // Larger than the screen: a denser picture keeps every pixel, shown at half size.
        PlacementCase{"largerThanTheScreen",
                      {800, 600},
                      {800, 600},
                      {1000, 700},
                      {400, 300},
                      {300, 250, 1000, 700},
                      2}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(ImageOnScreen, TheSelectionIsTheImagesPlaceInYUpPoints)
{
    const ImageOnScreen placed = placeOnScreen(screenPicture({800, 600}), {800, 600},
                                               patterned({120, 80}), {120, 80}, {300, 200});
    // Pixels 240…360 across and 160…240 down: y upwards from the bottom that is 360…440.
    EXPECT_EQ(placed.placed, (CanvasRect{240, 360, 360, 440}));
}

TEST(ImageOnScreen, TranslucentPixelsStayTranslucent)
{
    const QImage image = patterned({100, 60}, true);
    const ImageOnScreen placed =
        placeOnScreen(screenPicture({800, 600}), {800, 600}, image, {100, 60}, {400, 300});

    const PointImage rendered =
        ImageRenderer::render(placed.pixels, {800, 600}, placed.placed.toYUp(), {});
    EXPECT_EQ(rendered.pixels.pixelColor(10, 10).alpha(), 128);
    EXPECT_EQ(rendered.pixels.pixelColor(90, 10).alpha(), 255);
}

TEST(ImageOnScreen, AnImageTooLargeForAnyPictureIsRefused)
{
    const QImage huge(QSize(20000, 100), QImage::Format_RGB32);
    EXPECT_THROW(placeOnScreen(screenPicture({800, 600}), {800, 600}, huge, {20000, 100}, {0, 0}),
                 AppError);
}

TEST(ImageOnScreen, AnEmptyImageIsRefused)
{
    EXPECT_THROW(placeOnScreen(screenPicture({800, 600}), {800, 600}, QImage(), {0, 0}, {0, 0}),
                 AppError);
}
