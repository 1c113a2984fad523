// The hint before a selection: its lines name the keys the user's bindings really give.

#include "core/CaptureHint.h"
#include "core/KeyCode.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaquill;

namespace {

// Raw key codes handed to Shortcut; the expected lines show them as D, P, Q and F2.
constexpr std::uint32_t keyD = 2;
constexpr std::uint32_t keyP = 35;
constexpr std::uint32_t keyQ = 12;
constexpr std::uint32_t keyF2 = 120;

// Fresh Settings for one case, with its default bindings changed only by the optional callback.
Settings bound(const std::function<void(Settings&)>& change = {})
{
    Settings settings(QStringLiteral("/tmp/shots"));
    if (change)
        change(settings);
    return settings;
}

// Replaces the action's binding; shortcuts is indexed by the action's raw value.
void bind(Settings& settings, ShortcutAction action, Shortcut key)
{
    settings.shortcuts[rawValue(action)] = key;
}

struct HintCase {
    const char* name;
    Settings settings;
    // Expected hint lines, as UTF-8 text.
    std::vector<const char*> lines;
};

// Turns the expected UTF-8 lines into QStrings, so they can be compared with what captureHintLines
// returns.
std::vector<QString> fromUtf8(const std::vector<const char*>& lines)
{
    std::vector<QString> result;
    for (const char* line : lines)
        result.push_back(QString::fromUtf8(line));
    return result;
}

} // namespace

TEST(CaptureHint, NamesTheMainKeysOfEachGroupAsTheBindingsHaveThem)
{
    // Each case changes some bindings and expects the lines to follow. A key bound to save, pin or
    // copy appears in that action's group, and a key taken over by another action drops out of the
    // group it left. An entry whose key is taken disappears, so the undo bound to O removes the
    // last line entirely.
    const HintCase cases[] = {
        {"the default keys",
         bound(),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口 · Ctrl+A 全屏",
          "F1 / Ctrl+C 复制 · S 保存 · F3 贴图", "O 识别文字"}},
        {"save, pin and copy bound elsewhere; the capture key still copies",
         bound([](Settings& s) {
             bind(s, ShortcutAction::save, Shortcut(keyD, Shortcut::command));
             bind(s, ShortcutAction::pin, Shortcut(keyP, 0));
             bind(s, ShortcutAction::copy, Shortcut(keyF2, 0));
         }),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口 · Ctrl+A 全屏",
          "F2 / Ctrl+C / F1 复制 · Ctrl+D 保存 · P 贴图", "O 识别文字"}},
        {"save takes Ctrl+C, which then no longer copies",
         bound([](Settings& s) {
             // Ctrl+C now saves, so the copy group keeps only F1.
             bind(s, ShortcutAction::save, Shortcut(KeyCode::c, Shortcut::command));
         }),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口 · Ctrl+A 全屏",
          "F1 复制 · Ctrl+C 保存 · F3 贴图", "O 识别文字"}},
        {"pin takes Ctrl+A and undo takes O",
         bound([](Settings& s) {
             bind(s, ShortcutAction::pin, Shortcut(KeyCode::a, Shortcut::command));
             bind(s, ShortcutAction::undo, Shortcut(KeyCode::o, 0));
         }),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口",
          "F1 / Ctrl+C 复制 · S 保存 · Ctrl+A 贴图"}},
        {"cancel bound to another key, which the last line names",
         bound([](Settings& s) { bind(s, ShortcutAction::cancel, Shortcut(keyQ, 0)); }),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口 · Ctrl+A 全屏",
          "F1 / Ctrl+C 复制 · S 保存 · F3 贴图", "O 识别文字 · Q 取消"}},
        {"cancel shadows save: the key cancels, so save is not offered",
         bound([](Settings& s) { bind(s, ShortcutAction::cancel, Shortcut(KeyCode::s, 0)); }),
         {"拖动鼠标框选截图区域 · Esc 取消", "单击选取窗口 · Ctrl+A 全屏",
          "F1 / Ctrl+C 复制 · F3 贴图", "O 识别文字 · S 取消"}},
    };
    for (const HintCase& hint : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(hint.name);
        // false asks for the lines of an ordinary capture rather than a quick one.
        EXPECT_EQ(captureHintLines(hint.settings, false), fromUtf8(hint.lines));
    }
}

TEST(CaptureHint, AQuickCaptureSaysThatReleasingCopies)
{
    // A quick capture has just two lines: the usual first line, then the one that says releasing
    // copies.
    EXPECT_EQ(captureHintLines(bound(), true),
              fromUtf8({"拖动鼠标框选截图区域 · Esc 取消", "松开鼠标即复制"}));
}

TEST(CaptureHint, TheFirstLineIsTheOneThatWasAlwaysThereWhateverTheBindings)
{
    const Settings rebound = bound([](Settings& s) {
        bind(s, ShortcutAction::cancel, Shortcut(keyQ, 0));
        bind(s, ShortcutAction::copy, Shortcut(keyF2, 0));
    });
    // Holds for both the ordinary and the quick lines, with cancel and copy rebound.
    for (bool quick : {false, true})
        EXPECT_EQ(captureHintLines(rebound, quick).front(),
                  QString::fromUtf8("拖动鼠标框选截图区域 · Esc 取消"));
}
