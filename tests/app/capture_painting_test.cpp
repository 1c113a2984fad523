// What the capture canvas paints: the veiled screen, the undimmed selection with its marks,
// handles, the size label and the hint, checked pixel by pixel.

#include "capture_support.h"

#include "core/ImageRenderer.h"

#include <functional>

namespace lumaquill::testing {
namespace {

// The colour a pixel takes under the 0.42 black veil, worked out by the painter itself.
QColor veiled(QColor color)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(color);
    QPainter painter(&pixel);
    painter.fillRect(pixel.rect(), QColor::fromRgbF(0, 0, 0, 0.42));
    painter.end();
    return pixel.pixelColor(0, 0);
}

class CapturePainting : public CanvasFixture {
protected:
    void SetUp() override { open(quadrantScreen(viewSize.toSize())); }

    // The source colour under a canvas point (source pixels have a top-left origin).
    QColor screenAt(QPointF point, const QImage& screen) const
    {
        return screen.pixelColor(at(point) - QPoint(0, 1));
    }

    // The share of the pixels of a canvas rectangle that do not show the expected colour.
    double coveredShare(const QImage& image, const QRectF& area,
                        const std::function<QColor(QPointF)>& expected) const
    {
        int covered = 0;
        int total = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y) {
            for (int x = int(area.left()); x < int(area.right()); ++x) {
                ++total;
                covered += paintedAt(image, QPointF(x, y)) == expected(QPointF(x, y)) ? 0 : 1;
            }
        }
        return total == 0 ? 0 : double(covered) / total;
    }

    // How many pixels of the selection differ from the exported image by more than tolerance.
    int differencesFromExport(int tolerance) const
    {
        const QRectF selection = canvas->selection();
        const PointImage exported = ImageRenderer::render(
            quadrantScreen(viewSize.toSize()), viewSize, selection, canvas->history().marks());
        const QImage image = painted();
        const QPoint corner = at(QPointF(selection.left(), selection.bottom()));
        int differences = 0;
        for (int y = 0; y < exported.pixels.height(); ++y) {
            for (int x = 0; x < exported.pixels.width(); ++x) {
                if (!near(image.pixelColor(corner + QPoint(x, y)), exported.pixels.pixelColor(x, y),
                          tolerance))
                    ++differences;
            }
        }
        return differences;
    }
};

TEST_F(CapturePainting, WithoutSelectionTheWholeScreenIsVeiledAndTheHintCentred)
{
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600));

    const QImage image = painted();

    EXPECT_EQ(image.pixelColor(5, 5), veiled(QColor(128, 128, 128)));
    EXPECT_EQ(image.pixelColor(795, 595), veiled(QColor(128, 128, 128)));
    // The headline's white glyphs start at x 400 − 145 and sit on or above y 300 (upwards);
    // the key lines below it are softer than white.
    QRect glyphs;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > 240)
                glyphs |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(glyphs.isEmpty());
    EXPECT_GE(glyphs.left(), 255);
    EXPECT_LE(glyphs.left(), 259);
    EXPECT_LE(glyphs.bottom(), 600 - 300 - 1) << "glyphs must lie on or above the centre line";
    EXPECT_GE(glyphs.bottom(), 600 - 300 - 8) << "the text box starts at the centre line";
}

// The bounding box of the hint's text over a flat grey screen: every pixel much lighter than
// the veiled grey, inside area (by default all but the edges, where the outline of the window
// under the pointer runs).
QRect hintInk(const QImage& image, QRect area = {})
{
    if (area.isNull())
        area = image.rect().adjusted(3, 3, -3, -3);
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() > 150)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

TEST_F(CapturePainting, TheKeyLinesFollowBelowTheHeadlineAlignedWithIt)
{
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600));
    const QRect ink = hintInk(painted());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 255);
    EXPECT_LE(ink.left(), 259);
    // Three lines of 13-pixel text under the centre line.
    EXPECT_GT(ink.bottom(), 300 + 3 * 13);
    EXPECT_LT(ink.bottom(), 300 + 3 * 30);
}

TEST_F(CapturePainting, TheKeyLinesFollowTheBindings)
{
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600));
    const QRect withDefaults = hintInk(painted());
    // With O bound to undo, the last line (O 识别文字) has nothing left to say.
    Settings settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::undo)] = Shortcut(31, 0);
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600), false, settings);
    const QRect withoutRecognition = hintInk(painted());
    EXPECT_LT(withoutRecognition.bottom(), withDefaults.bottom() - 10);
    EXPECT_EQ(withoutRecognition.top(), withDefaults.top());

    // A longer label for saving makes its line, the widest, wider still.
    settings = Settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::save)] =
        Shortcut(2, Shortcut::command | Shortcut::shift | Shortcut::option);
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600), false, settings);
    EXPECT_GT(hintInk(painted()).right(), withDefaults.right() + 20);
}

TEST_F(CapturePainting, TheHintGoesAsSoonAsAPressStartsADragAndComesBackAfterIt)
{
    open(flatScreen({800, 600}, QColor(128, 128, 128)), QSizeF(800, 600));
    // Where the hint lies; the pointer stays along the top, its magnifier below it clear of it.
    const QRect hintArea(240, 260, 420, 160);
    ASSERT_FALSE(hintInk(painted(), hintArea).isEmpty());
    pressAt({60, 570});
    EXPECT_TRUE(hintInk(painted(), hintArea).isEmpty()) << "pressed";
    // Along one axis the selection spans no area yet.
    moveTo({740, 570});
    EXPECT_TRUE(hintInk(painted(), hintArea).isEmpty()) << "dragged along one axis";
    releaseAt({740, 570});
    EXPECT_FALSE(hintInk(painted(), hintArea).isEmpty()) << "released without a selection";
}

TEST_F(CapturePainting, TheHintFitsOnSmallAndNarrowScreens)
{
    struct Case {
        QSize pixels;
        QSizeF points;
    };
    // 1024 × 768 at scale 1 and 2, and a narrow portrait screen at scale 2.
    for (const Case& screen : {Case{{1024, 768}, {1024, 768}}, Case{{1024, 768}, {512, 384}},
                               Case{{720, 1280}, {360, 640}}}) {
        SCOPED_TRACE(screen.points.width());
        open(flatScreen(screen.pixels, QColor(128, 128, 128)), screen.points);
        const QRect ink = hintInk(painted());
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), 4);
        EXPECT_LE(ink.right(), int(screen.points.width()) - 5);
        EXPECT_LE(ink.bottom(), int(screen.points.height()) - 5);
    }
}

TEST_F(CapturePainting, SelectionShowsTheScreenUndimmedAndOutsideCarriesTheVeil)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    select({100, 80, 200, 140});

    const QImage image = painted();

    // Clear of the size label, which this view, narrower than the toolbar, puts inside.
    for (QPointF inside : {QPointF(120, 100), QPointF(280, 200), QPointF(250, 210)})
        EXPECT_EQ(paintedAt(image, inside), screenAt(inside, screen));
    for (QPointF outside : {QPointF(20, 20), QPointF(380, 280), QPointF(320, 150)})
        EXPECT_EQ(paintedAt(image, outside), veiled(screenAt(outside, screen)));
}

TEST_F(CapturePainting, HandlesShowOnlyWhileTheyCanBeGrabbed)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    select({100, 80, 200, 140});
    const QPointF inHandle(201, 81); // inside the bottom-middle handle at (200, 80)
    EXPECT_EQ(paintedAt(painted(), inHandle), QColor(Qt::white));

    canvas->choose(DrawTool::pen);
    EXPECT_EQ(paintedAt(painted(), inHandle), screenAt(inHandle, screen));

    canvas->choose(DrawTool::pen);
    EXPECT_EQ(paintedAt(painted(), inHandle), QColor(Qt::white));
    canvas->choose(DrawTool::line);
    dragFromTo({150, 150}, {160, 160});
    canvas->choose(DrawTool::line);
    ASSERT_EQ(canvas->tool(), DrawTool::move);
    EXPECT_EQ(paintedAt(painted(), inHandle), screenAt(inHandle, screen));
}

TEST_F(CapturePainting, SizeLabelSitsAboveTheSelectionOrInsideItAtTheTop)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    const auto veiledScreen = [&](QPointF point) { return veiled(screenAt(point, screen)); };
    const auto plainScreen = [&](QPointF point) { return screenAt(point, screen); };

    // Label box from (104, 226) upwards: just above the selection's top-left corner; the
    // toolbar, wider than this view, fits below the selection and leaves the label alone.
    select({100, 100, 200, 120});
    EXPECT_GT(coveredShare(painted(), {105, 227, 40, 8}, veiledScreen), 0.9);
    EXPECT_LT(coveredShare(painted(), {105, 200, 40, 8}, plainScreen), 0.01);

    // Reaching the top of the view: inside the selection, 22 points below the top.
    canvas->setSelection({100, 150, 200, 150});
    EXPECT_GT(coveredShare(painted(), {105, 279, 40, 8}, plainScreen), 0.9);
}

TEST_F(CapturePainting, MarkBeyondTheSelectionIsCutOffAtItsEdge)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    select({100, 80, 200, 140});
    canvas->choose(DrawTool::line);

    dragFromTo({150, 150}, {390, 150});

    const QImage image = painted();
    EXPECT_TRUE(near(paintedAt(image, {250, 150}), canvas->history().marks().front().color, 8));
    EXPECT_EQ(paintedAt(image, {350, 150}), veiled(screenAt({350, 150}, screen)));
}

TEST_F(CapturePainting, SelectionLooksLikeTheExportedImage)
{
    select({60, 50, 280, 200}); // across all four quadrants
    const std::vector<std::pair<DrawTool, QLineF>> strokes{
        {DrawTool::mosaic, {80, 120, 250, 220}},  {DrawTool::rectangle, {70, 60, 150, 110}},
        {DrawTool::ellipse, {160, 60, 260, 110}}, {DrawTool::line, {70, 240, 150, 180}},
        {DrawTool::arrow, {170, 240, 330, 130}},  {DrawTool::highlighter, {90, 90, 300, 90}},
        {DrawTool::pen, {300, 60, 320, 240}},
    };
    for (const auto& [tool, line] : strokes) {
        canvas->choose(tool);
        dragFromTo(line.p1(), line.p2());
        canvas->choose(tool);
    }
    canvas->choose(DrawTool::text);
    click({200, 200});
    QTest::keyClicks(textInput(), QStringLiteral("Ag"));
    press(textInput(), returnKey);
    ASSERT_EQ(canvas->history().marks().size(), 8u);

    EXPECT_LE(differencesFromExport(24), 280 * 200 / 200);
}

TEST_F(CapturePainting, MovedMosaicShowsThePixelsNowUnderTheSelection)
{
    // High enough for the toolbar below, so the size label stays outside, above.
    select({60, 100, 200, 160});
    canvas->choose(DrawTool::mosaic);
    dragFromTo({70, 110}, {250, 250});
    canvas->choose(DrawTool::mosaic);
    ASSERT_EQ(differencesFromExport(4), 0);
    const QImage before = painted();

    dragFromTo({100, 150}, {150, 150}); // move tool: the selection moves by (50, 0)

    EXPECT_EQ(canvas->selection(), QRectF(110, 100, 200, 160));
    EXPECT_EQ(differencesFromExport(4), 0);
    EXPECT_NE(painted().copy(QRect(at({110, 260}), QSize(200, 160))),
              before.copy(QRect(at({60, 260}), QSize(200, 160))));
}

TEST_F(CapturePainting, DenserScreenIsShownAtItsPointSize)
{
    open(flatScreen({800, 600}, QColor(30, 90, 150)), viewSize);
    select({100, 80, 200, 140});

    const QImage image = painted();

    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(paintedAt(image, {150, 150}), QColor(30, 90, 150));
    EXPECT_EQ(paintedAt(image, {20, 20}), veiled(QColor(30, 90, 150)));
}

TEST_F(CapturePainting, MissingScreenPaintsBlackWithoutFailing)
{
    open(QImage(), viewSize);
    select({100, 80, 200, 140});

    const QImage image = painted();

    EXPECT_EQ(paintedAt(image, {20, 20}), QColor(Qt::black));
}

} // namespace
} // namespace lumaquill::testing
