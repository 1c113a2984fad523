// Annotation editing through the capture canvas: a mark drawn with real events, text typed in
// the field (with input-method composition), the colour swatches and width pop-up, the undo
// keys, and the partial repaint while drawing. The editing rules are tested on CaptureEditor.

#include "capture_support.h"

#include "app/ActionButton.h"
#include "app/Palette.h"
#include "core/Geometry.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QPaintEvent>

namespace lumaquill::testing {
namespace {

// Fixture that starts every test with a selection of 320 × 220 at (40, 40) in canvas points, so
// drawn marks and text fields have an area to land in.
class CaptureEditing : public CanvasFixture {
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        select({40, 40, 320, 220});
        // The SetUp selection bumps the fixture's counter, so it is reset here and tests only see
        // the selections they begin themselves.
        selectionsBegun = 0;
    }

    const std::vector<Mark>& marks() const { return canvas->history().marks(); }

    // Finds toolbar controls by accessible name rather than by type, because colour swatches share
    // a type; returns null when no child carries the name.
    QWidget* toolbarChild(const QString& accessibleName) const
    {
        for (QWidget* child : canvas->findChildren<QWidget*>()) {
            if (child->accessibleName() == accessibleName)
                return child;
        }
        return nullptr;
    }

    // Switches to the text tool only when it is not already active, then clicks to open the field;
    // the result is null if no field opened.
    AnnotationTextInput* openText(QPointF at)
    {
        if (canvas->tool() != DrawTool::text)
            canvas->choose(DrawTool::text);
        click(at);
        return textInput();
    }
};

TEST_F(CaptureEditing, RectangleIsStoredRelativeToTheSelection)
{
    canvas->choose(DrawTool::rectangle);

    dragFromTo({80, 80}, {200, 160});

    ASSERT_EQ(marks().size(), 1u);
    const Mark& mark = marks().front();
    EXPECT_EQ(mark.tool, DrawTool::rectangle);
    // Points are kept relative to the selection's origin: (80, 80) − (40, 40) = (40, 40) and (200,
    // 160) − (40, 40) = (160, 120).
    EXPECT_EQ(mark.points, (std::vector<QPointF>{{40, 40}, {160, 120}}));
    EXPECT_EQ(mark.color, Palette::defaultAnnotationColor());
    EXPECT_EQ(mark.width, 3);
    // Releasing the drag must hand the mark to the history and leave nothing in progress.
    EXPECT_FALSE(canvas->editor().currentMark().has_value());
}

TEST_F(CaptureEditing, TypedTextBecomesOneMarkOnReturn)
{
    AnnotationTextInput* input = openText({100, 100});
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(input->accessibleName(), QStringLiteral("标注文字"));

    // The composition string is only a preview; just the committed "中文" and the typed " s" should
    // end up in the mark.
    compose(input, QStringLiteral("zhongwen"));
    commitComposition(input, QStringLiteral("中文"));
    QTest::keyClicks(input, QStringLiteral(" s"));
    press(input, returnKey);

    EXPECT_EQ(textInput(), nullptr);
    ASSERT_EQ(marks().size(), 1u);
    const Mark& mark = marks().front();
    EXPECT_EQ(mark.tool, DrawTool::text);
    EXPECT_EQ(mark.text, QStringLiteral("中文 s"));
    // The click at (100, 100) less the selection origin (40, 40) gives the anchor (60, 60).
    EXPECT_EQ(mark.points.front(), QPointF(60, 60));
    EXPECT_TRUE(canvas->hasFocus());
    EXPECT_TRUE(completions.empty()) << "Return in the field must not finish the capture";
}

// Pixels close to a colour, as a y-down box in widget pixels.
std::optional<QRect> inkOf(const QImage& image, const QRect& area, QColor color)
{
    // Stays empty until a matching pixel is found, so an area without ink yields nullopt rather
    // than a zero-sized box.
    std::optional<QRect> box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            // A pixel counts as ink when the summed red, green and blue differences are at most
            // 60; alpha is not compared.
            if (std::abs(seen.red() - color.red()) + std::abs(seen.green() - color.green()) +
                    std::abs(seen.blue() - color.blue()) >
                60)
                continue;
            box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST_F(CaptureEditing, CommittedTextLandsOnThePixelsWhereItWasTyped)
{
    const QColor ink = Palette::defaultAnnotationColor();
    // What an input method commits, then what is typed on the keyboard.
    const std::pair<QString, QString> texts[] = {{QString(), QStringLiteral("Hg")},
                                                 {QStringLiteral("中文"), QStringLiteral(" T")}};
    for (const auto& [composed, typed] : texts) {
        SCOPED_TRACE((composed + typed).toStdString());
        AnnotationTextInput* input = openText({100, 100});
        ASSERT_NE(input, nullptr);
        if (!composed.isEmpty())
            commitComposition(input, composed);
        QTest::keyClicks(input, typed);
        input->setCursorPosition(0); // keep the caret off the last glyph's pixels
        const QRect field = input->geometry();
        // Only the field's own rectangle is searched, so ink elsewhere on the canvas cannot widen
        // either box.
        const QRect inner = field;
        // The grab shows the live field before commit; after Return, painted() gives the committed
        // mark, and the two boxes must match edge for edge.
        const std::optional<QRect> shown = inkOf(canvas->grab().toImage(), inner, ink);

        press(input, returnKey);
        const std::optional<QRect> committed = inkOf(painted(), inner, ink);

        ASSERT_TRUE(shown.has_value());
        ASSERT_TRUE(committed.has_value());
        EXPECT_EQ(shown->left() - committed->left(), 0);
        EXPECT_EQ(shown->top() - committed->top(), 0);
        EXPECT_EQ(shown->bottom() - committed->bottom(), 0);
        EXPECT_EQ(shown->right() - committed->right(), 0);
        // Undo removes this mark so the next text starts on an empty history and cannot mix with
        // the previous ink.
        press(canvas.get(), ctrlZ);
    }
}

TEST_F(CaptureEditing, TheFieldShowsItsFrameWhileTypingAndTheCaretSitsAtItsStart)
{
    AnnotationTextInput* input = openText({100, 100});
    ASSERT_NE(input, nullptr);
    const QRect field = input->geometry();
    const QImage shown = canvas->grab().toImage();
    // Checks the row just above and the row just below the field.
    for (int y : {field.top() - 1, field.bottom() + 1}) {
        int framed = 0;
        for (int x = field.left(); x <= field.right(); ++x)
            framed += near(shown.pixelColor(x, y), Palette::accent(), 40) ? 1 : 0;
        // A dashed line cannot cover every pixel, so more than a third of the row near the accent
        // colour is enough.
        EXPECT_GT(framed, field.width() / 3) << "a dashed accent line along row " << y;
    }
    EXPECT_TRUE(input->hasFocus());
    EXPECT_LE(input->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 1)
        << "the caret starts where the text will";

    press(input, returnKey);
    const QImage after = painted();
    // Four pixels in from the left on the row above the field, no accent should remain once the
    // field has closed.
    EXPECT_FALSE(near(after.pixelColor(field.left() + 4, field.top() - 1), Palette::accent(), 40))
        << "the outline goes with the field";
}

TEST_F(CaptureEditing, EscapeInTheFieldLeavesNoMark)
{
    AnnotationTextInput* input = openText({100, 100});
    QTest::keyClicks(input, QStringLiteral("draft"));

    press(input, escapeKey);

    EXPECT_EQ(textInput(), nullptr);
    EXPECT_TRUE(marks().empty());
    // Escape must not even leave an empty undo step.
    EXPECT_FALSE(canvas->history().canUndo());
    // Escape in the field only drops the text; it must not cancel the capture.
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureEditing, ReturnDuringACompositionConfirmsItAndKeepsTheFieldOpen)
{
    AnnotationTextInput* input = openText({100, 100});
    QTest::keyClicks(input, QStringLiteral("a"));
    compose(input, QStringLiteral("ni"));

    press(input, returnKey);

    ASSERT_EQ(textInput(), input);
    EXPECT_FALSE(input->hasComposition());
    // The preedit "ni" is appended after the already typed "a", and the first Return is used up by
    // confirming it.
    EXPECT_EQ(input->text(), QStringLiteral("ani"));
    EXPECT_TRUE(marks().empty());

    press(input, returnKey);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("ani"));
}

TEST_F(CaptureEditing, EscapeDuringACompositionCancelsOnlyTheComposition)
{
    AnnotationTextInput* input = openText({100, 100});
    QTest::keyClicks(input, QStringLiteral("a"));
    compose(input, QStringLiteral("ni"));

    press(input, escapeKey);

    ASSERT_EQ(textInput(), input);
    EXPECT_FALSE(input->hasComposition());
    // Only the preedit is dropped; the typed "a" stays and the field stays open.
    EXPECT_EQ(input->text(), QStringLiteral("a"));
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureEditing, CommittingConfirmsAPendingComposition)
{
    AnnotationTextInput* input = openText({100, 100});
    compose(input, QStringLiteral("你好"));

    canvas->choose(DrawTool::pen); // choosing a tool commits the open text

    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("你好"));
}

TEST_F(CaptureEditing, FieldNearTheTopRightCornerEndsOnTheSelectionEdges)
{
    canvas->setSelection({50, 50, 300, 100});

    AnnotationTextInput* input = openText({340, 140});

    ASSERT_NE(input, nullptr);
    // 260 × 32, right edge at x 350, top at y 150 (widget row 300 − 150).
    EXPECT_EQ(input->geometry(), QRect(90, 150, 260, 32));
    // The anchor is relative to the selection origin (50, 50): x 90 − 50 = 40, and y 68 + 50 =
    // 118, which is the field's top at 150 less its height of 32.
    EXPECT_EQ(canvas->editor().textAnchor(), QPointF(40, 68));
}

TEST_F(CaptureEditing, FieldUsesTheMarkFontAndColour)
{
    AnnotationTextInput* input = openText({100, 100});

    EXPECT_EQ(input->font().pixelSize(), 18);
    EXPECT_EQ(input->font().weight(), QFont::Medium);
    EXPECT_EQ(input->palette().color(QPalette::Text), Palette::defaultAnnotationColor());
    EXPECT_EQ(input->palette().color(QPalette::Base), QColor(Qt::white));
    // The field draws no frame of its own; the outline checked earlier comes from the canvas.
    EXPECT_FALSE(input->hasFrame());
}

TEST_F(CaptureEditing, ChangingTheColourWhileTypingRecoloursTextAndMark)
{
    AnnotationTextInput* input = openText({100, 100});
    QTest::keyClicks(input, QStringLiteral("ab"));
    // Index 5 of the palette is the swatch the click below targets; the expectations compare
    // against it.
    const QColor blue = Palette::annotationColors()[5].color;

    QTest::mouseClick(toolbarChild(QStringLiteral("蓝色")), Qt::LeftButton);

    EXPECT_EQ(input->palette().color(QPalette::Text), blue);
    // Clicking a swatch must not steal focus from the field, or further typing would go to the
    // canvas.
    EXPECT_TRUE(input->hasFocus());
    press(input, returnKey);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().color, blue);
}

TEST_F(CaptureEditing, ExistingMarksKeepTheirColourWhenAnotherIsPicked)
{
    canvas->choose(DrawTool::line);
    dragFromTo({100, 100}, {200, 200});

    QTest::mouseClick(toolbarChild(QStringLiteral("绿色")), Qt::LeftButton);
    dragFromTo({100, 200}, {200, 100});

    ASSERT_EQ(marks().size(), 2u);
    // The first line keeps the colour that was current when it was drawn.
    EXPECT_EQ(marks()[0].color, Palette::defaultAnnotationColor());
    // Only the line drawn after the click uses the picked colour, index 4.
    EXPECT_EQ(marks()[1].color, Palette::annotationColors()[4].color);
    EXPECT_TRUE(canvas->hasFocus());
}

TEST_F(CaptureEditing, WidthPopUpSetsTheWidthOfNewMarks)
{
    // The cast gives null both when no child carries the name and when that child is not a combo
    // box, so the assertion covers both.
    auto* widths = qobject_cast<QComboBox*>(toolbarChild(QStringLiteral("标注粗细")));
    ASSERT_NE(widths, nullptr);
    canvas->choose(DrawTool::line);

    QTest::keyClick(widths, Qt::Key_Down); // 3 pt → 5 pt
    QTest::keyClick(widths, Qt::Key_Down); // → 8 pt
    dragFromTo({100, 100}, {200, 200});

    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().width, 8);
}

TEST_F(CaptureEditing, UndoAndRedoKeysStepThroughTheHistory)
{
    canvas->choose(DrawTool::rectangle);
    dragFromTo({100, 100}, {200, 200});
    dragFromTo({120, 120}, {220, 220});

    // Each Ctrl+Z removes one rectangle, newest first.
    press(canvas.get(), ctrlZ);
    EXPECT_EQ(marks().size(), 1u);
    press(canvas.get(), ctrlZ);
    EXPECT_TRUE(marks().empty());
    // Ctrl+Y restores just the last mark that was undone.
    press(canvas.get(), ctrlY);
    EXPECT_EQ(marks().size(), 1u);
}

TEST_F(CaptureEditing, UndoKeyInTheOpenFieldLeavesTheHistoryAlone)
{
    canvas->choose(DrawTool::line);
    dragFromTo({100, 100}, {200, 200});
    AnnotationTextInput* input = openText({100, 150});
    QTest::keyClicks(input, QStringLiteral("x"));

    // Ctrl+Z belongs to the field while it has focus, so the line in the history must survive and
    // the field stay open.
    press(input, ctrlZ);

    EXPECT_EQ(marks().size(), 1u);
    EXPECT_EQ(textInput(), input);
}

// Records the areas the canvas is asked to repaint.
class PaintRecorder : public QObject {
public:
    // Accumulates every paint region seen while the filter is installed.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the canvas still paint normally.
        return false;
    }
};

TEST_F(CaptureEditing, DrawingRepaintsOnlyTheMarksOldAndNewAreaInsideTheSelection)
{
    canvas->choose(DrawTool::pen);
    pressAt({100, 100});
    moveTo({110, 105});
    // Paints from the press and first move are flushed before the recorder is installed, so only
    // the second move is measured.
    QApplication::processEvents();
    const QRectF before = canvas->editor().currentMark()->visualBounds();
    PaintRecorder recorder;
    canvas->installEventFilter(&recorder);

    moveTo({130, 90});
    QApplication::processEvents();

    const QRectF after = canvas->editor().currentMark()->visualBounds();
    // The mark's bounds are relative to the selection, so they are shifted by its top-left into
    // canvas points.
    const QRectF changed = rectUnion(before, after).translated(canvas->selection().topLeft());
    const QRectF expected = rectIntersectionOrZero(changed, canvas->selection());
    // Canvas y points up in a 300-point view, so the widget top is 300 − bottom; floor and ceil
    // round outward, e.g. a bottom of 120.4 gives a widget top of floor(179.6) = 179.
    const QRect expectedInWidget(qFloor(expected.left()), qFloor(300 - expected.bottom()),
                                 qCeil(expected.width()), qCeil(expected.height()));
    ASSERT_FALSE(recorder.painted.isEmpty());
    // The painted area may exceed the expected one by at most a pixel on each side.
    EXPECT_TRUE(
        QRegion(expectedInWidget.adjusted(-1, -1, 1, 1)).contains(recorder.painted.boundingRect()))
        << "repainted " << recorder.painted.boundingRect().x() << ","
        << recorder.painted.boundingRect().y() << " " << recorder.painted.boundingRect().width()
        << "×" << recorder.painted.boundingRect().height();
    // It must still cover the expected area shrunk by a pixel, so the stroke's old and new parts
    // are both redrawn.
    EXPECT_TRUE(recorder.painted.contains(expectedInWidget.adjusted(1, 1, -1, -1)));
    canvas->removeEventFilter(&recorder);
    // The press is released so no stroke is left open when the fixture is torn down.
    releaseAt({130, 90});
}

} // namespace
} // namespace lumaquill::testing
