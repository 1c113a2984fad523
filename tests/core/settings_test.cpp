/*
 * Tests Settings without a store. It covers the default shortcut table and its labels, and the
 * default save folder derived from HOME and the XDG user-dirs file. It also covers validate()
 * rules and the order in which they fire, decoding with fromJson, and the exact text toJson
 * writes. Validation failures come back as AppError with a user-facing message, while decoding
 * failures are plain runtime_errors that name the member path. Shortcuts are stored in a map by
 * action name, so missing names fall back to the defaults and unknown names are carried along
 * unjudged.
 */
#include "core/AppError.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace lumaquill;

namespace {

// A bit outside the modifiers that matches() compares, used to show that stray stored bits are
// kept.
constexpr std::uint64_t capsLock = 0x10000;
// Key codes as the default table labels them: 1 is S, 122 is F1 and 99 is F3. 48 is refused for
// any action, and 96 is a function key that no default uses.
constexpr std::uint32_t keyTab = 48;
constexpr std::uint32_t keyS = 1;
constexpr std::uint32_t keyF1 = 122;
constexpr std::uint32_t keyF3 = 99;
constexpr std::uint32_t keyF5 = 96;

// folderMessage covers every save-folder rule, and duplicateMessage covers any clash between
// shortcuts.
const QString folderMessage = QStringLiteral("请选择完整的截图保存路径。");
const QString duplicateMessage = QStringLiteral("同一场景的快捷键不能重复。");

// The message validate() throws, or nullopt when the settings are valid.
std::optional<QString> validationMessage(const Settings& settings)
{
    // Exceptions other than AppError propagate and fail the calling test.
    try {
        settings.validate();
        return std::nullopt;
    } catch (const AppError& error) {
        return error.message();
    }
}

Settings withKey(ShortcutAction action, Shortcut shortcut)
{
    // Starts from an absolute folder so that only the given shortcut can make validation fail;
    // rawValue gives the action's map key.
    Settings settings(QStringLiteral("/tmp/shots"));
    settings.shortcuts[rawValue(action)] = shortcut;
    return settings;
}

QByteArray utf8(const char* text)
{
    // Wraps the C string's bytes, up to the first NUL, as the QByteArray that fromJson takes.
    return QByteArray(text);
}

} // namespace

TEST(Settings, DefaultsBindTheTenActionsWithTheseLabels)
{
    struct Row {
        ShortcutAction action;
        std::uint32_t keyCode;
        std::uint64_t modifiers;
        const char* linuxLabel;
        const char* macLabel;
    };
    // Each row gives the action's default key and modifier bits and its label in both notations.
    // 1048576 prints as Ctrl on Linux and ⌘ on Mac, and 131072 as Shift and ⇧.
    const Row rows[] = {
        {ShortcutAction::capture, 122, 0, "F1", "F1"},
        {ShortcutAction::quickCapture, 122, 1048576, "Ctrl+F1", "⌘F1"},
        {ShortcutAction::pin, 99, 0, "F3", "F3"},
        {ShortcutAction::togglePins, 99, 131072, "Shift+F3", "⇧F3"},
        {ShortcutAction::copy, 122, 0, "F1", "F1"},
        {ShortcutAction::save, 1, 0, "S", "S"},
        {ShortcutAction::cancel, 53, 0, "Esc", "Esc"},
        {ShortcutAction::undo, 6, 1048576, "Ctrl+Z", "⌘Z"},
        {ShortcutAction::redo, 16, 1048576, "Ctrl+Y", "⌘Y"},
        {ShortcutAction::resetZoom, 29, 0, "0", "0"},
    };
    const Settings settings;
    // The table has exactly ten entries, so adding an action means updating this count and the
    // rows.
    EXPECT_EQ(Settings::defaults().size(), 10u);
    EXPECT_EQ(settings.shortcuts, Settings::defaults());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.linuxLabel);
        // label() with no argument is expected to give the Linux notation.
        const Shortcut shortcut = settings.shortcut(row.action);
        EXPECT_EQ(shortcut, Shortcut(row.keyCode, row.modifiers));
        EXPECT_EQ(Settings::defaults().at(rawValue(row.action)), shortcut);
        EXPECT_EQ(shortcut.label(), QString::fromUtf8(row.linuxLabel));
        EXPECT_EQ(shortcut.label(KeyNotation::Mac), QString::fromUtf8(row.macLabel));
    }
}

TEST(Settings, AGivenSaveFolderIsTakenAsWrittenAndSetupStartsIncomplete)
{
    // A relative path with .., an empty string and a bare tilde are all kept as written: the
    // constructor neither resolves nor validates the folder.
    for (const QString& folder :
         {QStringLiteral("relative/../path/"), QString(), QStringLiteral("~")}) {
        const Settings settings(folder);
        EXPECT_EQ(settings.saveDirectory, folder);
        EXPECT_FALSE(settings.hasCompletedSetup);
        EXPECT_EQ(settings.shortcuts, Settings::defaults());
    }
    // Only the default constructor computes a folder, and it equals defaultSaveDirectory().
    EXPECT_EQ(Settings().saveDirectory, Settings::defaultSaveDirectory());
}

TEST(Settings, AMissingEntryIsReadAsTheActionsDefault)
{
    Settings settings;
    // With the map emptied, shortcut() must fall back to the defaults table for every action.
    settings.shortcuts.clear();
    for (ShortcutAction action : allShortcutActions)
        EXPECT_EQ(settings.shortcut(action), Settings::defaults().at(rawValue(action)));
}

// The default save folder follows the user's XDG pictures folder, so each case points HOME and
// XDG_CONFIG_HOME at a scratch folder and restores them afterwards.
class DefaultSaveFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        home = scratch.filePath(QStringLiteral("home"));
        config = scratch.filePath(QStringLiteral("config"));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(config));
        // The originals are captured before they are overwritten. gtest runs TearDown even after
        // failed expectations, so they are always put back.
        savedHome = qgetenv("HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home));
        // XDG_CONFIG_HOME points at an empty folder, so no user-dirs.dirs is found unless a case
        // writes one.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QTemporaryDir scratch;
    QString home;
    QString config;
    QByteArray savedHome;
    QByteArray savedConfig;
    bool hadConfig = false;
};

TEST_F(DefaultSaveFolder, IsLumaquillInsideTheHomePicturesFolder)
{
    // Without user-dirs.dirs, the pictures folder is HOME/Pictures and the app's subfolder is
    // appended to it.
    EXPECT_EQ(Settings::defaultSaveDirectory(), home + QStringLiteral("/Pictures/Lumaquill"));
    EXPECT_EQ(Settings().saveDirectory, home + QStringLiteral("/Pictures/Lumaquill"));
}

TEST_F(DefaultSaveFolder, FollowsTheUsersChosenPicturesFolder)
{
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    // $HOME in the shell-style line expands to the redirected home, so the pictures folder becomes
    // HOME/Bilder.
    userDirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    userDirs.close();
    EXPECT_EQ(Settings::defaultSaveDirectory(), home + QStringLiteral("/Bilder/Lumaquill"));
}

TEST(Settings, ValidationReportsTheFirstFailedRule)
{
    // The rule's wording depends on notation; the Linux wording is what validate() is expected to
    // produce here.
    const QString globalMessage = globalShortcutRuleMessage(KeyNotation::Linux);
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        std::optional<QString> message;
    };
    const auto bind = [](ShortcutAction action, Shortcut shortcut) {
        // Captures by value so that the returned change still holds action and shortcut after bind
        // returns.
        return [=](Settings& settings) { settings.shortcuts[rawValue(action)] = shortcut; };
    };
    using A = ShortcutAction;
    // The cases expose rule order: folder rules come before key validity, key validity before the
    // global rule, and the global rule before duplicates. Each case expects the message of the
    // first rule it breaks, and valid cases expect nullopt.
    const std::vector<Case> cases = {
        {"defaults", [](Settings&) {}, std::nullopt},
        {"empty folder", [](Settings& s) { s.saveDirectory.clear(); }, folderMessage},
        {"relative folder before a bad key",
         [](Settings& s) {
             // Both a relative folder and an invalid key; the folder message wins, so folder
             // checks run first.
             s.saveDirectory = QStringLiteral("Pictures");
             s.shortcuts[rawValue(A::undo)] = Shortcut(keyTab, 0);
         },
         folderMessage},
        {"folder with a leading space",
         [](Settings& s) { s.saveDirectory = QStringLiteral(" /tmp"); }, folderMessage},
        // The system would cut the path at the NUL and create a folder nobody asked for.
        {"folder with a NUL inside",
         [](Settings& s) { s.saveDirectory = QStringLiteral("/tmp/shots") + QChar(0) + "x"; },
         folderMessage},
        {"tilde folder", [](Settings& s) { s.saveDirectory = QStringLiteral("~/Pictures"); },
         std::nullopt},
        {"root folder", [](Settings& s) { s.saveDirectory = QStringLiteral("/"); }, std::nullopt},
        {"undo on Tab", bind(A::undo, Shortcut(keyTab, 0)), QStringLiteral("撤销标注的按键无效。")},
        {"capture and undo unusable",
         [](Settings& s) {
             // Two unusable keys at once; only capture's message is reported, not undo's.
             s.shortcuts[rawValue(A::undo)] = Shortcut(keyTab, 0);
             s.shortcuts[rawValue(A::capture)] = Shortcut(56, Shortcut::command);
         },
         QStringLiteral("开始截图（全局）的按键无效。")},
        {"resetZoom beyond the key table", bind(A::resetZoom, Shortcut(128, 0)),
         QStringLiteral("贴图原始大小的按键无效。")},
        {"togglePins on shift-F5", bind(A::togglePins, Shortcut(keyF5, Shortcut::shift)),
         std::nullopt},
        {"togglePins on shift-S", bind(A::togglePins, Shortcut(keyS, Shortcut::shift)),
         globalMessage},
        {"pin on Escape alone", bind(A::pin, Shortcut(53, 0)), globalMessage},
        {"global rule before duplicates",
         [](Settings& s) {
             // togglePins on Shift+S breaks the global rule and save on F1 clashes with copy; the
             // global message wins.
             s.shortcuts[rawValue(A::togglePins)] = Shortcut(keyS, Shortcut::shift);
             s.shortcuts[rawValue(A::save)] = Shortcut(keyF1, 0);
         },
         globalMessage},
        {"save on F1 like copy", bind(A::save, Shortcut(keyF1, 0)), duplicateMessage},
        {"resetZoom on F3 like the global pin", bind(A::resetZoom, Shortcut(keyF3, 0)),
         std::nullopt},
        {"quickCapture on F1 like capture", bind(A::quickCapture, Shortcut(keyF1, 0)),
         duplicateMessage},
        {"resetZoom on S like save", bind(A::resetZoom, Shortcut(keyS, 0)), duplicateMessage},
        {"redo on undo's key", bind(A::redo, Shortcut(6, Shortcut::command)), duplicateMessage},
        {"undo on F1 differs only by scene from capture", bind(A::undo, Shortcut(keyF1, 0)),
         duplicateMessage},
        {"a missing entry is judged by its default",
         [](Settings& s) {
             // With save erased it is judged at its default S, so copy moved to S clashes with it.
             s.shortcuts.erase(rawValue(A::save));
             s.shortcuts[rawValue(A::copy)] = Shortcut(keyS, 0);
         },
         duplicateMessage},
        {"an extra name is never judged",
         [](Settings& s) { s.shortcuts[QStringLiteral("zoom")] = Shortcut(keyTab, 0); },
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Settings settings(QStringLiteral("/tmp/shots"));
        testCase.change(settings);
        // The copy is taken after the change and compared afterwards, so validate() must leave the
        // settings untouched whether it passes or throws.
        const Settings before = settings;
        EXPECT_EQ(validationMessage(settings), testCase.message);
        EXPECT_EQ(settings, before);
    }
}

TEST(Settings, TheDefaultSettingsAreValid)
{
    EXPECT_EQ(validationMessage(Settings()), std::nullopt);
}

TEST(Settings, AValidationFailureIsAnAppErrorWhoseDescriptionIsItsMessage)
{
    try {
        // Caught as std::exception so the test can check that the dynamic type is AppError and
        // that describe() returns the bare message.
        withKey(ShortcutAction::save, Shortcut(keyTab, 0)).validate();
        FAIL() << "validation passed";
    } catch (const std::exception& error) {
        EXPECT_NE(dynamic_cast<const AppError*>(&error), nullptr);
        EXPECT_EQ(describe(error), QStringLiteral("保存截图的按键无效。"));
    }
}

TEST(SettingsDecoding, AbsentOrNullMembersTakeDefaultsAndStoredKeysAreLaidOverThem)
{
    struct Case {
        const char* name;
        const char* json;
        std::function<void(Settings&)> expectedChange;
    };
    // null counts as absent for every top-level member, and decoding does not validate, so a
    // relative folder is kept. Stored shortcuts replace the defaults name by name.
    const std::vector<Case> cases = {
        {"empty object", "{}", [](Settings&) {}},
        {"setup only", R"({"hasCompletedSetup": true})",
         [](Settings& s) { s.hasCompletedSetup = true; }},
        {"null setup", R"({"hasCompletedSetup": null})", [](Settings&) {}},
        {"null folder and shortcuts", R"({"saveDirectory": null, "shortcuts": null})",
         [](Settings&) {}},
        {"empty shortcuts", R"({"shortcuts": {}})", [](Settings&) {}},
        {"escaped slashes", R"({"saveDirectory": "\/srv\/shots"})",
         [](Settings& s) { s.saveDirectory = QStringLiteral("/srv/shots"); }},
        {"unicode folder", R"({"saveDirectory": "/home/安\u00e9"})",
         [](Settings& s) { s.saveDirectory = QStringLiteral("/home/安é"); }},
        {"relative folder is not judged here", R"({"saveDirectory": "Pictures"})",
         [](Settings& s) { s.saveDirectory = QStringLiteral("Pictures"); }},
        {"one key and an extra name",
         R"({"shortcuts": {"save": {"keyCode": 31, "modifiers": 0},
                           "zoom": {"keyCode": 6, "modifiers": 0}}})",
         [](Settings& s) {
             s.shortcuts[QStringLiteral("save")] = Shortcut(31, 0);
             s.shortcuts[QStringLiteral("zoom")] = Shortcut(6, 0);
         }},
        {"unknown top-level members are ignored", R"({"version": [1, 2], "zoom": {}})",
         [](Settings&) {}},
        {"largest numbers",
         R"({"shortcuts": {"undo": {"keyCode": 4294967295, "modifiers": 18446744073709551615}}})",
         [](Settings& s) {
             // The largest uint32 key code and uint64 mask must decode exactly;
             // 18446744073709551615 cannot be held exactly by a double.
             s.shortcuts[QStringLiteral("undo")].keyCode = 4294967295u;
             s.shortcuts[QStringLiteral("undo")].modifiers = 18446744073709551615u;
         }},
        {"whole numbers written with a fraction or a sign",
         R"({"shortcuts": {"save": {"keyCode": 31.0, "modifiers": -0}}})",
         [](Settings& s) { s.shortcuts[QStringLiteral("save")] = Shortcut(31, 0); }},
        {"the last of repeated members",
         R"({"hasCompletedSetup": false, "hasCompletedSetup": true})",
         [](Settings& s) { s.hasCompletedSetup = true; }},
    };
    // Expected values start from the defaults and apply each change, so every case also checks the
    // members it leaves alone.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Settings expected;
        testCase.expectedChange(expected);
        EXPECT_EQ(Settings::fromJson(utf8(testCase.json)), expected);
    }
}

TEST(SettingsDecoding, StoredModifierBitsOutsideTheMaskAreKeptAndMatchNoEvent)
{
    // 1114112 is 1048576 + 65536, that is command plus capsLock. The bit is kept on decoding, and
    // matches() then rejects the event with or without it.
    const Settings settings =
        Settings::fromJson(R"({"shortcuts": {"undo": {"keyCode": 6, "modifiers": 1114112}}})");
    const Shortcut undo = settings.shortcut(ShortcutAction::undo);
    EXPECT_EQ(undo.modifiers, Shortcut::command | capsLock);
    EXPECT_FALSE(undo.matches({6, Shortcut::command}));
    EXPECT_FALSE(undo.matches({6, Shortcut::command | capsLock}));
}

TEST(SettingsDecoding, FailuresAreTheDecodersOwnErrorsNotAppErrors)
{
    struct Case {
        const char* json;
        const char* mentions; // part of the message that says where it failed, if any
    };
    // Cases with nullptr are syntax or UTF-8 errors, where only a non-empty message is required.
    // The rest must name where decoding failed, for example shortcuts.save.keyCode for -1,
    // 4294967296 (one past uint32), 1.5 or a string.
    const Case cases[] = {
        {"not json", nullptr},
        {"", nullptr},
        {R"({"hasCompletedSetup": true)", nullptr},
        {"{} x", nullptr},
        {"{\"saveDirectory\": \"/home/\xff\"}", nullptr},
        {"[]", "最外层"},
        {"null", "最外层"},
        {R"({"hasCompletedSetup": "yes"})", "hasCompletedSetup"},
        {R"({"hasCompletedSetup": 1})", "hasCompletedSetup"},
        {R"({"saveDirectory": 5})", "saveDirectory"},
        {R"({"shortcuts": []})", "shortcuts"},
        {R"({"shortcuts": {"save": null}})", "shortcuts.save"},
        {R"({"shortcuts": {"save": 1}})", "shortcuts.save"},
        {R"({"shortcuts": {"save": {"keyCode": -1, "modifiers": 0}}})", "shortcuts.save.keyCode"},
        {R"({"shortcuts": {"save": {"keyCode": 4294967296, "modifiers": 0}}})",
         "shortcuts.save.keyCode"},
        {R"({"shortcuts": {"save": {"keyCode": 1.5, "modifiers": 0}}})", "shortcuts.save.keyCode"},
        {R"({"shortcuts": {"save": {"keyCode": "1", "modifiers": 0}}})", "shortcuts.save.keyCode"},
        {R"({"shortcuts": {"save": {"keyCode": 1}}})", "modifiers"},
        {R"({"shortcuts": {"save": {"modifiers": 0}}})", "keyCode"},
        {R"({"shortcuts": {"save": {"keyCode": 1, "modifiers": null}}})", "modifiers"},
        {R"({"shortcuts": {"save": {"keyCode": 1, "modifiers": -131072}}})",
         "shortcuts.save.modifiers"},
        {R"({"shortcuts": {"save": {"keyCode": 1, "modifiers": 1e30}}})",
         "shortcuts.save.modifiers"},
        {R"({"shortcuts": {"save": {"keyCode": 1, "modifiers": true}}})",
         "shortcuts.save.modifiers"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        // AppError is caught first, so an AppError fails the case even if it is also a
        // runtime_error.
        try {
            Settings::fromJson(utf8(testCase.json));
            ADD_FAILURE() << "decoded";
        } catch (const AppError& error) {
            ADD_FAILURE() << "an AppError: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_STRNE(error.what(), "");
            if (testCase.mentions) {
                EXPECT_NE(std::string(error.what()).find(testCase.mentions), std::string::npos)
                    << error.what();
            }
        }
    }
}

TEST(SettingsWriting, WhatIsWrittenReadsBackAsTheSameSettings)
{
    // The folder has quotes, a backslash, every short escape, raw bytes 0x01, 0x1f and 0x7f, and a
    // character outside the BMP, so escaping is checked both ways.
    Settings settings(QString::fromUtf8("/home/ann \"quoted\"/back\\slash/tab\tline\nend\r\b\f"
                                        "\x01\x1f\x7f/中文/é/😀"));
    settings.hasCompletedSetup = true;
    settings.shortcuts[QStringLiteral("save")] = Shortcut(31, Shortcut::option);
    settings.shortcuts[QStringLiteral("zoom")] = Shortcut(6, 0);
    // A name with a slash and quotes checks that names are escaped like values.
    settings.shortcuts[QString::fromUtf8("名字/\"x\"")] = Shortcut(4294967295u, 0);
    // All 64 modifier bits set, the largest value the field holds.
    settings.shortcuts[QStringLiteral("undo")].modifiers = ~std::uint64_t{0};
    EXPECT_EQ(Settings::fromJson(settings.toJson()), settings);
}

TEST(SettingsWriting, StringsEscapeQuotesBackslashesSlashesAndControlCharacters)
{
    struct Case {
        const char* folder;
        const char* written;
    };
    const Case cases[] = {
        {"/home/ann/Pictures/Lumaquill", R"("\/home\/ann\/Pictures\/Lumaquill")"},
        {"~/a \"b\"", R"("~\/a \"b\"")"},
        {"/back\\slash", R"("\/back\\slash")"},
        {"/\n\t\r\b\f", R"("\/\n\t\r\b\f")"},
        {"/\x01\x1f", R"("\/\u0001\u001f")"},
        {"/\x7f", "\"\\/\x7f\""},
        {"/中文é😀", "\"\\/中文é😀\""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.folder);
        const QByteArray json = Settings(QString::fromUtf8(testCase.folder)).toJson();
        // The whole line is matched, including the indent, the " : " separator and the trailing
        // comma that comes before shortcuts.
        const QByteArray line = QByteArray("  \"saveDirectory\" : ") + testCase.written + ",\n";
        EXPECT_TRUE(json.contains(line)) << json.constData();
    }
}

TEST(SettingsWriting, NamesAreSortedByTheirUtf8Bytes)
{
    Settings settings(QStringLiteral("/tmp"));
    // In UTF-16 the emoji's surrogates sort before U+E000; in UTF-8 bytes it comes after.
    for (const char* name : {"😀", "\xee\x80\x80", "é", "Zoom", "zoom"})
        settings.shortcuts[QString::fromUtf8(name)] = Shortcut(0, 0);
    // The expected order mixes the added names with the defaults cancel and undo. Z sorts before c
    // by byte value, and é (0xC3), U+E000 (0xEE) and the emoji (0xF0) follow all ASCII.
    const QByteArray json = settings.toJson();
    const char* expectedOrder[] = {"\"Zoom\"", "\"cancel\"",       "\"undo\"", "\"zoom\"",
                                   "\"é\"",    "\"\xee\x80\x80\"", "\"😀\""};
    qsizetype previous = -1;
    for (const char* name : expectedOrder) {
        SCOPED_TRACE(name);
        // A missing name gives -1, which never exceeds previous, so a name's absence also fails.
        const qsizetype position = json.indexOf(name);
        EXPECT_GT(position, previous);
        previous = position;
    }
}

TEST(SettingsWriting, EveryMemberIsWrittenAndTheTextEndsAtItsClosingBrace)
{
    const QByteArray json = Settings(QStringLiteral("/tmp")).toJson();
    EXPECT_TRUE(json.startsWith("{\n  \"hasCompletedSetup\" : false,\n  \"saveDirectory\" : "));
    // The text ends at the final brace with no trailing newline, and every member, a false flag
    // included, is written.
    EXPECT_TRUE(json.endsWith("\n    }\n  }\n}"));
    EXPECT_TRUE(json.contains("    \"togglePins\" : {\n      \"keyCode\" : 99,\n"
                              "      \"modifiers\" : 131072\n    },\n"));
}
