/*
 * Drives two ShortcutRecorder widgets through real mouse clicks and key presses inside a live
 * window. The window also holds a text field, a default button, a Return shortcut and a Ctrl+Q
 * shortcut, so a key that escaped the recorder would show up as a click or an activation. Each
 * test first clicks a recorder to start recording, then presses keys through pressKey and checks
 * the label, the stored Shortcut, the onChange reports and the window's spies. The fixture hooks
 * onChange only on the first recorder, so the changes list counts that recorder's reports alone.
 */
#include "app/ShortcutRecorder.h"

#include "tests/app/RealKeys.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumaquill;
using namespace lumaquill::testing;

namespace {

// Starting shortcuts of the two recorders; the label tests show 122 is shown as F1, and pressing
// F1 records this same value.
const Shortcut f1(122, 0);
const Shortcut f3(99, 0);

// One onChange report: the shortcut held before recording and the one just recorded.
struct Change {
    Shortcut previous;
    Shortcut current;
};

// Two recorders in a window that also has a default button, a Return shortcut and a Ctrl+Q
// shortcut, so a key that escaped the recorder would show up as a click or an activation.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // Like the folder field of the settings window, a text field takes the first focus.
        layout->addWidget(new QLineEdit(window.get()));
        // The first recorder starts on F1 and the second on F3, so a label of F1 or F3 proves that
        // recorder's old shortcut survived.
        first = new ShortcutRecorder(f1, window.get());
        second = new ShortcutRecorder(f3, window.get());
        defaultButton = new QPushButton(QStringLiteral("保存"), window.get());
        // A default button would be clicked by an unhandled Return, which the record cases check
        // never happens.
        defaultButton->setDefault(true);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(defaultButton);
        // Both shortcuts are window-wide, so they fire for any Return or Ctrl+Q the focused widget
        // lets through.
        returnShortcut = new QShortcut(QKeySequence(Qt::Key_Return), window.get());
        quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window.get());
        // Only the first recorder reports, so every changes entry comes from the first recorder.
        first->onChange = [this](const Shortcut& previous, const Shortcut& current) {
            changes.push_back({previous, current});
        };
        window->show();
        window->activateWindow();
        // Key events from QTest reach the focus widget only once the window is active, so every
        // test stops here if activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A click is what starts recording; the assertion stops the calling test when it did not.
    void startRecording(ShortcutRecorder* recorder)
    {
        QTest::mouseClick(recorder, Qt::LeftButton);
        ASSERT_TRUE(recorder->isRecording());
    }

    std::unique_ptr<QWidget> window;
    ShortcutRecorder* first = nullptr;
    ShortcutRecorder* second = nullptr;
    QPushButton* defaultButton = nullptr;
    QShortcut* returnShortcut = nullptr;
    QShortcut* quitShortcut = nullptr;
    std::vector<Change> changes;
};

// The suites are named like the test program, so `ctest -R app.shortcut` finds them.
using shortcutRecorder = ShortcutRecorderTest;

TEST_F(shortcutRecorder, ShowsItsLabelInAFixedWidthMonospacedBox)
{
    EXPECT_EQ(first->text(), QStringLiteral("F1"));
    // Minimum and maximum both equal the width, so the box cannot grow or shrink whatever label it
    // shows.
    EXPECT_EQ(first->width(), 150);
    EXPECT_EQ(first->minimumWidth(), 150);
    EXPECT_EQ(first->maximumWidth(), 150);
    EXPECT_EQ(first->font().pixelSize(), 13);
    EXPECT_EQ(first->font().weight(), QFont::Medium);
    EXPECT_TRUE(QFontInfo(first->font()).fixedPitch());
    EXPECT_EQ(first->focusPolicy(), Qt::StrongFocus);
}

TEST_F(shortcutRecorder, ClickOnlyTakesTheFocusAndNeverPressesTheButton)
{
    QSignalSpy pressed(first, &QPushButton::pressed);
    QSignalSpy clicked(first, &QPushButton::clicked);

    // The button is checked as not down while the mouse is still held, as well as by the pressed
    // and clicked spies afterwards.
    QTest::mousePress(first, Qt::LeftButton);
    EXPECT_FALSE(first->isDown());
    QTest::mouseRelease(first, Qt::LeftButton);

    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(first->text(), QStringLiteral("按下快捷键…"));
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(changes.empty());
}

// One recorded key: the gtest name, the real key event to send, and the expected Shortcut and
// label.
struct RecordCase {
    const char* name;
    RealKey key;
    Shortcut expected;
    QString label;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RecordCase& recordCase, std::ostream* stream)
{
    *stream << recordCase.name;
}

class RecordsTheNextUsableKey : public ShortcutRecorderTest,
                                public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordsTheNextUsableKey, AndNothingElseInTheWindowSeesIt)
{
    const RecordCase& recordCase = GetParam();
    QSignalSpy defaultClicked(defaultButton, &QPushButton::clicked);
    QSignalSpy returnActivated(returnShortcut, &QShortcut::activated);
    QSignalSpy quitActivated(quitShortcut, &QShortcut::activated);
    startRecording(first);

    // Sends the whole key event to the window, not to the recorder, so it travels the same route a
    // real key press would.
    EXPECT_FALSE(pressKey(window.get(), recordCase.key));

    EXPECT_EQ(first->shortcut(), recordCase.expected);
    EXPECT_EQ(first->text(), recordCase.label);
    EXPECT_FALSE(first->isRecording());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].previous, f1);
    EXPECT_EQ(changes[0].current, recordCase.expected);
    EXPECT_EQ(defaultClicked.count(), 0);
    EXPECT_EQ(returnActivated.count(), 0);
    EXPECT_EQ(quitActivated.count(), 0);
}

// The cases show how modifiers map: Ctrl records as command, Alt as option and Super as control,
// while Caps Lock adds nothing.
INSTANTIATE_TEST_SUITE_P(
    shortcutRecorder, RecordsTheNextUsableKey,
    ::testing::Values(RecordCase{"AltA",
                                 {Qt::Key_A, x11::a, Qt::AltModifier, QStringLiteral("a")},
                                 Shortcut(0, Shortcut::option),
                                 QStringLiteral("Alt+A")},
                      RecordCase{"CtrlShiftK",
                                 {Qt::Key_K, x11::k, Qt::ControlModifier | Qt::ShiftModifier},
                                 Shortcut(40, Shortcut::command | Shortcut::shift),
                                 QStringLiteral("Ctrl+Shift+K")},
                      RecordCase{
                          "ReturnRecordsReturnInsteadOfPressingTheDefaultButton",
                          {Qt::Key_Return, x11::returnKey, Qt::NoModifier, QStringLiteral("\r")},
                          Shortcut(36, 0),
                          QStringLiteral("↩")},
                      RecordCase{"EscapeRecordsEsc",
                                 {Qt::Key_Escape, x11::escape},
                                 Shortcut(53, 0),
                                 QStringLiteral("Esc")},
                      RecordCase{"CtrlQRecordsInsteadOfQuitting",
                                 {Qt::Key_Q, x11::q, Qt::ControlModifier},
                                 Shortcut(12, Shortcut::command),
                                 QStringLiteral("Ctrl+Q")},
                      // Caps Lock turns the text upper case but is never a modifier of a shortcut.
                      RecordCase{"KWithCapsLockOn",
                                 {Qt::Key_K, x11::k, Qt::NoModifier, QStringLiteral("K")},
                                 Shortcut(40, 0),
                                 QStringLiteral("K")},
                      RecordCase{"ShiftSuperF3",
                                 {Qt::Key_F3, x11::f3, Qt::ShiftModifier | Qt::MetaModifier},
                                 Shortcut(99, Shortcut::shift | Shortcut::control),
                                 QStringLiteral("Shift+Super+F3")},
                      // The physical position counts, not the layout's letter: the "A" place typing
                      // "q" (AZERTY) is still the key code of A.
                      RecordCase{"PhysicalPositionOverLayoutLetter",
                                 {Qt::Key_Q, x11::a, Qt::ControlModifier, QStringLiteral("q")},
                                 Shortcut(0, Shortcut::command),
                                 QStringLiteral("Ctrl+A")}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(shortcutRecorder, TabMovesToTheNextRecorderWithoutRecording)
{
    // Both directions run in one test; each pass clicks the first recorder again, so the second
    // pass does not depend on where the first left the focus.
    for (const auto modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "Tab" : "Shift+Tab");
        startRecording(first);
        // Qt reports Shift+Tab as Key_Backtab, so that key value goes with the Shift modifier.
        const int key = modifiers == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab;

        pressKey(window.get(), {key, x11::tab, modifiers});

        EXPECT_TRUE(second->hasFocus());
        EXPECT_EQ(second->text(), QStringLiteral("按下快捷键…"));
        // Leaving by Tab restores the first recorder's old label and keeps F1 without reporting a
        // change.
        EXPECT_EQ(first->text(), QStringLiteral("F1"));
        EXPECT_EQ(first->shortcut(), f1);
        EXPECT_TRUE(changes.empty());
    }
}

// A key the recorder cannot use emits keyRefused once and leaves recording, label and shortcut as
// they were.
TEST_F(shortcutRecorder, UnusableKeyBeepsAndKeepsRecording)
{
    QSignalSpy refused(first, &ShortcutRecorder::keyRefused);
    startRecording(first);

    pressKey(window.get(), {Qt::Key_unknown, x11::unknownKey});

    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(first->isRecording());
    EXPECT_EQ(first->text(), QStringLiteral("按下快捷键…"));
    EXPECT_EQ(first->shortcut(), f1);
    EXPECT_TRUE(changes.empty());
}

// Shift and then Ctrl pressed alone are neither refused nor recorded; only the following K
// completes the shortcut as Ctrl+Shift+K.
TEST_F(shortcutRecorder, ModifierAloneWaitsForTheRestOfTheCombination)
{
    QSignalSpy refused(first, &ShortcutRecorder::keyRefused);
    startRecording(first);

    pressKey(window.get(), {Qt::Key_Shift, x11::leftShift, Qt::ShiftModifier});
    pressKey(window.get(), {Qt::Key_Control, x11::leftCtrl, Qt::ControlModifier});

    EXPECT_TRUE(first->isRecording());
    EXPECT_EQ(first->text(), QStringLiteral("按下快捷键…"));
    EXPECT_EQ(refused.count(), 0);
    EXPECT_TRUE(changes.empty());

    pressKey(window.get(), {Qt::Key_K, x11::k, Qt::ControlModifier | Qt::ShiftModifier});

    EXPECT_EQ(first->text(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(changes.size(), 1u);
}

// onChange fires even when the recorded key equals the old one, here F1 to F1.
TEST_F(shortcutRecorder, RecordingTheShownKeyAgainStillReportsAChange)
{
    startRecording(first);

    pressKey(window.get(), {Qt::Key_F1, x11::f1});

    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].previous, f1);
    EXPECT_EQ(changes[0].current, f1);
    EXPECT_EQ(first->text(), QStringLiteral("F1"));
}

// Clicking the second recorder moves the focus, which ends the first recording with its old label
// and starts recording in the second.
TEST_F(shortcutRecorder, ClickingElsewhereEndsRecordingWithTheOldKey)
{
    startRecording(first);

    QTest::mouseClick(second, Qt::LeftButton);

    EXPECT_EQ(first->text(), QStringLiteral("F1"));
    EXPECT_EQ(second->text(), QStringLiteral("按下快捷键…"));
    EXPECT_TRUE(changes.empty());
}

// Once F2 is recorded, as 120, recording has ended, so the next Return is no longer swallowed and
// activates the window's shortcut.
TEST_F(shortcutRecorder, KeysReachTheWindowAgainOnceRecordingEnded)
{
    QSignalSpy returnActivated(returnShortcut, &QShortcut::activated);
    startRecording(first);
    pressKey(window.get(), {Qt::Key_F2, x11::f2});

    pressKey(window.get(), {Qt::Key_Return, x11::returnKey, Qt::NoModifier, QStringLiteral("\r")});

    EXPECT_EQ(returnActivated.count(), 1);
    EXPECT_EQ(first->shortcut(), Shortcut(120, 0));
}

// setShortcut relabels at once when idle, as S for 1, but while recording the prompt stays and the
// new label appears only when recording ends; onChange is not called.
TEST_F(shortcutRecorder, SettingTheShortcutShowsItUnlessRecording)
{
    second->setShortcut(Shortcut(1, 0));
    EXPECT_EQ(second->text(), QStringLiteral("S"));

    startRecording(first);
    first->setShortcut(Shortcut(1, Shortcut::command));

    EXPECT_EQ(first->text(), QStringLiteral("按下快捷键…"));
    EXPECT_TRUE(changes.empty());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(first->text(), QStringLiteral("Ctrl+S"));
}

} // namespace
