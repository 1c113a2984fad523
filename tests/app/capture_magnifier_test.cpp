// The magnifier on the canvas, driven by real mouse and key events: what it paints beside the
// pointer, the caption read back with the text recogniser, the key that copies its colour, the
// areas a pointer move repaints, and the exported image without it.

#include "capture_support.h"

#include "core/KeyCode.h"
#include "core/Magnifier.h"
#include "core/ShortcutAction.h"
#include "core/TextRecognizer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintEvent>
#include <QSet>

namespace lumaquill::testing {
namespace {

const Key cKey{Qt::Key_C, x11::c, Qt::NoModifier, QStringLiteral("c")};

// Every pixel its own colour: red and green count the column and row, blue is fixed.
QImage numberedScreen(QSize pixels)
{
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0x3c));
    return image;
}

// Records the areas Qt is asked to repaint.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class CaptureMagnifier : public CanvasFixture {
protected:
    void SetUp() override
    {
        open(numberedScreen(viewSize.toSize()));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // A canvas rectangle as a widget rectangle.
    QRect widgetArea(const CanvasRect& area) const
    {
        return QRect(at({area.left, area.top}), at({area.right, area.bottom}) - QPoint(1, 1));
    }

    CanvasRect frame() const
    {
        const std::optional<Magnifier> magnifier = canvas->editor().magnifier();
        EXPECT_TRUE(magnifier);
        return magnifier ? magnifier->frame : CanvasRect{};
    }

    // The colour painted in the middle of one enlarged pixel, counted in cells from the
    // pointer's one (right and down positive).
    QColor cellColor(const QImage& image, int right, int down) const
    {
        const CanvasRect grid = canvas->editor().magnifier()->grid();
        const double middle = Magnifier::gridSize / 2;
        const QPointF centre(grid.left + middle + right * Magnifier::cellSize,
                             grid.top - middle - down * Magnifier::cellSize);
        return paintedAt(image, centre);
    }

    // The caption as the text recogniser reads it, blanks left out.
    QString caption(const QImage& image) const
    {
        const CanvasRect area = canvas->editor().magnifier()->frame;
        // Inside the magnifier's edge, which the recogniser would take for a letter.
        const CanvasRect below{area.left + 2, area.bottom + 2, area.right - 2,
                               area.top - Magnifier::gridSize - 1};
        constexpr int scale = 2;
        constexpr int margin = 12;
        const QImage shown = image.copy(widgetArea(below))
                                 .scaled(int(below.width() * scale), int(below.height() * scale),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // With a margin of the magnifier's own ground, as the recogniser finds lines best.
        QImage text(shown.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
        text.fill(shown.pixel(0, 0));
        QPainter(&text).drawImage(margin, margin, shown);
        return TextRecognizer::recognise(text).remove(QLatin1Char(' '));
    }
};

TEST_F(CaptureMagnifier, PointerBeforeASelectionShowsItsPixelsEnlargedAndItsCaption)
{
    moveTo({120, 255}); // pixel (120, 45)

    const QImage image = painted();

    EXPECT_EQ(frame(), magnifierFrame({120, 255}, viewSize));
    EXPECT_EQ(cellColor(image, 0, 0), QColor(120, 45, 0x3c));
    EXPECT_EQ(cellColor(image, 1, 0), QColor(121, 45, 0x3c));
    EXPECT_EQ(cellColor(image, -3, 2), QColor(117, 47, 0x3c));
    const QString text = caption(image);
    EXPECT_TRUE(text.contains(QStringLiteral("(120,45)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("#782D3C"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("C复制颜色"))) << text.toStdString();
}

TEST_F(CaptureMagnifier, NearACornerItTurnsToTheInsideAndShowsBeyondTheEdgeAsDark)
{
    moveTo({399, 1}); // the bottom-right pixel

    const QImage image = painted();
    const CanvasRect shown = frame();

    EXPECT_EQ(shown.right, 399 - Magnifier::offset);
    EXPECT_EQ(shown.bottom, 1 + Magnifier::offset);
    EXPECT_EQ(cellColor(image, 0, 0), QColor(399 % 256, 299 % 256, 0x3c));
    // Beyond the screen's last pixels: no screen colour, a grey hatching.
    const CanvasRect grid = canvas->editor().magnifier()->grid();
    const QPoint beyond = at({grid.right - Magnifier::cellSize, grid.bottom + Magnifier::cellSize});
    QSet<QRgb> colours;
    for (int y = 0; y < int(Magnifier::cellSize) - 1; ++y)
        for (int x = 0; x < int(Magnifier::cellSize) - 1; ++x)
            colours.insert(image.pixel(beyond + QPoint(x, y)));
    EXPECT_GT(colours.size(), 1) << "hatched";
    for (const QRgb colour : colours)
        EXPECT_TRUE(qAbs(qRed(colour) - qGreen(colour)) < 8 &&
                    qAbs(qBlue(colour) - qRed(colour)) < 8)
            << "not grey: " << std::hex << colour;
}

TEST_F(CaptureMagnifier, DenserScreenCountsScreenPixelsNotPoints)
{
    open(numberedScreen(QSize(800, 600)));
    moveTo({100, 250}); // point (100, 50) from the top-left: pixel (200, 100)

    const QImage image = painted();

    EXPECT_EQ(cellColor(image, 0, 0), QColor(200, 100, 0x3c));
    EXPECT_EQ(cellColor(image, 1, 0), QColor(201, 100, 0x3c)) << "one cell is one pixel";
    const QString text = caption(image);
    EXPECT_TRUE(text.contains(QStringLiteral("(200,100)"))) << text.toStdString();
}

TEST_F(CaptureMagnifier, CKeyCopiesTheColourAsTextAndTheEditorStaysOpen)
{
    moveTo({0x1a, 300 - 0x2b});
    const QImage offered = painted();

    press(canvas.get(), cKey);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("#1A2B3C"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(canvas->isVisible());
    // The caption's last line now says the colour was copied instead of offering the key.
    const CanvasRect shown = frame();
    const QRect lastLine = widgetArea({shown.left + 2, shown.bottom + 2, shown.right - 2,
                                       shown.bottom + Magnifier::captionHeight / 3});
    EXPECT_NE(painted().copy(lastLine), offered.copy(lastLine));
    EXPECT_TRUE(canvas->editor().magnifier()->copied);

    moveTo({0x30, 300 - 0x40}); // a second colour from the same screen
    press(canvas.get(), cKey);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("#30403C"));
}

TEST_F(CaptureMagnifier, ABindingOnCWinsAndTheCaptionOffersNoKey)
{
    Settings settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::save)] = Shortcut(KeyCode::c, 0);
    open(numberedScreen(viewSize.toSize()), viewSize, false, settings);
    select(QRectF(100, 250, 200, -150));
    click({40, 280}); // outside: no selection, the magnifier back
    moveTo({50, 270});

    const QString text = caption(painted());
    press(canvas.get(), cKey);

    EXPECT_FALSE(text.contains(QStringLiteral("复制颜色"))) << text.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(canvas->editor().magnifier());
}

TEST_F(CaptureMagnifier, MovingThePointerRepaintsOnlyWhereTheMagnifierWasAndIs)
{
    moveTo({120, 255});
    QApplication::processEvents();
    const CanvasRect old = frame();
    PaintRecorder recorder;
    canvas->installEventFilter(&recorder);

    moveTo({126, 250});
    QApplication::processEvents();
    canvas->removeEventFilter(&recorder);

    const QRegion expected = QRegion(widgetArea(old)) + QRegion(widgetArea(frame()));
    EXPECT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE((recorder.painted - expected.boundingRect()).isEmpty())
        << "painted " << recorder.painted.boundingRect().width() << " × "
        << recorder.painted.boundingRect().height();
}

TEST_F(CaptureMagnifier, ShownWhileSpanningButNeverInTheExport)
{
    // From the bottom-right up to the top-left: the magnifier lies inside the selection.
    pressAt({380, 20});
    moveTo({200, 120});
    moveTo({100, 250});
    const QImage during = painted();
    const CanvasRect shown = frame();
    ASSERT_LT(shown.right, 380);
    ASSERT_GT(shown.bottom, 20);
    EXPECT_EQ(cellColor(during, 0, 0), QColor(100, 50, 0x3c));

    press(canvas.get(), returnKey);

    ASSERT_EQ(completions.size(), 1u);
    QImage exported = completions.front().image.pixels.convertToFormat(QImage::Format_RGB32);
    exported.setDevicePixelRatio(1);
    const QImage screen = numberedScreen(viewSize.toSize()).copy(100, 50, 280, 230);
    EXPECT_EQ(exported, screen);
    releaseAt({100, 250});
}

TEST_F(CaptureMagnifier, HiddenWhileDrawingAndWhenThePointerLeaves)
{
    select(QRectF(100, 250, 200, -150));
    canvas->choose(DrawTool::rectangle);
    pressAt({150, 200});
    moveTo({160, 190});
    EXPECT_FALSE(canvas->editor().magnifier()) << "drawing";
    releaseAt({160, 190});
    canvas->clearSelection();
    moveTo({50, 50});
    ASSERT_TRUE(canvas->editor().magnifier());
    const QImage shown = painted();

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas.get(), &leave);

    EXPECT_FALSE(canvas->editor().magnifier());
    EXPECT_NE(painted(), shown);
}

} // namespace
} // namespace lumaquill::testing
