/*
 * Drives the program's real windows through a fixed series of checks and reports each success
 * through a callback. Each check builds its window, sends it synthetic mouse and key events
 * directly (no real input device is involved), then inspects state, sizes and pixels. A failed
 * expectation throws a std::runtime_error whose text is "check: reason", so the first failure ends
 * the whole run and reaches runSelfCheck's caller. A watchdog timer ends the process if any modal
 * dialog appears. Each window is held by a unique_ptr and destroyed when its check returns, so no
 * check sees another's windows.
 */
#include "app/SelfCheck.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureWindow.h"
#include "app/DemoPicture.h"
#include "app/PinView.h"
#include "app/PinWindow.h"
#include "app/SettingsWindowController.h"
#include "core/ImageRenderer.h"
#include "core/KeyCode.h"
#include "core/SettingsStore.h"
#include "core/TextRecognizer.h"
#include "platform/KeyPositions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lumaquill {

namespace {

using Report = std::function<void(const QString&)>;

// The checks press physical keys, as a keyboard would: the X11 keycode of each key's position.
quint32 x11Keycode(std::uint32_t keyCode)
{
    // A key with no known position is sent with keycode 0.
    return KeyPositions::x11KeycodeForKeyCode(keyCode).value_or(0);
}

// Shared by greyPicture and isGrey; isGrey compares only the colour channels, not alpha.
const QColor grey(128, 128, 128);

// Callers see the joined "check: why" text in the exception's what().
[[noreturn]] void fail(const QString& check, const QString& why)
{
    throw std::runtime_error((check + QStringLiteral(": ") + why).toStdString());
}

void expect(bool condition, const QString& check, const QString& why)
{
    if (!condition)
        fail(check, why);
}

QString sizeText(QSizeF size)
{
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

// A dialog left open would block the run forever; it ends the run with what it says instead.
void watchForDialogs(QObject* context)
{
    // Parented to context, so polling stops once runSelfCheck's local object is destroyed after
    // the last check.
    auto* watchdog = new QTimer(context);
    QObject::connect(watchdog, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QString text = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text += QStringLiteral(" — ") + box->text() + u' ' + box->informativeText();
        std::fprintf(stderr, "FAIL: dialog: an unexpected dialog is open: %s\n",
                     text.toUtf8().constData());
        std::fflush(stderr);
        // Ends the process at once with status 1, without unwinding the stack or running
        // destructors.
        std::_Exit(1);
    });
    watchdog->start(250);
}

void waitUntilExposed(QWidget* window)
{
    // Gives up silently after 3 seconds; the checks that follow then fail on whatever state they
    // find.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window->windowHandle() && window->windowHandle()->isExposed())
            return;
    }
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF scene = widget->mapTo(widget->window(), position);
    const QPointF global = widget->mapToGlobal(position);
    // Qt takes the position in three frames: widget-local, window-local and global screen points.
    QMouseEvent event(type, position, scene, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press, a few moves, release: the way a hand drags.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four equal moves; from (40, 40) to (360, 240) they land on (120, 90), (200, 140), (280, 190)
    // and (360, 240).
    constexpr int steps = 4;
    for (int step = 1; step <= steps; ++step)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * step / steps, Qt::NoButton,
                  Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void pressKey(QWidget* widget, int key, quint32 x11Keycode, const QString& text,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The keycode goes in as the native scan code; the native virtual key and native modifiers
    // stay 0.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, x11Keycode, 0, 0, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, x11Keycode, 0, 0, text);
    QApplication::sendEvent(widget, &release);
}

QImage greyPicture(QSize pixels)
{
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(grey);
    return picture;
}

bool isGrey(QRgb pixel)
{
    return qRed(pixel) == grey.red() && qGreen(pixel) == grey.green() &&
           qBlue(pixel) == grey.blue();
}

bool isNear(const QColor& color, const QColor& expected)
{
    // One step of tolerance per channel absorbs rounding in drawing.
    return qAbs(color.red() - expected.red()) <= 1 && qAbs(color.green() - expected.green()) <= 1 &&
           qAbs(color.blue() - expected.blue()) <= 1;
}

// One call of the canvas's onComplete, kept so the checks can inspect what was delivered.
struct Completion {
    PointImage image;
    CaptureAction action;
};

void checkCaptureWindow(const PlatformCapabilities& platform, const Report& passed)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        fail(QStringLiteral("capture window"), QStringLiteral("there is no screen"));
    const QSizeF points = screen->geometry().size();
    const QSize pixels = (points * screen->devicePixelRatio()).toSize();
    // The drags below reach (360, 240), so a smaller screen could not hold them.
    expect(points.width() >= 400 && points.height() >= 300, QStringLiteral("capture window"),
           QStringLiteral("the screen of %1 points is too small for the checks")
               .arg(sizeText(points)));

    auto window =
        std::make_unique<CaptureWindow>(screen, greyPicture(pixels), Settings(), false, platform);
    CaptureCanvas* canvas = window->canvas();
    std::vector<Completion> completions;
    int cancels = 0;
    canvas->onComplete = [&completions](const PointImage& image, CaptureAction action,
                                        const CanvasRect&) {
        completions.push_back(Completion{image, action});
    };
    canvas->onCancel = [&cancels] { ++cancels; };
    window->present();
    waitUntilExposed(window.get());
    expect(QSizeF(canvas->size()) == points, QStringLiteral("capture window"),
           QStringLiteral("the canvas is %1 points, the screen %2")
               .arg(sizeText(canvas->size()), sizeText(points)));
    passed(QStringLiteral("capture window covers the screen over a grey picture"));

    // The canvas counts y upwards from its bottom edge; the drag below is in widget terms.
    drag(canvas, QPointF(40, 40), QPointF(360, 240));
    // The drag covers widget y 40 to 240 counted from the top; from the bottom that starts at
    // height − 240, e.g. 840 on a 1080-point screen, with size 320 × 200.
    const QRectF expectedSelection(40, points.height() - 240, 320, 200);
    expect(canvas->selection() == expectedSelection, QStringLiteral("selection"),
           QStringLiteral("dragging from (40, 40) to (360, 240) selected %1 at (%2, %3)")
               .arg(sizeText(canvas->selection().size()))
               .arg(canvas->selection().x())
               .arg(canvas->selection().y()));
    passed(QStringLiteral("a drag makes a 320 × 200 selection"));

    canvas->choose(DrawTool::rectangle);
    drag(canvas, QPointF(80, 80), QPointF(180, 180));
    expect(canvas->history().marks().size() == 1 &&
               canvas->history().marks().front().tool == DrawTool::rectangle,
           QStringLiteral("mark"),
           QStringLiteral("a drag with the rectangle tool left %1 marks")
               .arg(canvas->history().marks().size()));
    passed(QStringLiteral("a drag with the rectangle tool draws a mark"));

    pressKey(canvas, Qt::Key_S, x11Keycode(KeyCode::s), QStringLiteral("s"));
    expect(completions.size() == 1, QStringLiteral("save key"),
           QStringLiteral("S finished %1 times").arg(completions.size()));
    // Safe: the expectation above has already thrown if nothing was delivered.
    const Completion& saved = completions.front();
    expect(saved.action == CaptureAction::save, QStringLiteral("save key"),
           QStringLiteral("S finished with another action than save"));
    // The selection's pixels on this display: scaled and rounded outwards.
    const QSize expectedPixels =
        ImageRenderer::pixelRect(expectedSelection, points, QSizeF(pixels)).size().toSize();
    // Pixels per point, e.g. 2 on a display at twice the density.
    const qreal scale = pixels.width() / points.width();
    expect(saved.image.pixels.size() == expectedPixels, QStringLiteral("save key"),
           QStringLiteral("the image is %1 pixels, expected %2")
               .arg(sizeText(saved.image.pixels.size()), sizeText(expectedPixels)));
    const QImage exported = saved.image.pixels.convertToFormat(QImage::Format_ARGB32);
    expect(isGrey(exported.pixel(2, 2)), QStringLiteral("save key"),
           QStringLiteral("the image's corner is not the grey picture"));
    // The rectangle's left edge runs 40 points into the selection, from 40 to 140 down.
    const QPoint onEdge = (QPointF(40, 90) * scale).toPoint();
    expect(!isGrey(exported.pixel(onEdge)), QStringLiteral("save key"),
           QStringLiteral("the rectangle mark is missing from the image"));
    passed(QStringLiteral("S finishes with save at the display's pixel size, mark included"));

    pressKey(canvas, Qt::Key_Z, x11Keycode(KeyCode::z), QStringLiteral("z"), Qt::ControlModifier);
    expect(canvas->history().marks().empty(), QStringLiteral("undo key"),
           QStringLiteral("Ctrl+Z left the mark in place"));
    passed(QStringLiteral("Ctrl+Z takes the mark back"));

    // The text is the escape character itself.
    pressKey(canvas, Qt::Key_Escape, x11Keycode(KeyCode::escape), QStringLiteral("\x1b"));
    expect(cancels == 1, QStringLiteral("escape key"),
           QStringLiteral("Escape cancelled %1 times").arg(cancels));
    // The count stays at 1: Escape must cancel, not finish, the capture.
    expect(completions.size() == 1, QStringLiteral("escape key"),
           QStringLiteral("Escape finished the capture"));
    passed(QStringLiteral("Escape cancels the capture"));
}

void checkPin(const Report& passed)
{
    const QSize pixels(100, 80);
    const PointImage image{greyPicture(pixels), QSizeF(pixels)};
    auto pin = std::make_unique<PinWindow>(image, Settings());
    int closes = 0;
    pin->onClose = [&closes] { ++closes; };
    pin->show();
    waitUntilExposed(pin.get());
    // The fitted zoom never exceeds 1, so a 100 × 80 image on any screen at least 400 × 300 opens
    // at its own size.
    expect(pin->zoom() == 1 && pin->size() == pixels, QStringLiteral("pin"),
           QStringLiteral("a 100 × 80 image opened at %1 points, zoom %2")
               .arg(sizeText(pin->size()))
               .arg(pin->zoom()));
    passed(QStringLiteral("a pin opens at the image's size"));

    // Zooming by 2 about the centre (50, 40) should give 200 × 160 points.
    pin->scale(2, QPointF(50, 40));
    expect(pin->zoom() == 2 && pin->size() == pixels * 2, QStringLiteral("pin zoom"),
           QStringLiteral("zooming by 2 gave %1 points, zoom %2")
               .arg(sizeText(pin->size()))
               .arg(pin->zoom()));
    passed(QStringLiteral("a pin zooms about a point"));

    // Keys go to the view, which turns Escape into deletePin; the window itself is the fallback
    // when there is no view.
    QWidget* keyTarget = pin->view() ? static_cast<QWidget*>(pin->view()) : pin.get();
    pressKey(keyTarget, Qt::Key_Escape, x11Keycode(KeyCode::escape), QStringLiteral("\x1b"));
    // Lets the close and its onClose callback finish before the counts are read.
    QCoreApplication::processEvents();
    expect(closes == 1 && !pin->isVisible(), QStringLiteral("pin close"),
           QStringLiteral("Escape closed the pin %1 times").arg(closes));
    passed(QStringLiteral("Escape closes the pin"));
}

QPushButton* findButton(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

void checkSettingsWindow(const Report& passed)
{
    const QString check = QStringLiteral("settings window");
    // Removed with everything in it when the check returns, so the run leaves no shots folder or
    // profile behind.
    QTemporaryDir temporary;
    expect(temporary.isValid(), check,
           QStringLiteral("no temporary folder: ") + temporary.errorString());
    const QString shots = temporary.filePath(QStringLiteral("shots"));
    expect(QDir().mkpath(shots), check, QStringLiteral("cannot make ") + shots);
    const SettingsStore settingsStore(temporary.filePath(QStringLiteral("profile")));

    auto window = std::make_unique<SettingsWindowController>(Settings(shots), QStringList());
    std::optional<Settings> saved;
    int dismissals = 0;
    // Saves through the store as the program would, so the file on disk can be reloaded and
    // compared below.
    window->onSave = [&](const Settings& settings) {
        settingsStore.save(settings);
        saved = settings;
    };
    window->onDismiss = [&dismissals] { ++dismissals; };
    window->showWindow();
    waitUntilExposed(window.get());
    expect(window->windowTitle() == QStringLiteral("Lumaquill · 设置"), check,
           QStringLiteral("the window is titled ") + window->windowTitle());

    QPushButton* save = findButton(window.get(), QStringLiteral("保存"));
    expect(save != nullptr, check, QStringLiteral("there is no button 保存"));
    // click() runs the button's handlers synchronously; the event processing after it lets the
    // window's closing settle.
    save->click();
    QCoreApplication::processEvents();
    expect(saved.has_value(), check, QStringLiteral("保存 did not hand the settings over"));
    expect(QFile::exists(settingsStore.file()), check,
           QStringLiteral("no settings file at ") + settingsStore.file());
    const Settings reloaded = settingsStore.load();
    // The reloaded settings must equal what was handed over, keep the temporary shots folder, and
    // have hasCompletedSetup set by saving.
    expect(reloaded == *saved && reloaded.saveDirectory == shots && reloaded.hasCompletedSetup,
           check, QStringLiteral("the settings file does not hold what was saved"));
    // Exactly one dismissal: saving must close the window once.
    expect(dismissals == 1 && !window->isVisible(), check,
           QStringLiteral("the window stayed open after saving"));
    passed(QStringLiteral("the settings window saves into a temporary folder and closes"));
}

void checkDemoPicture(const Report& passed)
{
    const QSizeF size(800, 600);
    const QImage picture = DemoPicture::draw(size, 1);
    // The drawing must come back at exactly 800 × 600 pixels.
    expect(!picture.isNull() && picture.size() == QSize(800, 600),
           QStringLiteral("demonstration picture"), QStringLiteral("no picture was drawn"));
    expect(isNear(picture.pixelColor(5, 5), QColor(240, 237, 250)),
           QStringLiteral("demonstration picture"),
           QStringLiteral("the background is not lavender"));
    // Right of the headline, above the logo: plain card.
    expect(isNear(picture.pixelColor(620, 180), QColor(Qt::white)),
           QStringLiteral("demonstration picture"), QStringLiteral("the card is not white"));
    passed(QStringLiteral("the demonstration picture draws its card"));
}

// The engine is a module of its own next to the program: an installation that lost it would
// otherwise only show when a user asks for text.
void checkTextEngine(const Report& passed)
{
    // Empty when the engine loads; otherwise its text becomes the failure's reason.
    const std::optional<QString> problem = TextRecognizer::engineProblem();
    expect(!problem, QStringLiteral("text recognition"), problem.value_or(QString()));
    passed(QStringLiteral("the text recognition engine loads"));
}

} // namespace

void runSelfCheck(const PlatformCapabilities& platform,
                  const std::function<void(const QString& check)>& passed)
{
    // Lives only for the run; the watchdog timer it owns dies with it.
    QObject context;
    watchForDialogs(&context);
    // Run in this order; an exception from any check skips all later ones.
    checkCaptureWindow(platform, passed);
    checkPin(passed);
    checkSettingsWindow(passed);
    checkDemoPicture(passed);
    checkTextEngine(passed);
}

} // namespace lumaquill
