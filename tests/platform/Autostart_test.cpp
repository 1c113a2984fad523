/*
 * Tests the autostart entry kept in the config folder's autostart folder: where its path resolves,
 * what enable writes, how disable and isEnabled read it, and how execValue quotes a command line.
 * The last test hands a written entry to GLib's gio launcher and checks that the program runs with
 * its arguments intact. The fixture points XDG_CONFIG_HOME at a fresh temporary folder before each
 * test and restores it afterwards. Its helpers read and write through Autostart::entryPath(), so
 * they follow whatever config folder is set at that moment.
 */
#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaquill;

namespace {

// Each case points XDG_CONFIG_HOME at a scratch folder and puts the old value back afterwards.
class AutostartTest : public ::testing::Test {
protected:
    // The old value must be read before qputenv overwrites it. configWasSet is kept apart from the
    // value because qgetenv returns an empty array both for an unset variable and for one set to
    // "".
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        configWasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
    }

    // Unsetting rather than setting "" matters: an empty value makes entryPath fall back to the
    // home's .config, as the test below shows, so the two states are not the same.
    void TearDown() override
    {
        if (configWasSet)
            qputenv("XDG_CONFIG_HOME", savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // The folder is only named here, not made; writeEntry and the tests that need it create it
    // with mkpath.
    QString config() const { return scratch.filePath(QStringLiteral("config")); }

    // The autostart folder is made first because opening a QFile for writing does not create
    // missing folders.
    void writeEntry(const QByteArray& contents) const
    {
        ASSERT_TRUE(QDir().mkpath(config() + QStringLiteral("/autostart")));
        QFile file(Autostart::entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; a failed open gives an empty result from readAll.
    static QByteArray readEntry()
    {
        QFile file(Autostart::entryPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Removed with everything in it when the fixture is destroyed, so no entry carries over from
    // one test to the next.
    QTemporaryDir scratch;
    QByteArray savedConfig;
    bool configWasSet = false;
};

TEST_F(AutostartTest, TheEntryLivesInTheConfigFoldersAutostartFolder)
{
    EXPECT_EQ(Autostart::entryPath(), config() + QStringLiteral("/autostart/lumaquill.desktop"));
}

TEST_F(AutostartTest, WithoutAnAbsoluteConfigFolderTheHomesConfigIsUsed)
{
    for (const char* value : {"", "relative/config"}) {
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Autostart::entryPath(),
                  QDir::homePath() + QStringLiteral("/.config/autostart/lumaquill.desktop"))
            << "XDG_CONFIG_HOME=\"" << value << "\"";
    }
}

TEST_F(AutostartTest, EnableWritesAnEntryThatRunsTheProgramWithItsProfile)
{
    // The scratch config folder is fresh, so no entry exists before enable.
    EXPECT_FALSE(Autostart::isEnabled());
    Autostart(QStringLiteral("/opt/lumaquill/bin/lumaquill"), QStringLiteral("/home/ann/shots"))
        .enable();
    EXPECT_TRUE(Autostart::isEnabled());
    const QByteArray entry = readEntry();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nType=Application\n")) << entry.toStdString();
    // Exec holds the program followed by --profile and the profile folder, each argument quoted
    // only when needed.
    EXPECT_TRUE(entry.contains("\nExec=/opt/lumaquill/bin/lumaquill --profile /home/ann/shots\n"))
        << entry.toStdString();
    // isEnabled reads Hidden=true as off, so a fresh entry carries no Hidden key at all.
    EXPECT_FALSE(entry.contains("Hidden")) << entry.toStdString();
}

TEST_F(AutostartTest, WithoutAProfileTheProgramRunsAlone)
{
    Autostart(QStringLiteral("/usr/bin/lumaquill"), std::nullopt).enable();
    EXPECT_TRUE(readEntry().contains("\nExec=/usr/bin/lumaquill\n"));
}

// The second disable finds no file to remove and must still not throw.
TEST_F(AutostartTest, DisableRemovesTheEntryAndMayBeRepeated)
{
    Autostart(QStringLiteral("/usr/bin/lumaquill"), std::nullopt).enable();
    Autostart::disable();
    EXPECT_FALSE(QFile::exists(Autostart::entryPath()));
    EXPECT_FALSE(Autostart::isEnabled());
    EXPECT_NO_THROW(Autostart::disable());
}

// A plain file named autostart sits where the folder belongs, so mkpath cannot create it and
// enable must throw.
TEST_F(AutostartTest, EnableFailsWhenTheAutostartFolderCannotBeMade)
{
    ASSERT_TRUE(QDir().mkpath(config()));
    QFile blocker(config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_ANY_THROW(Autostart(QStringLiteral("/usr/bin/lumaquill"), std::nullopt).enable());
}

// An entry written by hand or by the desktop's own startup settings, and whether it starts.
struct EntryCase {
    const char* name;
    QByteArray contents;
    bool enabled;
};

void PrintTo(const EntryCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// Inherits the fixture for its XDG_CONFIG_HOME redirection and adds a table parameter.
class ExistingEntry : public AutostartTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ExistingEntry, IsReadAsOnUnlessHidden)
{
    writeEntry(GetParam().contents);
    EXPECT_EQ(Autostart::isEnabled(), GetParam().enabled);
}

// Hidden counts only inside the [Desktop Entry] group and may have spaces around "="; Hidden=false
// and an empty file both read as on.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExistingEntry,
    ::testing::Values(
        EntryCase{"Plain", "[Desktop Entry]\nType=Application\nExec=lumaquill\n", true},
        EntryCase{"Hidden", "[Desktop Entry]\nExec=lumaquill\nHidden=true\n", false},
        EntryCase{"HiddenWithSpaces", "[Desktop Entry]\nHidden = true\n", false},
        EntryCase{"NotHidden", "[Desktop Entry]\nHidden=false\n", true},
        EntryCase{"HiddenInAnotherGroup",
                  "[Desktop Entry]\nExec=lumaquill\n[Desktop Action x]\nHidden=true\n", true},
        EntryCase{"Empty", "", true}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// A command line and its Exec value, as it stands in the file.
struct ExecCase {
    const char* name;
    QStringList arguments;
    QString exec;
};

void PrintTo(const ExecCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuoting, FollowsTheDesktopEntryRules)
{
    // Compared as std::string so that gtest prints a failing value as readable text.
    EXPECT_EQ(Autostart::execValue(GetParam().arguments).toStdString(),
              GetParam().exec.toStdString());
}

// Literals are in C++ form: "\\\\" in the source is two backslashes in the value. Inside quotes,
// $, " and ` each get two backslashes before them, and a backslash becomes four. A single quote or
// a space only causes quoting, "%" is doubled wherever it appears, and an empty argument becomes
// "". Chinese characters need no quotes.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ExecQuoting,
    ::testing::Values(
        ExecCase{"PlainPath", {"/usr/bin/lumaquill"}, "/usr/bin/lumaquill"},
        ExecCase{"Spaces",
                 {"/opt/Luma Quill/lumaquill", "--profile", "/home/ann/my shots"},
                 "\"/opt/Luma Quill/lumaquill\" --profile \"/home/ann/my shots\""},
        ExecCase{"PercentIsDoubled", {"/tmp/100%/lumaquill"}, "/tmp/100%%/lumaquill"},
        ExecCase{"DollarInQuotes", {"/tmp/a$b"}, "\"/tmp/a\\\\$b\""},
        ExecCase{"QuoteInQuotes", {"/tmp/a\"b"}, "\"/tmp/a\\\\\"b\""},
        ExecCase{"BacktickInQuotes", {"/tmp/a`b"}, "\"/tmp/a\\\\`b\""},
        ExecCase{"BackslashTakesFour", {"/tmp/a\\b"}, "\"/tmp/a\\\\\\\\b\""},
        ExecCase{"SingleQuoteIsQuoted", {"/tmp/ann's"}, "\"/tmp/ann's\""},
        ExecCase{"NewlineIsEscaped", {"/tmp/a\nb"}, "\"/tmp/a\\nb\""},
        ExecCase{"EmptyArgument", {"/usr/bin/lumaquill", ""}, "/usr/bin/lumaquill \"\""},
        ExecCase{"ChineseNeedsNoQuotes", {"/home/安/截图/lumaquill"}, "/home/安/截图/lumaquill"}),
    [](const ::testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.name); });

// The entry as a desktop reads it: GLib's launcher (gio launch) runs the program with the
// arguments it finds in Exec, so a path full of awkward characters must come back whole. (GLib
// looks for the program before it turns "%%" back into "%", so a "%" stays in the arguments.)
TEST_F(AutostartTest, TheDesktopsLauncherRunsTheProgramWithItsArgumentsWhole)
{
    // A missing gio fails the test rather than skipping it.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_FAIL() << "gio (libglib2.0-bin) is not installed: scripts/install-deps.sh";
    // The folder name holds a space, $, double quotes, a backslash, a single quote, backticks and
    // Chinese characters, so each quoting rule is exercised in one real launch.
    const QString folder =
        scratch.filePath(QStringLiteral("odd $dir \"quoted\" back\\slash it's `x` 截图"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/run me.sh");
    const QString record = scratch.filePath(QStringLiteral("arguments.txt"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes $0 and then each argument on its own line into a .part file, then
        // renames it. The wait below therefore never reads a half-written record.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.toUtf8() +
                     ".part'\nmv '" + record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
        // Only the owner may execute it, which is enough for the launcher running as the same
        // user.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // $HOME and %f must reach the program as written, neither expanded by a shell nor replaced as
    // a field code.
    const QString profile = scratch.filePath(QStringLiteral("my profile $HOME %f"));
    Autostart(program, profile).enable();

    QProcess launcher;
    // gio launch can return before the program has finished, which is why the record file is
    // polled afterwards.
    launcher.start(gio, {QStringLiteral("launch"), Autostart::entryPath()});
    ASSERT_TRUE(launcher.waitForFinished(30000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    QFile arguments(record);
    // Polls at most 300 times at 100 ms each, about 30 seconds in all.
    for (int waited = 0; !arguments.exists() && waited < 300; ++waited)
        QTest::qWait(100);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly)) << "the program did not run";
    // SkipEmptyParts drops the empty piece after the final newline. The first line is $0, the
    // program's own path.
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{program, QStringLiteral("--profile"), profile}));
}

} // namespace
