// Editing a pin: its context menu opens the capture editor on its image, where the pin is, and
// what the user finishes with decides what becomes of the pin.

#include "shell_fixture.h"

#include "X11Keycodes.h"
#include "app/ActionButton.h"
#include "app/CaptureCanvas.h"
#include "app/PinView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

const QColor pinColour(30, 60, 200);
// The editor's first colour, which new marks take.
const QColor markColour(255, 55, 120);

PointImage pinnedImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(pinColour);
    return PointImage{image, QSizeF(size)};
}

// Accepts a band around markColour (255, 55, 120) rather than exact equality; pinColour (30, 60,
// 200) fails at once on red > 230.
bool isMarkColour(QColor colour)
{
    return colour.red() > 230 && colour.green() < 90 && colour.blue() > 100 && colour.blue() < 150;
}

// A Qt key together with the X11 keycode the platform would carry, plus text for keys that type a
// character.
struct Key {
    Qt::Key qtKey;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};

// A key press as the platform delivers it: with the keyboard's own keycode.
void press(QWidget* target, const Key& key)
{
    // The x11Keycode goes in as the native scan code, with native virtual key and native modifiers
    // 0; a matching release follows each press.
    QKeyEvent event(QEvent::KeyPress, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
    QApplication::sendEvent(target, &event);
    QKeyEvent release(QEvent::KeyRelease, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
    QApplication::sendEvent(target, &release);
}

const Key escapeKey{Qt::Key_Escape, lumaquill::testing::x11::escape, Qt::NoModifier,
                    QStringLiteral("\x1b")};
const Key f3Key{Qt::Key_F3, lumaquill::testing::x11::f3};
const Key returnKey{Qt::Key_Return, lumaquill::testing::x11::returnKey, Qt::NoModifier,
                    QStringLiteral("\r")};
// Arrow keys by their X11 keycodes: Left moves the selection, Ctrl+Shift+Right widens it by ten.
const Key leftKey{Qt::Key_Left, 113};
const Key widenByTen{Qt::Key_Right, 114, Qt::ControlModifier | Qt::ShiftModifier};

class PinEditing : public ShellTest {
protected:
    // Writes completed settings before launching, creates a pin and keeps it in a QPointer so
    // tests can tell when it has been deleted, then waits for exposure so its geometry and
    // mapToGlobal hold real values.
    AppDelegate& launchWithPin(QSize imageSize = {120, 80})
    {
        writeCompletedSettings();
        AppDelegate& delegate = launch();
        delegate.createPin(pinnedImage(imageSize));
        pin = delegate.pinBoard().windows().front();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pin));
        return delegate;
    }

    // Sends a mouse context-menu event at (10, 10) in the pin view, then returns the first visible
    // QMenu child of the view, or nullptr if none is shown.
    QMenu* openMenu()
    {
        const QPoint position(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, position,
                                pin->view()->mapToGlobal(position));
        QApplication::sendEvent(pin->view(), &event);
        for (QMenu* menu : pin->view()->findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    }

    // Chooses 编辑 in the pin's context menu and waits for the editor.
    CaptureCanvas* editThroughMenu(AppDelegate& delegate)
    {
        QMenu* menu = openMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return nullptr;
        QAction* edit = nullptr;
        // If several actions share the text, the last one wins.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("编辑"))
                edit = action;
        EXPECT_NE(edit, nullptr);
        // The menu is closed before edit is triggered.
        menu->close();
        if (!edit)
            return nullptr;
        edit->trigger();
        waitForGrab(delegate);
        const auto windows = delegate.captureSession().windows();
        // Exactly one capture window is expected, on the pin's screen.
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty())
            return nullptr;
        CaptureCanvas* canvas = windows.front()->canvas();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas->window()));
        canvas->setFocus();
        return canvas;
    }

    // Where the pin's image lies on its screen, in the editor's y-up points.
    QRectF pinInEditor(const QRectF& image) const
    {
        const QRect screen = pin->screen()->geometry();
        // Turns a y-down global rect into y-up points on the pin's screen: with a 1080-high screen
        // at (0, 0) and an image at y 100, height 80, QRectF bottom() is 180 and QRect bottom() +
        // 1 is 1080, giving y 900.
        return QRectF(image.x() - screen.x(), screen.bottom() + 1 - image.bottom(), image.width(),
                      image.height());
    }

    // Picks the rectangle tool from the toolbar and draws one, given in widget coordinates of
    // the canvas.
    static void drawRectangle(CaptureCanvas* canvas, QPoint from, QPoint to)
    {
        // Looks the tool up by its accessible name 矩形; with two such buttons the last one is used.
        ActionButton* rectangle = nullptr;
        for (ActionButton* button : canvas->findChildren<ActionButton*>())
            if (button->accessibleName() == QStringLiteral("矩形"))
                rectangle = button;
        // ASSERT in a void helper returns only from the helper; the calling test carries on.
        ASSERT_NE(rectangle, nullptr);
        QTest::mouseClick(rectangle, Qt::LeftButton);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        // Four intermediate moves, so the drag arrives as motion and not as a single jump.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(canvas, from + (to - from) * step / 4);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    }

    QPointer<PinWindow> pin;
};

} // namespace

// Only enabled items that are not separators are collected, so separators and disabled entries
// never affect the order check.
TEST_F(PinEditing, TheMenuOffersEditingFirstAndKeepsTheOtherItemsInOrder)
{
    launchWithPin();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled())
            texts << action->text();
    EXPECT_EQ(texts,
              QStringList({QStringLiteral("编辑"), QStringLiteral("复制"), QStringLiteral("保存"),
                           QStringLiteral("原始大小"), QStringLiteral("删除贴图")}));
    menu->close();
}

TEST_F(PinEditing, TheEditorOpensOnThePinsScreenWithTheWholeImageSelectedWhereThePinIs)
{
    AppDelegate& delegate = launchWithPin();
    const QRect pinFrame = pin->geometry();

    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);

    // While the editor is open the pin is hidden, the editor covers the pin's whole screen, and no
    // hot key is registered.
    EXPECT_FALSE(pin->isVisible());
    EXPECT_EQ(canvas->window()->geometry(), pin->screen()->geometry());
    EXPECT_EQ(canvas->selection(), pinInEditor(pinFrame));
    EXPECT_TRUE(canvas->history().marks().empty());
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
}

TEST_F(PinEditing, PinningTheEditedImageReplacesThePinsImageInPlace)
{
    AppDelegate& delegate = launchWithPin();
    const QRect pinFrame = pin->geometry();
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    const QRectF selection = canvas->selection();
    // The selection's top-left corner in the canvas's widget coordinates.
    const QPoint corner(qRound(selection.x()),
                        qRound(canvas->height() - selection.y() - selection.height()));

    // Relative to the selection corner, which lines up with the 120×80 image, the rectangle runs
    // from x 20 to 80 and y 20 to 60: pixel (20, 40) lies on its left edge, (50, 60) on its bottom
    // edge, (50, 40) inside and (5, 5) outside.
    drawRectangle(canvas, corner + QPoint(20, 20), corner + QPoint(80, 60));
    press(canvas, f3Key);

    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    ASSERT_FALSE(pin.isNull());
    // F3 must reuse the same PinWindow object, not close it and open a new one.
    EXPECT_EQ(delegate.pinBoard().windows().front(), pin.data());
    EXPECT_TRUE(pin->isVisible());
    EXPECT_EQ(pin->geometry(), pinFrame);
    const QImage image = pin->image().pixels;
    ASSERT_EQ(image.size(), QSize(120, 80));
    EXPECT_TRUE(isMarkColour(image.pixelColor(20, 40))) << "left edge of the rectangle";
    EXPECT_TRUE(isMarkColour(image.pixelColor(50, 60))) << "bottom edge of the rectangle";
    EXPECT_EQ(image.pixelColor(50, 40), pinColour) << "inside the rectangle";
    EXPECT_EQ(image.pixelColor(5, 5), pinColour) << "outside the rectangle";
    // Once the editor closes, all four hot keys are registered again.
    EXPECT_EQ(delegate.hotKeyManager().registered(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PinEditing, CancellingLeavesThePinAsItWas)
{
    AppDelegate& delegate = launchWithPin();
    const QRect pinFrame = pin->geometry();
    const QImage before = pin->image().pixels;
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    const QRectF selection = canvas->selection();
    const QPoint corner(qRound(selection.x()),
                        qRound(canvas->height() - selection.y() - selection.height()));
    drawRectangle(canvas, corner + QPoint(20, 20), corner + QPoint(80, 60));

    // Escape discards the drawn rectangle: the pin comes back with the same frame and identical
    // pixels.
    press(canvas, escapeKey);

    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ASSERT_FALSE(pin.isNull());
    EXPECT_TRUE(pin->isVisible());
    EXPECT_EQ(pin->geometry(), pinFrame);
    EXPECT_EQ(pin->image().pixels, before);
}

TEST_F(PinEditing, CopyingDeliversTheEditedImageAndLeavesThePinAsItWas)
{
    AppDelegate& delegate = launchWithPin();
    const QImage before = pin->image().pixels;
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    const QRectF selection = canvas->selection();
    const QPoint corner(qRound(selection.x()),
                        qRound(canvas->height() - selection.y() - selection.height()));
    drawRectangle(canvas, corner + QPoint(20, 20), corner + QPoint(80, 60));

    // Return copies: the clipboard offers image/png of the whole 120×80 edited image with the
    // mark, the session records it as delivered, and the pin keeps its old pixels.
    press(canvas, returnKey);

    EXPECT_TRUE(delegate.captureSession().windows().empty());
    ASSERT_FALSE(pin.isNull());
    EXPECT_TRUE(pin->isVisible());
    EXPECT_EQ(pin->image().pixels, before);
    const QMimeData* clipboard = clipboardOffering(QStringLiteral("image/png"));
    ASSERT_NE(clipboard, nullptr);
    const QImage copied = QImage::fromData(clipboard->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(copied.size(), QSize(120, 80));
    EXPECT_TRUE(isMarkColour(copied.pixelColor(20, 40)));
    ASSERT_TRUE(delegate.captureSession().lastDeliveredImage().has_value());
    EXPECT_EQ(delegate.captureSession().lastDeliveredImage()->pixels.size(), QSize(120, 80));
}

TEST_F(PinEditing, AZoomedTranslucentPinOpensAtTheImagesOwnSizeAndKeepsZoomAndOpacity)
{
    AppDelegate& delegate = launchWithPin({120, 80});
    // Halves the zoom about (30, 20) and lowers the opacity by 0.4.
    pin->scale(0.5, QPointF(30, 20));
    pin->changeOpacity(-0.4);
    const QRect pinFrame = pin->geometry();
    const double opacity = pin->windowOpacity();

    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    // At its own size about the pin's centre, as "原始大小" would show it.
    const QRectF natural(QRectF(pinFrame).center() - QPointF(60, 40), QSizeF(120, 80));
    EXPECT_EQ(canvas->selection(), pinInEditor(natural));

    press(canvas, f3Key);

    ASSERT_FALSE(pin.isNull());
    EXPECT_EQ(pin->geometry(), pinFrame);
    EXPECT_DOUBLE_EQ(pin->zoom(), 0.5);
    // Opacity may differ from before by up to one 8-bit step, 1/255.
    EXPECT_NEAR(pin->windowOpacity(), opacity, 1.0 / 255);
    EXPECT_EQ(pin->image().pixels.size(), QSize(120, 80));
}

TEST_F(PinEditing, ASelectionMovedOrWidenedMovesAndWidensThePinAlike)
{
    AppDelegate& delegate = launchWithPin();
    const QRect pinFrame = pin->geometry();
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);

    // Ctrl+Shift+Right widens the selection by ten and Left moves it one to the left, so the pin's
    // left edge moves by -1 and its right edge by -1 + 10 = +9, giving a 130×80 image.
    press(canvas, widenByTen);
    press(canvas, leftKey);
    press(canvas, f3Key);

    ASSERT_FALSE(pin.isNull());
    EXPECT_EQ(pin->geometry(), pinFrame.adjusted(-1, 0, 9, 0));
    EXPECT_EQ(pin->image().pixels.size(), QSize(130, 80));
}

// With the editor open, editPin and startCapture(false) leave the session's windows unchanged and
// its phase at editing.
TEST_F(PinEditing, WhileTheEditorIsOpenNoSecondCaptureOrEditStarts)
{
    AppDelegate& delegate = launchWithPin();
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    const auto windows = delegate.captureSession().windows();

    delegate.editPin(pin);
    delegate.startCapture(false);

    EXPECT_EQ(delegate.captureSession().windows(), windows);
    EXPECT_EQ(delegate.captureSession().phase(), CaptureSession::Phase::editing);
}

TEST_F(PinEditing, APinClosedWhileItsImageWasEditedComesBackAsANewPin)
{
    AppDelegate& delegate = launchWithPin();
    CaptureCanvas* canvas = editThroughMenu(delegate);
    ASSERT_NE(canvas, nullptr);
    // settle() lets the deletion complete before the board is checked; F3 must then make a new pin
    // with the edited 120×80 image.
    pin->deletePin();
    settle();
    ASSERT_TRUE(delegate.pinBoard().windows().empty());

    press(canvas, f3Key);

    ASSERT_EQ(delegate.pinBoard().windows().size(), 1u);
    EXPECT_EQ(delegate.pinBoard().windows().front()->image().pixels.size(), QSize(120, 80));
}
