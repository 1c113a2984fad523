// The shell's alert: while it waits for an answer, every trigger (a global hot key, a command
// handed over by a later launch, the tray menu) starts nothing and brings the alert forward;
// the alert and the settings window come above the pins.

#include "shell_fixture.h"

#include "core/AppError.h"

#include <QAction>
#include <QMenu>
#include <QWindow>

#include <functional>
#include <ostream>
#include <string>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

PointImage solidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return PointImage{image, QSizeF(size)};
}

// What the shell looked like right after a trigger, with the alert still open.
struct Aftermath {
    bool alertWasOpen = false;
    bool alertStillOpen = false;
    bool captureStarted = false;
    std::size_t pins = 0;
    bool pinsHidden = false;
    bool settingsOpen = false;
    bool alertHasKeyboard = false;
};

class AlertOpen : public ShellTest {
protected:
    // A launched shell with one pin and a picture on the clipboard, so that every trigger
    // would visibly do something.
    AppDelegate& launchWithAPin()
    {
        writeCompletedSettings();
        AppDelegate& delegate = launch();
        delegate.createPin(solidImage(QSize(50, 40), Qt::blue));
        QImage onClipboard(QSize(70, 50), QImage::Format_RGB32);
        onClipboard.fill(Qt::green);
        QGuiApplication::clipboard()->setImage(onClipboard);
        return delegate;
    }

    // Runs trigger while the shell's alert is open, waits as long as a trigger may take to
    // land (the tray's capture waits for its menu to leave the screen), then dismisses the
    // alert.
    static Aftermath duringAnAlert(AppDelegate& delegate, const std::function<void()>& trigger)
    {
        Aftermath seen;
        QTimer::singleShot(0, [&] {
            QWidget* alert = QApplication::activeModalWidget();
            seen.alertWasOpen = alert != nullptr;
            // The user looked elsewhere meanwhile: a pin has the keyboard.
            if (!delegate.pinBoard().windows().empty())
                delegate.pinBoard().windows().front()->activateWindow();
            trigger();
            QTest::qWait(400);
            seen.alertStillOpen = QApplication::activeModalWidget() == alert;
            seen.captureStarted =
                delegate.captureSession().isBusy() || !delegate.captureSession().windows().empty();
            seen.pins = delegate.pinBoard().windows().size();
            seen.pinsHidden = delegate.pinBoard().hidden();
            seen.settingsOpen = delegate.settingsSession().openWindow() != nullptr;
            seen.alertHasKeyboard =
                alert != nullptr &&
                QTest::qWaitFor(
                    [alert] { return QGuiApplication::focusWindow() == alert->windowHandle(); },
                    5000);
            if (alert)
                alert->close();
        });
        delegate.showError(AppError(QStringLiteral("保存目录不可用。")));
        settle();
        return seen;
    }
};

void expectNothingStarted(const Aftermath& seen)
{
    EXPECT_TRUE(seen.alertWasOpen);
    EXPECT_TRUE(seen.alertStillOpen);
    EXPECT_FALSE(seen.captureStarted);
    EXPECT_EQ(seen.pins, 1u);
    EXPECT_FALSE(seen.pinsHidden);
    EXPECT_FALSE(seen.settingsOpen);
    EXPECT_TRUE(seen.alertHasKeyboard);
}

struct CommandCase {
    std::string name;
    Command command;
};

Command commandOf(Command::Kind kind)
{
    Command command;
    command.kind = kind;
    return command;
}

void PrintTo(const CommandCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CommandDuringAnAlert : public AlertOpen, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandDuringAnAlert, StartsNothingAndBringsTheAlertForward)
{
    AppDelegate& delegate = launchWithAPin();
    expectNothingStarted(duringAnAlert(delegate, [&] { delegate.perform(GetParam().command); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryHandedOverCommand, CommandDuringAnAlert,
    ::testing::Values(CommandCase{"capture", commandOf(Command::Kind::capture)},
                      CommandCase{"quickCapture", commandOf(Command::Kind::quickCapture)},
                      CommandCase{"pinTheImageAtHand", commandOf(Command::Kind::pin)},
                      CommandCase{"togglePins", commandOf(Command::Kind::togglePins)},
                      CommandCase{"settings", commandOf(Command::Kind::settings)},
                      CommandCase{"reopen", commandOf(Command::Kind::reopen)},
                      CommandCase{"pinRecent", commandOf(Command::Kind::pinRecent)}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(AlertOpen, ADelayedCaptureDueWhileAnAlertWaitsStartsNothing)
{
    AppDelegate& delegate = launchWithAPin();
    Command delayed = commandOf(Command::Kind::capture);
    delayed.delayMilliseconds = 1000;
    delegate.perform(delayed);
    Aftermath seen;
    QTimer::singleShot(0, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        QTest::qWait(1400);
        seen.captureStarted =
            delegate.captureSession().isBusy() || !delegate.captureSession().windows().empty();
        if (alert)
            alert->close();
    });
    delegate.showError(AppError(QStringLiteral("保存目录不可用。")));
    EXPECT_FALSE(seen.captureStarted);
}

TEST_F(AlertOpen, AGlobalHotKeyBringsTheAlertForward)
{
    AppDelegate& delegate = launchWithAPin();
    auto& manager = const_cast<HotKeyManager&>(delegate.hotKeyManager());
    ASSERT_TRUE(manager.onAction);
    expectNothingStarted(
        duringAnAlert(delegate, [&] { manager.onAction(ShortcutAction::capture); }));
}

struct MenuCase {
    std::string name;
    QString item;
};

void PrintTo(const MenuCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// A tray exported over D-Bus still offers its menu while the alert is open.
class TrayDuringAnAlert : public AlertOpen, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayDuringAnAlert, StartsNothingAndBringsTheAlertForward)
{
    AppDelegate& delegate = launchWithAPin();
    QMenu* menu = delegate.statusMenu().menu();
    emit menu->aboutToShow();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(GetParam().item))
            chosen = action;
    ASSERT_NE(chosen, nullptr) << GetParam().name;
    expectNothingStarted(duringAnAlert(delegate, [chosen] { chosen->trigger(); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryMenuCommand, TrayDuringAnAlert,
    ::testing::Values(MenuCase{"capture", QStringLiteral("截图")},
                      MenuCase{"pinTheImageAtHand", QStringLiteral("贴图")},
                      MenuCase{"togglePins", QStringLiteral("隐藏 / 显示贴图")},
                      MenuCase{"settings", QStringLiteral("设置…")}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

TEST_F(AlertOpen, AfterTheAlertTheSameCommandWorks)
{
    AppDelegate& delegate = launchWithAPin();
    duringAnAlert(delegate, [&] { delegate.perform(commandOf(Command::Kind::togglePins)); });
    delegate.perform(commandOf(Command::Kind::togglePins));
    EXPECT_TRUE(delegate.pinBoard().hidden());
}

// Pins stay above other windows; what must be answered or edited over them comes above too.
TEST_F(AlertOpen, TheAlertAndTheSettingsWindowStayAboveOtherWindowsAsThePinsDo)
{
    AppDelegate& delegate = launchWithAPin();
    ASSERT_TRUE(delegate.pinBoard().windows().front()->windowFlags() & Qt::WindowStaysOnTopHint);
    Qt::WindowFlags alertFlags;
    QTimer::singleShot(0, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        if (!alert)
            return;
        alertFlags = alert->windowFlags();
        alert->close();
    });
    delegate.showError(AppError(QStringLiteral("保存目录不可用。")));
    EXPECT_TRUE(alertFlags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(alertFlags & Qt::Dialog);

    delegate.perform(commandOf(Command::Kind::settings));
    ASSERT_NE(delegate.settingsSession().openWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsSession().openWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
}

} // namespace
