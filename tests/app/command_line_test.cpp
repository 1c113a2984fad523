// The command line's commands, their message to a running copy, and the help text.

#include "app/CommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;
using Kind = Command::Kind;

namespace {

struct ParseCase {
    const char* name;
    QStringList arguments;
    std::optional<Command> command;
    bool error = false;
    int warnings = 0;
};

void PrintTo(const ParseCase& entry, std::ostream* out)
{
    *out << entry.name;
}

Command make(Kind kind, int delay = 0)
{
    Command command;
    command.kind = kind;
    command.delaySeconds = delay;
    return command;
}

Command pinOf(const QString& file)
{
    Command command = make(Kind::pin);
    command.file = file;
    return command;
}

Command fullOf(bool clipboard, const QString& path, int delay = 0)
{
    Command command = make(Kind::full, delay);
    command.clipboard = clipboard;
    command.path = path;
    return command;
}

Command recentOf(int place)
{
    Command command = make(Kind::pinRecent);
    command.recent = place;
    return command;
}

QString here(const char* relative)
{
    return QDir::current().absoluteFilePath(QString::fromUtf8(relative));
}

class CommandParsing : public ::testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(CommandParsing, ReadsTheCommandItsOptionsAndItsMistakes)
{
    const ParseCase& entry = GetParam();
    const CommandLine commandLine = CommandLine::parse(QStringList{"lumaquill"} + entry.arguments);
    EXPECT_EQ(commandLine.command, entry.command);
    EXPECT_EQ(!commandLine.error.isEmpty(), entry.error) << commandLine.error.toStdString();
    EXPECT_EQ(commandLine.warnings.size(), entry.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandParsing,
    ::testing::Values(
        ParseCase{"none", {}, std::nullopt},
        ParseCase{"capture", {"--capture"}, make(Kind::capture)},
        ParseCase{"captureDelayed", {"--capture", "--delay", "3"}, make(Kind::capture, 3)},
        ParseCase{"delayFirst", {"--delay", "2", "--quick-capture"}, make(Kind::quickCapture, 2)},
        ParseCase{"pinAtHand", {"--pin"}, make(Kind::pin)},
        ParseCase{"pinFileRelative", {"--pin", "a b.png"}, pinOf(here("a b.png"))},
        ParseCase{"pinFileAbsolute", {"--pin", "/tmp/图.jpg"}, pinOf("/tmp/图.jpg")},
        ParseCase{"pinThenProfile", {"--pin", "--profile", "/tmp/p"}, make(Kind::pin)},
        ParseCase{"togglePins", {"--toggle-pins"}, make(Kind::togglePins)},
        ParseCase{"settings", {"--settings"}, make(Kind::settings)},
        ParseCase{"pinRecentNewest", {"--pin-recent"}, recentOf(1)},
        ParseCase{"pinRecentThird", {"--pin-recent", "3"}, recentOf(3)},
        ParseCase{"pinRecentThenProfile", {"--pin-recent", "--profile", "/tmp/p"}, recentOf(1)},
        ParseCase{"openFolder", {"--open-folder"}, make(Kind::openFolder)},
        ParseCase{"fullToClipboard", {"--full", "--clipboard"}, fullOf(true, {})},
        ParseCase{"fullToPath", {"--full", "--path", "shot.png"}, fullOf(false, here("shot.png"))},
        ParseCase{"fullBothDelayed",
                  {"--clipboard", "--delay", "1", "--path", "/tmp", "--full"},
                  fullOf(true, "/tmp", 1)},
        ParseCase{"sameCommandTwice", {"--capture", "--capture"}, make(Kind::capture)},
        ParseCase{"unknownSwitchesWarn",
                  {"--capture", "--verbose", "--Capture", "extra"},
                  make(Kind::capture),
                  false,
                  2},
        ParseCase{"twoCommands", {"--capture", "--pin"}, std::nullopt, true},
        ParseCase{"fullAlone", {"--full"}, std::nullopt, true},
        ParseCase{"clipboardWithoutFull", {"--capture", "--clipboard"}, std::nullopt, true},
        ParseCase{"pathWithoutValue", {"--full", "--path"}, std::nullopt, true},
        ParseCase{"delayWithoutValue", {"--capture", "--delay"}, std::nullopt, true},
        ParseCase{"delayNotANumber", {"--capture", "--delay", "3s"}, std::nullopt, true},
        ParseCase{"delayNegative", {"--capture", "--delay", "-1"}, std::nullopt, true},
        ParseCase{"delayTooLong", {"--capture", "--delay", "3601"}, std::nullopt, true},
        ParseCase{"delayForPin", {"--pin", "--delay", "1"}, std::nullopt, true},
        ParseCase{"delayAlone", {"--delay", "1"}, std::nullopt, true},
        ParseCase{"pinRecentZero", {"--pin-recent", "0"}, std::nullopt, true},
        ParseCase{"pinRecentBeyondTheMenu", {"--pin-recent", "4"}, std::nullopt, true},
        ParseCase{"pinRecentNotAPlace", {"--pin-recent", "newest"}, std::nullopt, true},
        ParseCase{"delayForPinRecent", {"--pin-recent", "--delay", "1"}, std::nullopt, true}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(CommandLine, HelpAndVersionAreReadWithAnythingElse)
{
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "--capture", "--help"}).help);
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "--version"}).version);
    EXPECT_FALSE(CommandLine::parse({"lumaquill", "--Help"}).help);
}

TEST(CommandLine, UsageNamesEverySwitch)
{
    const QString usage = CommandLine::usage();
    for (const char* name :
         {"--capture", "--quick-capture", "--pin", "--toggle-pins", "--settings", "--pin-recent",
          "--open-folder", "--full", "--clipboard", "--path", "--delay", "--profile", "--demo",
          "--smoke-test", "--help", "--version"})
        EXPECT_TRUE(usage.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(usage.startsWith(QStringLiteral("用法：")));
}

// Every command a running copy can take comes back from its message unchanged.
TEST(CommandMessage, EveryHandedOverCommandSurvivesTheRoundTrip)
{
    const std::vector<Command> commands{
        make(Kind::reopen),
        make(Kind::capture),
        make(Kind::capture, 5),
        make(Kind::quickCapture, Command::maxDelaySeconds),
        make(Kind::pin),
        pinOf("/tmp/shot.png"),
        pinOf(QStringLiteral("/home/用户/截图 1/100%\n.jpg")),
        make(Kind::togglePins),
        make(Kind::settings),
        recentOf(1),
        recentOf(2),
        recentOf(Command::maxRecent),
        make(Kind::openFolder),
    };
    for (const Command& command : commands) {
        const QString message = command.message();
        SCOPED_TRACE(message.toStdString());
        EXPECT_FALSE(message.contains(u'\n'));
        EXPECT_EQ(message.split(u' ').size(),
                  command.file.isEmpty() && !command.delaySeconds && command.recent == 1 ? 1 : 2);
        EXPECT_EQ(Command::fromMessage(message), command);
        EXPECT_TRUE(Command::words().contains(message.section(u' ', 0, 0)));
    }
}

TEST(CommandMessage, FullScreenShotsAreNeverHandedOver)
{
    EXPECT_TRUE(fullOf(true, "/tmp").message().isEmpty());
    EXPECT_FALSE(Command::words().contains(QStringLiteral("full")));
}

TEST(CommandMessage, OnlyWhatAMessageWritesIsRead)
{
    for (const char* bad : {"",
                            "capture ",
                            " capture",
                            "capture  delay=1",
                            "capture delay=0",
                            "capture delay=01",
                            "capture delay=3601",
                            "capture delay=-1",
                            "capture delay=",
                            "capture file=/tmp/a.png",
                            "capture delay=1 delay=2",
                            "pin delay=1",
                            "pin file=",
                            "pin file=relative.png",
                            "pin file=/tmp/%2",
                            "pin file=/tmp/%2f",
                            "pin file=/tmp/%41",
                            "pin file=/tmp/%00",
                            "pin file=/tmp/%FF",
                            "pin file=/tmp/a file=/tmp/b",
                            "pin extra",
                            "settings now",
                            "toggle-pins 1",
                            "reopen x",
                            "pin-recent recent=1",
                            "pin-recent recent=0",
                            "pin-recent recent=4",
                            "pin-recent recent=02",
                            "pin-recent 2",
                            "pin recent=2",
                            "capture recent=2",
                            "open-folder now",
                            "full",
                            "quit",
                            "Capture"})
        EXPECT_FALSE(Command::fromMessage(QString::fromUtf8(bad)).has_value()) << bad;
}
