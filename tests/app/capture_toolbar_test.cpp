// The editor toolbar: its buttons and their titles, where the canvas puts it with its real
// size, the state it shows, what its buttons do, and its icons. When it shows and where it
// goes are tested on CaptureEditor.

#include "capture_support.h"

#include "app/ActionButton.h"
#include "app/Icons.h"
#include "app/Palette.h"
#include "core/ShortcutAction.h"

#include <QColorDialog>
#include <QComboBox>
#include <QWheelEvent>

namespace lumaquill::testing {
namespace {

class CaptureToolbar : public CanvasFixture {
protected:
    // Larger than the base fixture's 400×300 view, so the selection (100, 100, 600, 400) used
    // throughout and the toolbar placed beside it both fit inside the canvas.
    static constexpr QSizeF largeView{1200, 800};

    // Replaces the base SetUp instead of calling it, so each test starts with just this one gray
    // canvas and no selection.
    void SetUp() override { open(flatScreen(largeView.toSize(), Qt::gray), largeView); }

    // The tests use the result unchecked, some before any selection is made, so the toolbar must
    // exist as a child with this object name from the moment the canvas opens.
    QWidget* toolbar() const
    {
        return canvas->findChild<QWidget*>(QStringLiteral("capture-toolbar"));
    }

    // Searches every ActionButton under the canvas and returns the first whose symbol name
    // matches, or nullptr when none does.
    ActionButton* button(const QString& symbolName) const
    {
        for (ActionButton* candidate : canvas->findChildren<ActionButton*>()) {
            if (candidate->symbolName() == symbolName)
                return candidate;
        }
        return nullptr;
    }

    // The toolbar's frame in canvas coordinates (y upwards).
    QRectF toolbarFrame() const
    {
        // Flips the widget frame, whose origin is top-left, to canvas points with y upwards. In an
        // 800-tall canvas a frame at y 520 with height 40 becomes y 800 − 520 − 40 = 240, so
        // QRectF::bottom() then gives 280, the toolbar's upper edge.
        const QRect frame = toolbar()->geometry();
        return QRectF(frame.x(), canvas->height() - frame.y() - frame.height(), frame.width(),
                      frame.height());
    }

    // Gathers highlighted buttons across the whole canvas, in findChildren order, so both tool and
    // fill highlights are counted.
    std::vector<ActionButton*> highlighted() const
    {
        std::vector<ActionButton*> result;
        for (ActionButton* candidate : canvas->findChildren<ActionButton*>()) {
            if (candidate->isHighlighted())
                result.push_back(candidate);
        }
        return result;
    }
};

// The expected list relies on findChildren returning the toolbar's buttons in the order they were
// added to its object tree; the trailing "square.filled" is the fill toggle tested below.
TEST_F(CaptureToolbar, FirstRowHoldsToolsUndoRedoTheFourEndingsAndTextRecognitionInOrder)
{
    std::vector<QString> symbols;
    for (ActionButton* candidate : toolbar()->findChildren<ActionButton*>())
        symbols.push_back(candidate->symbolName());

    EXPECT_EQ(symbols,
              (std::vector<QString>{"rectangle", "circle", "line.diagonal", "arrow.up.right",
                                    "pencil.tip", "highlighter", "square.grid.3x3.fill",
                                    "textformat", "eraser", "number.circle", "arrow.uturn.backward",
                                    "arrow.uturn.forward", "square.and.arrow.down", "pin", "xmark",
                                    "checkmark", "text.viewfinder", "square.filled"}));
    for (ActionButton* candidate : toolbar()->findChildren<ActionButton*>()) {
        // Every toolbar button has the same fixed size, and its accessible name is the same text
        // as its tooltip.
        EXPECT_EQ(candidate->size(), QSize(30, 28));
        EXPECT_EQ(candidate->accessibleName(), candidate->toolTip());
    }
}

// Tool buttons show only their name; buttons with a key binding add it after " · ", and the copy
// button lists both of its bindings.
TEST_F(CaptureToolbar, TitlesShowTheBindingsInLinuxNotation)
{
    EXPECT_EQ(button("rectangle")->toolTip(), QStringLiteral("矩形"));
    EXPECT_EQ(button("eraser")->toolTip(), QStringLiteral("橡皮擦"));
    EXPECT_EQ(button("number.circle")->toolTip(), QStringLiteral("序号"));
    EXPECT_EQ(button("number.circle")->accessibleName(), QStringLiteral("序号"));
    EXPECT_EQ(button("arrow.uturn.backward")->toolTip(), QStringLiteral("撤销 · Ctrl+Z"));
    EXPECT_EQ(button("arrow.uturn.forward")->toolTip(), QStringLiteral("重做 · Ctrl+Y"));
    EXPECT_EQ(button("square.and.arrow.down")->toolTip(), QStringLiteral("保存 · S"));
    EXPECT_EQ(button("pin")->toolTip(), QStringLiteral("贴图 · F3"));
    EXPECT_EQ(button("xmark")->toolTip(), QStringLiteral("取消 · Esc"));
    EXPECT_EQ(button("checkmark")->toolTip(), QStringLiteral("复制 · F1 / Ctrl+C"));
    EXPECT_EQ(button("text.viewfinder")->toolTip(), QStringLiteral("识别文字"));
}

// The titles are built from the settings given when the canvas opens. This test expects the
// command flag to be written as Ctrl.
TEST_F(CaptureToolbar, TitlesShowTheBindingsInForceWhenTheCaptureStarted)
{
    Settings settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::save)] =
        Shortcut(1, Shortcut::command | Shortcut::shift);
    open(flatScreen(largeView.toSize(), Qt::gray), largeView, false, settings);

    EXPECT_EQ(button("square.and.arrow.down")->toolTip(), QStringLiteral("保存 · Ctrl+Shift+S"));
}

// Swatches and the custom colour button are the toolbar's plain buttons, told apart from
// ActionButtons by the cast. Four widths running from 2 pt to 8 pt, with 3 pt chosen at start.
TEST_F(CaptureToolbar, SecondRowHoldsEightNamedSwatchesAndTheWidthPopUp)
{
    std::vector<QString> names;
    for (QAbstractButton* candidate : toolbar()->findChildren<QAbstractButton*>()) {
        if (!qobject_cast<ActionButton*>(candidate))
            names.push_back(candidate->accessibleName());
    }
    EXPECT_EQ(names, (std::vector<QString>{"粉色", "红色", "橙色", "黄色", "绿色", "蓝色", "黑色",
                                           "白色", "自定义颜色"}));

    auto* widths = toolbar()->findChild<QComboBox*>();
    ASSERT_NE(widths, nullptr);
    EXPECT_EQ(widths->accessibleName(), QStringLiteral("标注粗细"));
    EXPECT_EQ(widths->count(), 4);
    EXPECT_EQ(widths->itemText(0), QStringLiteral("2 pt"));
    EXPECT_EQ(widths->itemText(3), QStringLiteral("8 pt"));
    EXPECT_EQ(widths->currentText(), QStringLiteral("3 pt"));
}

// Turning fill on leaves the rectangle tool active. The rectangle drawn afterwards is recorded as
// filled, and its centre is painted in the default annotation colour.
TEST_F(CaptureToolbar, FillButtonFillsNewRectanglesAndShowsItIsOn)
{
    select({100, 100, 600, 400});
    ActionButton* fill = button(QStringLiteral("square.filled"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->toolTip(), QStringLiteral("填充"));
    button(QStringLiteral("rectangle"))->click();

    fill->click();
    EXPECT_TRUE(fill->isHighlighted());
    EXPECT_TRUE(button(QStringLiteral("rectangle"))->isHighlighted()) << "the tool stays";
    dragFromTo({200, 200}, {300, 300});

    ASSERT_EQ(canvas->history().marks().size(), 1u);
    EXPECT_TRUE(canvas->history().marks().front().filled);
    EXPECT_TRUE(near(paintedAt(painted(), {250, 250}), Palette::defaultAnnotationColor()));
    fill->click();
    EXPECT_FALSE(fill->isHighlighted());
}

// A wheel turn as the pointer's device sends it: 120 units a notch, up is positive.
void turnWheel(QWidget* canvas, QPoint position, int units)
{
    // Puts the turn in angleDelta only, with no pixel delta and no inversion, and sends it
    // straight to the canvas rather than through a window.
    QWheelEvent wheel(position, canvas->mapToGlobal(position), QPoint(), QPoint(0, units),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
}

// Traced with four widths, which must be 2, 3, 5 and 8 pt, since 3 and 5 pt both appear. One notch
// up from 3 gives 5. Two half notches add up to one notch and give 8. A turn outside the selection
// changes nothing. Three notches down from 8 go through 5 and 3 and end at 2.
TEST_F(CaptureToolbar, WheelOverTheSelectionStepsTheWidthAndThePopUpFollows)
{
    select({100, 100, 600, 400});
    auto* widths = toolbar()->findChild<QComboBox*>();
    const QPoint inside = at({300, 300});

    turnWheel(canvas.get(), inside, 120);
    // Move is the tool in force right after a selection, as the highlight test below also shows.
    EXPECT_EQ(widths->currentText(), QStringLiteral("3 pt")) << "the move tool ignores it";

    canvas->choose(DrawTool::pen);
    turnWheel(canvas.get(), inside, 120);
    EXPECT_EQ(widths->currentText(), QStringLiteral("5 pt"));
    turnWheel(canvas.get(), inside, 60); // half a notch from a fine wheel
    EXPECT_EQ(widths->currentText(), QStringLiteral("5 pt"));
    turnWheel(canvas.get(), inside, 60);
    EXPECT_EQ(widths->currentText(), QStringLiteral("8 pt"));
    turnWheel(canvas.get(), at({50, 50}), -120); // outside the selection
    EXPECT_EQ(widths->currentText(), QStringLiteral("8 pt"));
    turnWheel(canvas.get(), inside, -360);
    EXPECT_EQ(widths->currentText(), QStringLiteral("2 pt"));

    dragFromTo({200, 200}, {300, 300});
    EXPECT_EQ(canvas->history().marks().front().width, 2);
}

// The colour at the left end of a swatch's middle row, where the active ring runs.
QColor ringOf(QWidget* swatch)
{
    // Pixel column 1 of the middle row, where the ring would be painted, sampled from the swatch's
    // own rendering.
    const QImage image = swatch->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

QAbstractButton* swatchNamed(QWidget* toolbar, const QString& name)
{
    for (QAbstractButton* candidate : toolbar->findChildren<QAbstractButton*>()) {
        if (candidate->accessibleName() == name)
            return candidate;
    }
    return nullptr;
}

// Pink is the active colour at start. The tolerance of 60 allows for antialiased ring pixels.
// Clicking the active swatch again keeps it active, unlike tool buttons, which toggle off.
TEST_F(CaptureToolbar, TheActiveColourSwatchCarriesARing)
{
    select({100, 100, 600, 400});
    QAbstractButton* pink = swatchNamed(toolbar(), QStringLiteral("粉色"));
    QAbstractButton* blue = swatchNamed(toolbar(), QStringLiteral("蓝色"));
    EXPECT_TRUE(near(ringOf(pink), Palette::accent(), 60));
    EXPECT_FALSE(near(ringOf(blue), Palette::accent(), 60));

    blue->click();
    EXPECT_TRUE(near(ringOf(blue), Palette::accent(), 60));
    EXPECT_FALSE(near(ringOf(pink), Palette::accent(), 60));
    blue->click(); // the active one again: it stays marked
    EXPECT_TRUE(near(ringOf(blue), Palette::accent(), 60));
}

TEST_F(CaptureToolbar, TheCustomSwatchAsksForAColourAndShowsIt)
{
    select({100, 100, 600, 400});
    QAbstractButton* custom = swatchNamed(toolbar(), QStringLiteral("自定义颜色"));
    ASSERT_NE(custom, nullptr);

    // The colour dialog shows as a separate top-level widget, so it is found among the visible
    // top-level widgets rather than under the canvas.
    custom->click();
    QColorDialog* dialog = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QColorDialog*>(candidate); found && found->isVisible())
            dialog = found;
    }
    ASSERT_NE(dialog, nullptr);
    const QColor chosen(12, 150, 140);
    dialog->setCurrentColor(chosen);
    dialog->accept();

    // Accepting sets the editor colour, fills the custom swatch with that colour and moves the
    // ring off pink. Marks drawn afterwards, here a line, carry the chosen colour.
    EXPECT_EQ(canvas->editor().color(), chosen);
    const QImage swatch = custom->grab().toImage();
    EXPECT_TRUE(near(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), chosen));
    EXPECT_TRUE(near(ringOf(custom), Palette::accent(), 60));
    EXPECT_FALSE(
        near(ringOf(swatchNamed(toolbar(), QStringLiteral("粉色"))), Palette::accent(), 60));
    canvas->choose(DrawTool::line);
    dragFromTo({200, 200}, {300, 300});
    EXPECT_EQ(canvas->history().marks().front().color, chosen);
}

TEST_F(CaptureToolbar, SitsBelowTheSelectionRightAligned)
{
    // The drag runs from canvas point (300, 300) to (900, 500), so the selection spans y 300 to
    // 500 with y upwards.
    select({300, 300, 600, 200});

    const QRectF frame = toolbarFrame();
    EXPECT_EQ(frame.right(), 900);
    // With y upwards, QRectF::bottom() is the toolbar's upper edge. It sits 10 points under the
    // selection's lower edge (300), and its right edge lines up with the selection's right edge
    // (900).
    EXPECT_EQ(frame.bottom(), 300 - 10);
}

TEST_F(CaptureToolbar, WholeViewSelectionPutsItInsideEightFromTheTopAndRight)
{
    // With no room outside the selection, the toolbar moves inside it, 8 points from the top and
    // right of the view.
    select({0, 0, 1200, 800});

    const QRectF frame = toolbarFrame();
    EXPECT_EQ(frame.bottom(), 800 - 8);
    EXPECT_EQ(frame.right(), 1200 - 8);
}

TEST_F(CaptureToolbar, UndoAndRedoFollowTheHistory)
{
    select({100, 100, 600, 400});
    EXPECT_FALSE(button("arrow.uturn.backward")->isEnabled());
    EXPECT_FALSE(button("arrow.uturn.forward")->isEnabled());

    canvas->choose(DrawTool::rectangle);
    dragFromTo({200, 200}, {300, 300});
    EXPECT_TRUE(button("arrow.uturn.backward")->isEnabled());
    EXPECT_FALSE(button("arrow.uturn.forward")->isEnabled());

    // Undoing the only mark empties the history, disables undo and enables redo.
    QTest::mouseClick(button("arrow.uturn.backward"), Qt::LeftButton);
    EXPECT_FALSE(button("arrow.uturn.backward")->isEnabled());
    EXPECT_TRUE(button("arrow.uturn.forward")->isEnabled());
    EXPECT_TRUE(canvas->history().marks().empty());
}

TEST_F(CaptureToolbar, OnlyTheActiveToolIsHighlighted)
{
    select({100, 100, 600, 400});
    EXPECT_TRUE(highlighted().empty());

    // Clicking the active tool's button again clears every highlight and brings back the move
    // tool.
    QTest::mouseClick(button("pencil.tip"), Qt::LeftButton);
    ASSERT_EQ(highlighted().size(), 1u);
    EXPECT_EQ(highlighted().front(), button("pencil.tip"));
    EXPECT_EQ(canvas->tool(), DrawTool::pen);

    QTest::mouseClick(button("pencil.tip"), Qt::LeftButton);
    EXPECT_TRUE(highlighted().empty());
    EXPECT_EQ(canvas->tool(), DrawTool::move);
}

TEST_F(CaptureToolbar, EndingButtonsFinishOrCancel)
{
    select({100, 100, 600, 400});

    // Save, pin and copy each record a completion, in click order, and cancel is counted
    // separately. The fixture's callbacks only record, so the canvas still takes the later clicks.
    QTest::mouseClick(button("square.and.arrow.down"), Qt::LeftButton);
    QTest::mouseClick(button("pin"), Qt::LeftButton);
    QTest::mouseClick(button("checkmark"), Qt::LeftButton);
    QTest::mouseClick(button("xmark"), Qt::LeftButton);

    ASSERT_EQ(completions.size(), 3u);
    EXPECT_EQ(completions[0].action, CaptureAction::save);
    EXPECT_EQ(completions[1].action, CaptureAction::pin);
    EXPECT_EQ(completions[2].action, CaptureAction::copy);
    EXPECT_EQ(cancels, 1);
}

TEST_F(CaptureToolbar, PressOnThePanelBetweenButtonsKeepsTheSelection)
{
    select({100, 100, 600, 400});
    // Cleared after select(), whose own drag begins a selection; any count after this comes from
    // the click on the panel.
    selectionsBegun = 0;

    // The click lands at (3, 3) in the toolbar's own coordinates, a spot on the panel not covered
    // by a button.
    QTest::mouseClick(toolbar(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));

    EXPECT_EQ(selectionsBegun, 0);
    EXPECT_EQ(canvas->selection(), QRectF(100, 100, 600, 400));
}

TEST_F(CaptureToolbar, ButtonsOutliveNoCanvasTheyWereBuiltFor)
{
    select({100, 100, 600, 400});
    ActionButton* save = button("square.and.arrow.down");
    // A button kept alive past its canvas (reparented away) must do nothing when clicked.
    save->setParent(nullptr);
    std::unique_ptr<ActionButton> orphan(save);
    canvas.reset();

    orphan->click();

    EXPECT_TRUE(completions.empty());
}

TEST(CaptureIcons, EverySymbolTheEditorAndTrayUseHasAVisibleIcon)
{
    std::vector<QString> symbols{"text.viewfinder",
                                 "arrow.uturn.backward",
                                 "arrow.uturn.forward",
                                 "square.and.arrow.down",
                                 "pin",
                                 "xmark",
                                 "checkmark",
                                 "pin.square",
                                 "square.filled"};
    for (DrawTool tool : allDrawTools)
        symbols.push_back(symbol(tool));

    for (const QString& name : symbols) {
        const QIcon icon = symbolIcon(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        // Each icon is drawn at 24×24 with scale 1. It must have more than 12 pixels with alpha
        // above 128 to count as visible.
        const QImage image = icon.pixmap(QSize(24, 24), 1.0).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(inked, 12) << name.toStdString() << " draws (almost) nothing";
    }
}

TEST(CaptureIcons, UnknownSymbolGivesANullIcon)
{
    // A name with no icon behind it gives a null QIcon, not an empty picture.
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

} // namespace
} // namespace lumaquill::testing
