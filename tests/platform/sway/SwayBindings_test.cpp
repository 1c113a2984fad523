/*
 * Tests the path from a sway config to a yes-or-no answer for a key press. A keycode with Shortcut
 * modifiers is turned into sway's bindcode notation, and a config text is read into the default
 * mode's bindings and keyboard layout. BoundKeys::resolve then checks a press against those
 * bindings and that layout. parseConfig feeds both the config cases and the press cases, so the
 * press cases run the whole way from text to answer. Include cases write real files into temporary
 * folders. The bound cases build oversized configs to show that what cannot be expanded is dropped
 * while the rest is still read.
 */
#include "platform/sway/SwayBindings.h"

#include "core/Shortcut.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace lumaquill;
using namespace lumaquill::SwayBindings;

namespace lumaquill::SwayBindings {

// For GoogleTest's messages.
void PrintTo(const ConfigBinding& binding, std::ostream* out)
{
    *out << (binding.byCode ? "bindcode " : "bindsym ") << binding.key.toStdString()
         << " modifiers " << binding.modifiers;
}

} // namespace lumaquill::SwayBindings

namespace {

// One row: a keycode and Shortcut modifier flags go in, and the exact bindcode text is expected
// out.
struct NotationCase {
    std::uint32_t x11Keycode;
    std::uint64_t shortcutModifiers;
    const char* notation;
};

void PrintTo(const NotationCase& entry, std::ostream* out)
{
    *out << entry.notation;
}

class SwayNotation : public ::testing::TestWithParam<NotationCase> {};

// swayModifiers turns Shortcut flags into sway modifier bits first. Per the rows, command becomes
// Control, option becomes Mod1 and control becomes Mod4. The names are written Control, Mod1,
// Shift, Mod4, then the keycode.
TEST_P(SwayNotation, NamesTheKeycodeAfterSwaysModifierNames)
{
    const NotationCase& sample = GetParam();
    EXPECT_EQ(bindcodeNotation({sample.x11Keycode, swayModifiers(sample.shortcutModifiers)}),
              QLatin1String(sample.notation));
}

INSTANTIATE_TEST_SUITE_P(Combinations, SwayNotation,
                         ::testing::Values(NotationCase{67, 0, "67"},
                                           NotationCase{67, Shortcut::command, "Control+67"},
                                           NotationCase{38, Shortcut::option, "Mod1+38"},
                                           NotationCase{38, Shortcut::shift, "Shift+38"},
                                           NotationCase{38, Shortcut::control, "Mod4+38"},
                                           NotationCase{54,
                                                        Shortcut::command | Shortcut::option |
                                                            Shortcut::shift | Shortcut::control,
                                                        "Control+Mod1+Shift+Mod4+54"}));

// Bits that no Shortcut flag produces are passed in directly, so the notation names every modifier
// bit, not only those a Shortcut can set.
TEST(SwayNotation, LockModifiersAreNamedToo)
{
    EXPECT_EQ(bindcodeNotation({10, lockBit | mod2Bit | mod3Bit | mod5Bit}),
              QStringLiteral("Lock+Mod2+Mod3+Mod5+10"));
}

// expected holds ConfigBinding values as {byCode, key, modifiers}, in the order the config gives
// them.
struct ConfigCase {
    const char* what;
    const char* config;
    std::vector<ConfigBinding> expected;
};

void PrintTo(const ConfigCase& entry, std::ostream* out)
{
    *out << entry.what;
}

class SwayConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(SwayConfig, FindsTheDefaultModesBindings)
{
    const ConfigCase& sample = GetParam();
    // The whole vector is compared, so both order and count matter. The case's description is
    // added to the failure message.
    EXPECT_EQ(parseConfig(QString::fromUtf8(sample.config)).bindings, sample.expected)
        << sample.what;
}

// In the variable case, $mod+Return must not be read as $m followed by "od", so the longer name is
// tried first. A variable set twice takes its last value. Bindings inside a mode or bar block are
// skipped, and so are a chord of two plain keys, a binding without a command and a lone modifier.
INSTANTIATE_TEST_SUITE_P(
    Texts, SwayConfig,
    ::testing::Values(
        ConfigCase{"plain bindings, modifiers in any case and spelling",
                   "bindsym Ctrl+F1 exec a\nbindcode ALT+super+38 exec b\n",
                   {{false, "F1", controlBit}, {true, "38", mod1Bit | mod4Bit}}},
        ConfigCase{"flags before the keys",
                   "bindsym --to-code --no-repeat --input-device=1:1:kbd Shift+a exec a\n",
                   {{false, "a", shiftBit}}},
        ConfigCase{"comments and blank lines", "# bindsym F1 exec a\n\n   # bindsym F2 x\n", {}},
        ConfigCase{"variables, the longest name first",
                   "set $m Mod1\nset $mod Mod4\nbindsym $mod+Return exec $term\nbindsym $m+x a\n",
                   {{false, "Return", mod4Bit}, {false, "x", mod1Bit}}},
        ConfigCase{"a variable set again",
                   "set $mod Mod1\nset $mod Mod4\nbindsym $mod+q kill\n",
                   {{false, "q", mod4Bit}}},
        ConfigCase{
            "a continued line", "bindsym Ctrl+F5 \\\n    exec a\n", {{false, "F5", controlBit}}},
        ConfigCase{"a binding block",
                   "bindsym --to-code {\n  Ctrl+a exec a\n  F9 exec b\n}\n",
                   {{false, "a", controlBit}, {false, "F9", 0}}},
        ConfigCase{"another mode's bindings and the bar's are not the default mode's",
                   "mode \"resize\" {\n  bindsym F4 resize grow width 10px\n  bindsym {\n"
                   "    F5 x\n  }\n}\nbar {\n  bindsym button4 workspace next\n}\nbindsym F6 y\n",
                   {{false, "F6", 0}}},
        ConfigCase{"several keys at once, or no command, cannot be a hot key",
                   "bindsym a+b exec a\nbindsym Ctrl+F1\nbindsym Ctrl exec x\n",
                   {}},
        ConfigCase{"quoted keys",
                   "bindsym \"Mod4+Shift+e\" exec x\n",
                   {{false, "e", mod4Bit | shiftBit}}}));

// Only the keyboard's input block counts, so the later xkb_layout fr given for a mouse identifier
// does not replace de.
TEST(SwayConfig, ReadsTheKeyboardsLayoutFromItsInputBlock)
{
    const ConfigBindings config =
        parseConfig(QStringLiteral("input type:keyboard {\n  xkb_layout de\n  xkb_variant "
                                   "nodeadkeys\n}\ninput 1:1:mouse xkb_layout fr\n"));
    EXPECT_EQ(config.keymap.layout, QStringLiteral("de"));
    EXPECT_EQ(config.keymap.variant, QStringLiteral("nodeadkeys"));
}

// Only .conf files match the glob, so other.txt's F9 is absent. $mod, set in the including text,
// applies inside two.conf. A relative include with no base file and a missing folder add nothing
// and do not stop the parse.
TEST(SwayConfig, ReadsIncludedFilesByAbsolutePathPatternAndVariables)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& [name, text] : {std::pair{"one.conf", "bindsym F7 exec a\n"},
                                     std::pair{"two.conf", "bindsym $mod+F8 exec b\n"},
                                     std::pair{"other.txt", "bindsym F9 exec c\n"}}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The variable exists only around the call, so the including text's ${...} is expanded from
    // the environment without affecting other tests.
    qputenv("LUMAQUILL_TEST_INCLUDES", folder.path().toUtf8());
    const ConfigBindings config = parseConfig(
        QStringLiteral("set $mod Mod4\ninclude ${LUMAQUILL_TEST_INCLUDES}/*.conf\n"
                       "include relative/unknown-base.conf\ninclude /no/such/folder/*.conf\n"));
    qunsetenv("LUMAQUILL_TEST_INCLUDES");
    EXPECT_EQ(config.bindings,
              (std::vector<ConfigBinding>{{false, "F7", 0}, {false, "F8", mod4Bit}}));
}

TEST(SwayConfig, RelativeIncludesStartFromTheIncludingFilesFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config.d/more")));
    for (const auto& [name, text] :
         {std::pair{"config.d/keys.conf", "bindsym F7 exec a\ninclude more/*.conf\n"},
          std::pair{"config.d/more/last.conf", "bindsym F8 exec b\n"}}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const ConfigBindings config = parseConfig(QStringLiteral("include config.d/*.conf\n"),
                                              folder.filePath(QStringLiteral("config")));
    EXPECT_EQ(config.bindings, (std::vector<ConfigBinding>{{false, "F7", 0}, {false, "F8", 0}}));
}

// The file includes itself and adds one F7 on each read. The count of eight pins how many reads
// happen before the depth bound stops the recursion, so changing the bound changes this number.
TEST(SwayConfig, AnIncludeOfItselfStopsAtTheDepthBound)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("loop.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("bindsym F7 x\ninclude %1\n").arg(path).toUtf8());
    file.close();
    const ConfigBindings config = parseConfig(QStringLiteral("include %1\n").arg(path));
    EXPECT_EQ(config.bindings.size(), 8u);
}

// Configs that would ask for too much; each line is short, as in a file a user might write.
struct BoundCase {
    const char* what;
    QString config;
    std::vector<ConfigBinding> expected;
};

void PrintTo(const BoundCase& sample, std::ostream* out)
{
    *out << sample.what;
}

// Each copy substitutes its index for %1 when the line has one, so "set $v%1 x\n" defines distinct
// names $v0, $v1, and so on.
QString repeated(const QString& line, int times)
{
    QString text;
    for (int index = 0; index < times; ++index)
        text += line.contains(QLatin1String("%1")) ? line.arg(index) : line;
    return text;
}

// Doubling x thirty times would give 2^30 characters, so the binding that uses $a is dropped while
// F2 is kept. Eight characters doubled fourteen times gives 131072, which outgrows the bound. $b
// copied from $a stays unreadable, but $a set anew to F3 works again. Twelve doublings give 32768,
// which is still expanded whole.
std::vector<BoundCase> boundCases()
{
    // With 1100 numbered variables, $mod, set first, still names Mod4, but $late, set after them,
    // is never set. Forty nested mode blocks pass the nesting bound. Their closing braces must
    // still be matched, or F6 after them would be lost.
    return {
        {"a variable doubled thirty times leaves out the binding that uses it",
         QStringLiteral("set $a x\n") + repeated(QStringLiteral("set $a $a$a\n"), 30) +
             QStringLiteral("bindsym Ctrl+$a exec a\nbindsym F2 exec b\n"),
         {{false, "F2", 0}}},
        {"a variable that outgrew the bound is unreadable even where it ends shorter",
         QStringLiteral("set $a xxxxxxxx\n") + repeated(QStringLiteral("set $a $a$a\n"), 14) +
             QStringLiteral("set $b $a\nbindsym $b exec a\nset $a F3\nbindsym $a exec b\n"),
         {{false, "F3", 0}}},
        {"a variable within the bound is expanded whole",
         QStringLiteral("set $a xxxxxxxx\n") + repeated(QStringLiteral("set $a $a$a\n"), 12) +
             QStringLiteral("bindsym F4 exec $a\n"),
         {{false, "F4", 0}}},
        {"variables past the count stay unset and cannot name a modifier",
         QStringLiteral("set $mod Mod4\n") + repeated(QStringLiteral("set $v%1 x\n"), 1100) +
             QStringLiteral("set $late Ctrl\nbindsym $late+a exec a\nbindsym $mod+b exec b\n"),
         {{false, "b", mod4Bit}}},
        {"blocks nested past the bound are not read, and the lines after them are",
         repeated(QStringLiteral("mode m%1 {\n"), 40) + QStringLiteral("bindsym F5 exec a\n") +
             repeated(QStringLiteral("}\n"), 40) + QStringLiteral("bindsym F6 exec b\n"),
         {{false, "F6", 0}}},
    };
}

class SwayConfigBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SwayConfigBounds, LeavesOutWhatItCannotExpandAndReadsTheRest)
{
    const BoundCase& sample = GetParam();
    EXPECT_EQ(parseConfig(sample.config).bindings, sample.expected);
}

// GoogleTest names may hold only letters, digits and underscores, so every other character of the
// description becomes an underscore.
INSTANTIATE_TEST_SUITE_P(Texts, SwayConfigBounds, ::testing::ValuesIn(boundCases()),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                             std::string name = info.param.what;
                             for (char& character : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(character)))
                                     character = '_';
                             }
                             return name;
                         });

// One row: a config, a press given as an X11 keycode with modifier bits, and whether any binding
// should run.
struct PressCase {
    const char* config;
    KeyCombination pressed;
    bool runsABinding;
};

void PrintTo(const PressCase& sample, std::ostream* out)
{
    *out << sample.config << " pressed keycode " << sample.pressed.x11Keycode << " modifiers "
         << sample.pressed.modifiers;
}

class SwayPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(SwayPress, RunsTheConfigsBindingAsSwayWould)
{
    const PressCase& sample = GetParam();
    // resolve needs a keymap built from the config's layout and returns nothing without one, which
    // the assert separates from a wrong answer.
    const auto bound = BoundKeys::resolve(parseConfig(QString::fromUtf8(sample.config)));
    ASSERT_TRUE(bound.has_value()) << "no keymap";
    EXPECT_EQ(bound->binds(sample.pressed), sample.runsABinding);
}

// Keycodes of the evdev keymap (evdev + 8): 1 10, Y 29, A 38, Z 52, F1 67, F2 68, F9 75. Where
// a row says what sway itself does, it was seen on sway 1.7 with the US keymap.
INSTANTIATE_TEST_SUITE_P(
    Presses, SwayPress,
    ::testing::Values(
        PressCase{"bindsym Ctrl+F1 x\n", {67, controlBit}, true},
        PressCase{"bindsym Ctrl+F1 x\n", {67, 0}, false},
        // Seen on sway: Ctrl+Shift+F2 does not run a binding of Ctrl+F2 (Shift is kept).
        PressCase{"bindsym Ctrl+F2 x\n", {68, controlBit | shiftBit}, false},
        // Seen on sway: F9 runs on Ctrl+F9 and Alt+F9 (the function keys' type uses them up),
        // not on Shift+F9 or Super+F9.
        PressCase{"bindsym F9 x\n", {75, 0}, true},
        PressCase{"bindsym F9 x\n", {75, controlBit}, true},
        PressCase{"bindsym F9 x\n", {75, mod1Bit}, true},
        PressCase{"bindsym F9 x\n", {75, shiftBit}, false},
        PressCase{"bindsym F9 x\n", {75, mod4Bit}, false},
        // Seen on sway: neither Ctrl+A nor Shift+A runs a binding of a.
        PressCase{"bindsym a x\n", {38, 0}, true},
        PressCase{"bindsym a x\n", {38, controlBit}, false},
        PressCase{"bindsym a x\n", {38, shiftBit}, false},
        PressCase{"bindsym Mod4+A x\n", {38, mod4Bit}, true},
        PressCase{"bindsym exclam x\n", {10, shiftBit}, true},
        PressCase{"bindsym exclam x\n", {10, 0}, false},
        PressCase{"bindsym Shift+1 x\n", {10, shiftBit}, true},
        PressCase{"bindcode Mod1+300 x\n", {300, mod1Bit}, true},
        PressCase{"bindcode Mod1+300 x\n", {300, 0}, false},
        // The config's own layout: y sits where a US keyboard has z.
        PressCase{"input * xkb_layout de\nbindsym Ctrl+y x\n", {52, controlBit}, true},
        PressCase{"input * xkb_layout de\nbindsym Ctrl+y x\n", {29, controlBit}, false},
        // Names that are no key: a mouse button, nonsense, a name given to bindcode.
        PressCase{"bindsym button1 x\nbindsym Ctrl+nokey y\nbindcode F1 z\n", {67, 0}, false}));

// An xkb layout that cannot be loaded gives no BoundKeys, not one that never binds.
TEST(SwayPress, AnUnknownLayoutGivesNoKeymap)
{
    EXPECT_FALSE(
        BoundKeys::resolve(parseConfig(QStringLiteral("input * xkb_layout no-such-layout\n")))
            .has_value());
}

} // namespace
