/*
 * Drives SettingsWindowController as a user would. Each test opens a fresh window, presses real
 * keys into ShortcutRecorder fields and clicks children found by object name. It then reads back
 * the recorders, the summary and status labels and the Settings handed to onSave. The fixture's
 * onSave records every value and throws an AppError when a test has set refusal, standing for an
 * owner that refuses the save; onDismiss counts closes. The tests cover copy following capture,
 * key refusal while recording, checks on the save folder, window sizing, the folder chooser and
 * the permissions button.
 */
#include "app/SettingsWindowController.h"

#include "app/ShortcutRecorder.h"
#include "core/AppError.h"
#include "core/SettingsStore.h"
#include "core/ShotStore.h"
#include "tests/app/RealKeys.h"
#include "tests/support/SmallDisk.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumaquill;
using namespace lumaquill::testing;

namespace {

// Texts the window shows verbatim: recordingTitle is a recorder's text while it waits for a key.
const QString recordingTitle = QStringLiteral("按下快捷键…");
// The status line shown when no hot-key failures are passed in.
const QString hint = QStringLiteral("点击按键框后按下新快捷键。输入标注文字时，快捷键暂停。");
// The tail of the summary after the save key, shared by every expected summary.
const QString summaryEnding =
    QStringLiteral(" 保存；Esc 取消。\nF 键默认控制亮度、音量时，配合 Fn 使用。");

// The seven actions whose rows stay hidden until the disclosure is expanded.
const std::vector<ShortcutAction> extraActions{
    ShortcutAction::quickCapture, ShortcutAction::togglePins, ShortcutAction::copy,
    ShortcutAction::cancel,       ShortcutAction::undo,       ShortcutAction::redo,
    ShortcutAction::resetZoom};

bool isRed(const QColor& color)
{
    // A loose check for red text, so the tests do not depend on the window's exact shade; e.g.
    // (200, 40, 40) passes and (30, 30, 30) fails.
    return color.red() > 180 && color.green() < 110 && color.blue() < 110;
}

// Receives what QDesktopServices would hand to the desktop, for a scheme of the test's own.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by name for the test's scheme, so each URL the window opens
    // lands in opened instead of reaching the desktop.
    void open(const QUrl& url) { opened.push_back(url); }
};

QPushButton* chooserButton(QFileDialog* chooser, QDialogButtonBox::StandardButton which)
{
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    // Null when the chooser has no QDialogButtonBox child or that box lacks the button.
    return buttons ? buttons->button(which) : nullptr;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        // The Shots folder is not created here; the successful-save test shows that the save's
        // writability check makes it.
        shots = scratch.path() + QStringLiteral("/Shots");
    }

    void open(const QStringList& hotkeyStatus = {})
    {
        // Each call builds a new window and replaces any earlier one; hotkeyStatus is the list of
        // registration failures shown in the status line.
        window = std::make_unique<SettingsWindowController>(Settings(shots), hotkeyStatus);
        window->onSave = [this](const Settings& settings) {
            saved.push_back(settings);
            // The settings are recorded before the throw, so a refused save still appears in
            // saved.
            if (refusal)
                throw AppError(*refusal);
        };
        window->onDismiss = [this] { ++dismissed; };
        window->showWindow();
        // Waits until the window is active so that later key presses reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    ShortcutRecorder* recorder(ShortcutAction action) const { return window->recorder(action); }

    template <typename Widget> Widget* child(const char* name) const
    {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; the test still fails, and the caller gets null.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QLineEdit* folder() const { return child<QLineEdit>("folder"); }
    QLabel* status() const { return child<QLabel>("status"); }
    QLabel* summary() const { return child<QLabel>("summary"); }
    QPushButton* disclosure() const { return child<QPushButton>("toggleExtraKeys"); }

    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    void record(ShortcutAction action, const RealKey& key)
    {
        // Clicking starts recording, and the key is then delivered through the window, so routing
        // from the window to the recording field is under test too.
        click(recorder(action));
        ASSERT_TRUE(recorder(action)->isRecording());
        pressKey(window.get(), key);
    }

    void expand()
    {
        // Clicks only when collapsed, because a second click would collapse the rows again.
        if (!disclosure()->isChecked())
            click(disclosure());
        ASSERT_TRUE(child<QWidget>("extraKeys")->isVisible());
    }

    QTemporaryDir scratch;
    QString shots;
    std::unique_ptr<SettingsWindowController> window;
    std::vector<Settings> saved;
    std::optional<QString> refusal;
    int dismissed = 0;
};

// The suite is named like the test program, so `ctest -R app.settings` finds it.
using settingsWindow = SettingsWindowTest;

TEST_F(settingsWindow, OpensCollapsedWithTheGivenSettingsAndTheHint)
{
    open();

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumaquill · 设置"));
    // The width is fixed at 560, and the matching minimum and maximum sizes keep it from being
    // resized.
    EXPECT_EQ(window->width(), 560);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window is not resizable";
    EXPECT_EQ(folder()->text(), shots);
    EXPECT_EQ(folder()->accessibleName(), QStringLiteral("截图保存文件夹"));
    EXPECT_EQ(summary()->text(), QStringLiteral("框选后按 F1 复制，F3 贴图，S") + summaryEnding);
    EXPECT_EQ(status()->text(), hint);
    EXPECT_FALSE(isRed(status()->palette().color(QPalette::WindowText)));
    EXPECT_FALSE(child<QWidget>("extraKeys")->isVisible());
    EXPECT_EQ(disclosure()->text(), QStringLiteral("更多快捷键 ▸"));
    EXPECT_EQ(disclosure()->accessibleName(), QStringLiteral("展开或收起更多快捷键"));
    EXPECT_FALSE(child<QPushButton>("openPermissions")->isVisible());
    for (const ShortcutAction action : allShortcutActions) {
        SCOPED_TRACE(rawValue(action).toStdString());
        ASSERT_NE(recorder(action), nullptr);
        EXPECT_EQ(recorder(action)->accessibleName(), title(action) + QStringLiteral("快捷键"));
        // Before any recording, each recorder shows the label of Settings' default shortcut for
        // its action.
        EXPECT_EQ(recorder(action)->text(), Settings(shots).shortcut(action).label());
    }
    for (const ShortcutAction action : {ShortcutAction::capture, ShortcutAction::pin}) {
        EXPECT_TRUE(recorder(action)->isVisible());
        // Rows are 504 wide: 560 minus a 28-pixel margin on each side.
        EXPECT_EQ(recorder(action)->parentWidget()->width(), 504) << "rows span 560 - 2 × 28";
    }
    EXPECT_FALSE(recorder(ShortcutAction::capture)->isRecording())
        << "opening the window must not start recording";
}

TEST_F(settingsWindow, HotKeyFailuresAppearInRed)
{
    open({QStringLiteral("开始截图（全局） F1：被占用（10）"),
          QStringLiteral("贴图（全局） F3：被占用（10）")});

    EXPECT_EQ(status()->text(),
              QStringLiteral("快捷键注册失败：\n开始截图（全局） F1：被占用（10）\n"
                             "贴图（全局） F3：被占用（10）"));
    EXPECT_TRUE(isRed(status()->palette().color(QPalette::WindowText)));
}

TEST_F(settingsWindow, CopyFollowsCaptureUntilCopyHasItsOwnKey)
{
    open();

    record(ShortcutAction::capture, {Qt::Key_A, x11::a, Qt::AltModifier, QStringLiteral("a")});

    EXPECT_EQ(recorder(ShortcutAction::capture)->text(), QStringLiteral("Alt+A"));
    // Shortcut(0, Shortcut::option) is how Alt+A is stored, as the saved capture key in the
    // successful-save test shows; copy takes the same value while it has no key of its own.
    EXPECT_EQ(recorder(ShortcutAction::copy)->shortcut(), Shortcut(0, Shortcut::option));
    EXPECT_EQ(recorder(ShortcutAction::copy)->text(), QStringLiteral("Alt+A"));
    EXPECT_TRUE(summary()->text().startsWith(QStringLiteral("框选后按 Alt+A 复制，")));

    expand();
    // Once copy has its own key, later changes to capture leave it alone, as the Ctrl+F1 step
    // below checks.
    record(ShortcutAction::copy, {Qt::Key_F2, x11::f2});
    EXPECT_TRUE(summary()->text().startsWith(QStringLiteral("框选后按 F2 复制，")));

    record(ShortcutAction::capture, {Qt::Key_F1, x11::f1, Qt::ControlModifier});

    EXPECT_EQ(recorder(ShortcutAction::capture)->text(), QStringLiteral("Ctrl+F1"));
    EXPECT_EQ(recorder(ShortcutAction::copy)->text(), QStringLiteral("F2"));
    EXPECT_TRUE(summary()->text().startsWith(QStringLiteral("框选后按 F2 复制，")));
}

TEST_F(settingsWindow, SummaryFollowsThePinAndSaveRecorders)
{
    open();

    record(ShortcutAction::pin, {Qt::Key_F3, x11::f3, Qt::ShiftModifier});
    record(ShortcutAction::save, {Qt::Key_S, x11::s, Qt::ControlModifier});

    EXPECT_EQ(summary()->text(),
              QStringLiteral("框选后按 F1 复制，Shift+F3 贴图，Ctrl+S") + summaryEnding);
}

TEST_F(settingsWindow, ReturnWhileRecordingBindsReturnInsteadOfSaving)
{
    open();

    record(ShortcutAction::save,
           {Qt::Key_Return, x11::returnKey, Qt::NoModifier, QStringLiteral("\r")});

    // Return is bound and shown as ↩ rather than triggering the window's save.
    EXPECT_EQ(recorder(ShortcutAction::save)->text(), QStringLiteral("↩"));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dismissed, 0);
}

TEST_F(settingsWindow, ReturnWhileNothingRecordsSaves)
{
    open();
    // With focus on the folder field rather than a recorder, Return acts as the window's save.
    folder()->setFocus();

    pressKey(window.get(), {Qt::Key_Return, x11::returnKey, Qt::NoModifier, QStringLiteral("\r")});

    EXPECT_EQ(saved.size(), 1u);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(settingsWindow, TabMovesToTheNextRecorderWithoutRecording)
{
    open();
    click(recorder(ShortcutAction::capture));

    pressKey(window.get(), {Qt::Key_Tab, x11::tab});

    EXPECT_EQ(recorder(ShortcutAction::capture)->text(), QStringLiteral("F1"));
    // Tab leaves capture and copy unchanged and moves recording on to pin; copy's row is hidden
    // while collapsed, and Qt's focus chain skips hidden widgets.
    EXPECT_EQ(recorder(ShortcutAction::copy)->shortcut(), Shortcut(122, 0));
    EXPECT_TRUE(recorder(ShortcutAction::pin)->isRecording());
    EXPECT_EQ(recorder(ShortcutAction::pin)->text(), recordingTitle);
}

TEST_F(settingsWindow, RecordingRefusesUnusableKeysAndKeepsWaiting)
{
    open();
    // The spy counts keyRefused from pin's recorder across both unusable presses.
    QSignalSpy refused(recorder(ShortcutAction::pin), &ShortcutRecorder::keyRefused);

    record(ShortcutAction::pin, {Qt::Key_unknown, x11::unknownKey});
    pressKey(window.get(), {Qt::Key_Shift, x11::leftShift, Qt::ShiftModifier});

    // One refusal after the two presses, and recording goes on, so the next usable key, Ctrl+Q, is
    // still taken.
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(recorder(ShortcutAction::pin)->isRecording());
    EXPECT_EQ(summary()->text(), QStringLiteral("框选后按 F1 复制，F3 贴图，S") + summaryEnding);

    pressKey(window.get(), {Qt::Key_Q, x11::q, Qt::ControlModifier});

    EXPECT_EQ(recorder(ShortcutAction::pin)->text(), QStringLiteral("Ctrl+Q"));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(settingsWindow, DuplicateKeyInASceneIsShownInRedAndKeepsTheWindowOpen)
{
    open();
    // F1 for save repeats capture's default F1, which the save button rejects as a duplicate
    // within one scene.
    record(ShortcutAction::save, {Qt::Key_F1, x11::f1});

    click(child<QPushButton>("saveSettings"));

    EXPECT_EQ(status()->text(), QStringLiteral("同一场景的快捷键不能重复。"));
    EXPECT_TRUE(isRed(status()->palette().color(QPalette::WindowText)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(dismissed, 0);
}

TEST_F(settingsWindow, FolderIsSavedWithoutSurroundingWhiteSpace)
{
    open();
    // Leading spaces and a tab, and a trailing space, must be trimmed before onSave sees the
    // folder.
    folder()->setText(QStringLiteral("  \t") + shots + QStringLiteral(" "));

    click(child<QPushButton>("saveSettings"));

    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].saveDirectory, shots);
}

TEST_F(settingsWindow, RelativeFolderIsRefusedWithItsMessage)
{
    open();
    // Only spaces: after trimming, nothing is left, which is refused as not a full path.
    folder()->setText(QStringLiteral("   "));

    click(child<QPushButton>("saveSettings"));

    EXPECT_EQ(status()->text(), QStringLiteral("请选择完整的截图保存路径。"));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(settingsWindow, UnwritableFolderShowsTheFileSystemError)
{
    // A folder below a regular file cannot exist, even for root.
    const QString blocker = scratch.path() + QStringLiteral("/file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString unwritable = blocker + QStringLiteral("/sub");
    QString expected;
    // The expected text comes from ShotStore's own check through describe, so the test follows
    // whatever message this file system gives.
    try {
        ShotStore::validateWritable(unwritable);
    } catch (const std::exception& error) {
        expected = describe(error);
    }
    ASSERT_FALSE(expected.isEmpty()) << "the file system accepted a folder below a file";
    open();
    folder()->setText(unwritable);

    click(child<QPushButton>("saveSettings"));

    EXPECT_EQ(status()->text(), expected);
    EXPECT_TRUE(isRed(status()->palette().color(QPalette::WindowText)));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(settingsWindow, LongErrorGrowsTheWindowSoNoLineIsCutOff)
{
    open();
    const int heightBefore = window->height();
    // 160 x's and 60 repeated characters make a message long enough to wrap over several lines at
    // the fixed width.
    refusal = QStringLiteral("无法写入 /") + QString(160, QLatin1Char('x')) +
              QStringLiteral("：权限不足。") + QString(60, QChar(0x6587));

    click(child<QPushButton>("saveSettings"));

    EXPECT_EQ(status()->text(), *refusal);
    EXPECT_GT(window->height(), heightBefore);
    // The label is at least as tall as its wrapped text needs, and its right edge stays inside the
    // 28-pixel right margin.
    EXPECT_GE(status()->height(), status()->heightForWidth(status()->width()));
    EXPECT_LE(status()->geometry().right(), window->width() - 28);
}

TEST_F(settingsWindow, RefusalFromTheOwnerIsShownAndKeepsTheWindowOpen)
{
    open();
    refusal = QStringLiteral("全局快捷键注册失败。");

    click(child<QPushButton>("saveSettings"));

    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(status()->text(), *refusal);
    EXPECT_TRUE(isRed(status()->palette().color(QPalette::WindowText)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dismissed, 0);
}

// The settings folder is on a full disk: the save fails with the system's reason in red, the
// window stays open, and the previous file is kept byte for byte.
TEST_F(settingsWindow, AFullSettingsFolderShowsWhyInRedAndKeepsThePreviousFile)
{
    // SmallDisk provides a small file system to fill; where one cannot be made, the test is
    // skipped with the reason.
    const fixtures::SmallDisk disk;
    if (!disk.refusal().empty())
        GTEST_SKIP() << disk.refusal();
    const SettingsStore store(disk.path() + QStringLiteral("/profile"));
    Settings previous(shots);
    previous.hasCompletedSetup = true;
    // A first save while space remains; its exact bytes are kept for the comparison at the end.
    store.save(previous);
    QFile file(store.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray previousBytes = file.readAll();
    file.close();
    ASSERT_TRUE(disk.fill());
    open();
    // onSave is replaced so that the real store writes, and its failure is the exception the
    // window shows.
    window->onSave = [&store](const Settings& settings) { store.save(settings); };
    record(ShortcutAction::capture, {Qt::Key_A, x11::a, Qt::AltModifier, QStringLiteral("a")});

    click(child<QPushButton>("saveSettings"));

    EXPECT_TRUE(status()->text().startsWith(QStringLiteral("无法写入文件 ") + store.file()))
        << status()->text().toStdString();
    EXPECT_TRUE(status()->text().contains(QStringLiteral("No space left on device")))
        << status()->text().toStdString();
    EXPECT_TRUE(isRed(status()->palette().color(QPalette::WindowText)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dismissed, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failed write left the earlier file unchanged byte for byte and still loadable.
    EXPECT_EQ(file.readAll(), previousBytes);
    EXPECT_EQ(store.load(), previous);
}

TEST_F(settingsWindow, SuccessfulSaveHandsOverTheTenKeysAndCloses)
{
    open();
    record(ShortcutAction::capture, {Qt::Key_A, x11::a, Qt::AltModifier, QStringLiteral("a")});

    click(child<QPushButton>("saveSettings"));

    ASSERT_EQ(saved.size(), 1u);
    const Settings& settings = saved[0];
    EXPECT_TRUE(settings.hasCompletedSetup);
    EXPECT_EQ(settings.saveDirectory, shots);
    // All ten actions, including the seven hidden rows, are handed over even though only capture
    // changed.
    ASSERT_EQ(settings.shortcuts.size(), 10u);
    for (const ShortcutAction action : allShortcutActions)
        EXPECT_EQ(settings.shortcuts.count(rawValue(action)), 1u) << rawValue(action).toStdString();
    EXPECT_EQ(settings.shortcut(ShortcutAction::capture), Shortcut(0, Shortcut::option));
    // Copy was never recorded, so it follows capture's new key.
    EXPECT_EQ(settings.shortcut(ShortcutAction::copy), Shortcut(0, Shortcut::option));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(QDir(shots).exists()) << "the writability test creates the folder";
}

TEST_F(settingsWindow, OwnerMayDropTheWindowWhileTakingTheSettings)
{
    open();
    window->onSave = [this](const Settings& settings) {
        saved.push_back(settings);
        window.reset();
    };

    // QPointer becomes null when the window is destroyed, which lets the test check the deletion
    // without touching the freed object.
    QPointer<SettingsWindowController> watched(window.get());
    // Calls the save directly, so the owner destroys the window from inside saveSettings.
    watched->saveSettings();

    EXPECT_EQ(saved.size(), 1u);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(settingsWindow, ClosingWithoutSavingDiscardsAndDismisses)
{
    open();
    record(ShortcutAction::pin, {Qt::Key_F2, x11::f2});

    // Closing discards the recorded F2 and still reports one dismissal.
    window->close();

    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(settingsWindow, RestoringDefaultKeysKeepsTheFolder)
{
    open();
    record(ShortcutAction::capture, {Qt::Key_A, x11::a, Qt::AltModifier, QStringLiteral("a")});
    record(ShortcutAction::save, {Qt::Key_F2, x11::f2});
    expand();
    record(ShortcutAction::undo, {Qt::Key_K, x11::k, Qt::ControlModifier});
    record(ShortcutAction::copy, {Qt::Key_F3, x11::f3, Qt::ShiftModifier});
    // The folder is changed before the reset so the test can see that the reset keeps it.
    folder()->setText(QStringLiteral("/somewhere/else"));

    click(child<QPushButton>("resetShortcuts"));

    const Settings defaults(shots);
    for (const ShortcutAction action : allShortcutActions) {
        SCOPED_TRACE(rawValue(action).toStdString());
        EXPECT_EQ(recorder(action)->shortcut(), defaults.shortcut(action));
        EXPECT_EQ(recorder(action)->text(), defaults.shortcut(action).label());
    }
    EXPECT_EQ(summary()->text(), QStringLiteral("框选后按 F1 复制，F3 贴图，S") + summaryEnding);
    EXPECT_EQ(folder()->text(), QStringLiteral("/somewhere/else"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(saved.empty());
}

TEST_F(settingsWindow, DisclosureShowsTheSevenOtherRowsAndResizesTheWindow)
{
    open();
    const int collapsedHeight = window->height();

    click(disclosure());

    EXPECT_EQ(disclosure()->text(), QStringLiteral("收起更多快捷键 ▾"));
    for (const ShortcutAction action : extraActions)
        EXPECT_TRUE(recorder(action)->isVisible()) << rawValue(action).toStdString();
    // Seven rows, each taller than 20 pixels, must add to the height, and the size stays fixed
    // after the resize.
    EXPECT_GT(window->height(), collapsedHeight + 7 * 20);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    // The resized window is re-centred on the screen's available area to within 2 pixels.
    EXPECT_LE((window->frameGeometry().center() - screenCentre).manhattanLength(), 2);

    click(disclosure());

    EXPECT_EQ(disclosure()->text(), QStringLiteral("更多快捷键 ▸"));
    EXPECT_FALSE(recorder(ShortcutAction::undo)->isVisible());
    // Collapsing returns exactly to the first height.
    EXPECT_EQ(window->height(), collapsedHeight);
}

TEST_F(settingsWindow, ChooserStartsAtTheFieldAndFillsItWithTheChosenFolder)
{
    const QString start = scratch.path();
    const QString chosen = start + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    open();
    folder()->setText(start);

    click(child<QPushButton>("chooseFolder"));
    auto* chooser = window->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    // Window-modal, so it blocks only the settings window.
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("选择保存文件夹"));
    // canonicalPath lets the comparison hold even when the temporary path contains symlinks.
    EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(start).canonicalPath());

    chooser->setDirectory(chosen);
    // In Qt's own dialog, the accept button for a directory is the Open standard button.
    click(chooserButton(chooser, QDialogButtonBox::Open));

    EXPECT_EQ(QDir(folder()->text()).canonicalPath(), QDir(chosen).canonicalPath());
    // Choosing only fills the field; nothing is saved.
    EXPECT_TRUE(saved.empty());
}

TEST_F(settingsWindow, CancellingTheChooserChangesNothing)
{
    open();
    folder()->setText(scratch.path());

    click(child<QPushButton>("chooseFolder"));
    auto* chooser = window->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    click(chooserButton(chooser, QDialogButtonBox::Cancel));

    EXPECT_EQ(folder()->text(), scratch.path());
}

TEST_F(settingsWindow, PermissionsButtonAppearsOnlyWithAPageAndOpensIt)
{
    UrlCatcher catcher;
    // Routes the test's own scheme to catcher, so the button launches no real program; the handler
    // is unset at the end.
    QDesktopServices::setUrlHandler(QStringLiteral("lumaquill-test"), &catcher, "open");
    open();
    auto* button = child<QPushButton>("openPermissions");
    const QUrl page(QStringLiteral("lumaquill-test:privacy/screen-recording"));

    // A page shows the button, and nullopt hides it again below.
    window->setPermissionsPage(page);
    ASSERT_TRUE(button->isVisible());
    click(button);

    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], page);
    // Opening the page leaves the settings window open.
    EXPECT_TRUE(window->isVisible());

    window->setPermissionsPage(std::nullopt);
    EXPECT_FALSE(button->isVisible());
    QDesktopServices::unsetUrlHandler(QStringLiteral("lumaquill-test"));
}

} // namespace

#include "settings_window_test.moc"
