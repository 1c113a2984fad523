// The command line's commands, their message to a running copy, and the help text.

#include "app/CommandLine.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;
using Kind = Command::Kind;

namespace {

// One row of the parse table. The name labels the instantiated test and its failure output, and
// the arguments follow the program name. The command is what parse must yield, with nullopt
// meaning no command at all. The error flag says only whether a non-empty error message is
// expected. A row may have neither a command nor an error, as "none" and "-x" do, when the
// arguments carry nothing to run.
struct ParseCase {
    const char* name;
    QStringList arguments;
    std::optional<Command> command;
    bool error = false;
};

// Google Test finds this overload by argument-dependent lookup and uses it when a parameterised
// case fails. A failure then reports the row's name rather than a byte dump of the struct.
void PrintTo(const ParseCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// Sets only the kind and the delay, leaving every other field at its default. An expected value
// therefore matches only when parse also leaves those fields untouched. The delay is in
// milliseconds: "--delay 3" is expected as make(Kind::capture, 3000).
Command make(Kind kind, int delayMilliseconds = 0)
{
    Command command;
    command.kind = kind;
    command.delayMilliseconds = delayMilliseconds;
    return command;
}

// The file is compared as given. Rows with a relative argument pass it through here(), so parse
// must hand back an absolute path.
Command pinOf(const QString& file)
{
    Command command = make(Kind::pin);
    command.file = file;
    return command;
}

// Leaves area and raw at their defaults, unlike rawOf, which sets both. "--full" with a
// destination is therefore expected to produce those defaults.
Command fullOf(bool clipboard, const QString& path, int delayMilliseconds = 0)
{
    Command command = make(Kind::shot, delayMilliseconds);
    command.clipboard = clipboard;
    command.path = path;
    return command;
}

// A screen of 0 is what "--screen" without a number yields, while "--screen 0" is an error, so 0
// never names a real screen. The region follows WIDTHxHEIGHT+X+Y: "800x600+10+20" becomes
// QRect(10, 20, 800, 600).
Command rawOf(Command::Area area, int screen = 0, QRect region = {})
{
    Command command = make(Kind::shot);
    command.area = area;
    command.screen = screen;
    command.region = region;
    command.raw = true;
    return command;
}

// Place 1 is what "--pin-recent" yields without a number. A message leaves it out, as the word
// count check further down relies on.
Command recentOf(int place)
{
    Command command = make(Kind::pinRecent);
    command.recent = place;
    return command;
}

// Resolves against the working directory at the time of the test, which is where parse must
// resolve relative --pin and --path arguments for the rows to match.
QString here(const char* relative)
{
    return QDir::current().absoluteFilePath(QString::fromUtf8(relative));
}

class CommandParsing : public ::testing::TestWithParam<ParseCase> {};

} // namespace

// The program name is prepended because parse skips the first element, as with argv. Only the
// presence of an error is compared here; its wording is checked by MistakesNameWhatWasWrong.
TEST_P(CommandParsing, ReadsTheCommandItsOptionsAndItsMistakes)
{
    const ParseCase& entry = GetParam();
    const CommandLine commandLine = CommandLine::parse(QStringList{"lumaquill"} + entry.arguments);
    EXPECT_EQ(commandLine.command, entry.command);
    EXPECT_EQ(!commandLine.error.isEmpty(), entry.error) << commandLine.error.toStdString();
}

// Worked limits from the rows: "0.25" gives 250 ms, and "3600.000" is accepted as 3600000, but
// "3600.001" is refused, so the ceiling includes exactly 3600 s. "0.0001", "0,5", "3s" and "-1"
// are refused. "-cp" is not read as "-c -p": it is ignored as unknown, which leaves "--full"
// without a destination, and that is the error, as in "fullAlone". The last argument names each
// instantiation after its row, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandParsing,
    ::testing::Values(
        ParseCase{"none", {}, std::nullopt},
        ParseCase{"capture", {"--capture"}, make(Kind::capture)},
        ParseCase{"captureDelayed", {"--capture", "--delay", "3"}, make(Kind::capture, 3000)},
        ParseCase{
            "delayFirst", {"--delay", "2", "--quick-capture"}, make(Kind::quickCapture, 2000)},
        ParseCase{"delayInFractions", {"--capture", "-d", "0.25"}, make(Kind::capture, 250)},
        ParseCase{"delayLongest", {"--capture", "-d", "3600.000"}, make(Kind::capture, 3600000)},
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
        ParseCase{"fullToClipboardShort", {"--full", "-c"}, fullOf(true, {})},
        ParseCase{"fullToPath", {"--full", "--path", "shot.png"}, fullOf(false, here("shot.png"))},
        ParseCase{"fullToPathShort", {"--full", "-p", "Shot.PNG"}, fullOf(false, here("Shot.PNG"))},
        ParseCase{"fullBothDelayed",
                  {"--clipboard", "--delay", "1", "--path", "/tmp", "--full"},
                  fullOf(true, "/tmp", 1000)},
        ParseCase{"fullRaw", {"--full", "--raw"}, rawOf(Command::Area::full)},
        ParseCase{"screenUnderThePointer", {"--screen", "-r"}, rawOf(Command::Area::screen)},
        ParseCase{"screenNumbered", {"--screen", "2", "--raw"}, rawOf(Command::Area::screen, 2)},
        ParseCase{"region",
                  {"--region", "800x600+10+20", "--raw"},
                  rawOf(Command::Area::region, 0, QRect(10, 20, 800, 600))},
        ParseCase{"lastRegion", {"--last-region", "--raw"}, rawOf(Command::Area::lastRegion)},
        ParseCase{"sameCommandTwice", {"--capture", "--capture"}, make(Kind::capture)},
        ParseCase{
            "unknownDoubleDashSwitchIsIgnored", {"--capture", "--verbose"}, make(Kind::capture)},
        ParseCase{"switchesAreCaseSensitive", {"--Capture"}, std::nullopt},
        ParseCase{"unknownSingleDashSwitchIsIgnored", {"-x"}, std::nullopt},
        ParseCase{"combinedShortSwitches", {"--full", "-cp", "a.png"}, std::nullopt, true},
        ParseCase{"aLoneDashIsIgnored", {"-"}, std::nullopt},
        ParseCase{"strayArgumentIsIgnored", {"--capture", "extra"}, make(Kind::capture)},
        ParseCase{"twoCommands", {"--capture", "--pin"}, std::nullopt, true},
        ParseCase{"twoAreas", {"--full", "--screen", "--raw"}, std::nullopt, true},
        ParseCase{"areaAndCapture", {"--capture", "--region", "1x1+0+0", "-r"}, std::nullopt, true},
        ParseCase{"fullAlone", {"--full"}, std::nullopt, true},
        ParseCase{"lastRegionAlone", {"--last-region"}, std::nullopt, true},
        ParseCase{"clipboardWithoutArea", {"--capture", "--clipboard"}, std::nullopt, true},
        ParseCase{"rawWithoutArea", {"--raw"}, std::nullopt, true},
        ParseCase{"pathWithoutArea", {"-p", "/tmp/a.png"}, std::nullopt, true},
        ParseCase{"pathWithoutValue", {"--full", "--path"}, std::nullopt, true},
        ParseCase{"pathNotPng", {"--full", "--path", "/tmp/shot.jpg"}, std::nullopt, true},
        ParseCase{
            "pathWithoutExtension", {"--full", "-p", "/tmp/no-such-folder-x"}, std::nullopt, true},
        ParseCase{
            "pathMissingFolder", {"--full", "-p", "/tmp/no-such-folder-x/"}, std::nullopt, true},
        ParseCase{"screenNotANumber", {"--screen", "left", "-r"}, std::nullopt, true},
        ParseCase{"screenZero", {"--screen", "0", "-r"}, std::nullopt, true},
        ParseCase{"regionWithoutValue", {"-r", "--region"}, std::nullopt, true},
        ParseCase{"regionOfNoSize", {"--region", "0x10+0+0", "-r"}, std::nullopt, true},
        ParseCase{"regionNegative", {"--region", "10x10-5+0", "-r"}, std::nullopt, true},
        ParseCase{"regionOtherNotation", {"--region", "0,0 10x10", "-r"}, std::nullopt, true},
        ParseCase{"delayWithoutValue", {"--capture", "--delay"}, std::nullopt, true},
        ParseCase{"delayNotANumber", {"--capture", "--delay", "3s"}, std::nullopt, true},
        ParseCase{"delayNegative", {"--capture", "--delay", "-1"}, std::nullopt, true},
        ParseCase{"delayTooLong", {"--capture", "--delay", "3600.001"}, std::nullopt, true},
        ParseCase{"delayFinerThanMilliseconds", {"--capture", "-d", "0.0001"}, std::nullopt, true},
        ParseCase{"delayWithComma", {"--capture", "-d", "0,5"}, std::nullopt, true},
        ParseCase{"delayForPin", {"--pin", "--delay", "1"}, std::nullopt, true},
        ParseCase{"delayAlone", {"--delay", "1"}, std::nullopt, true},
        ParseCase{"pinRecentZero", {"--pin-recent", "0"}, std::nullopt, true},
        ParseCase{"pinRecentBeyondTheMenu", {"--pin-recent", "4"}, std::nullopt, true},
        ParseCase{"pinRecentNotAPlace", {"--pin-recent", "newest"}, std::nullopt, true},
        ParseCase{"delayForPinRecent", {"--pin-recent", "--delay", "1"}, std::nullopt, true}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The help and version flags are set whatever else is on the line, including unknown switches.
// Switch matching is case-sensitive, so "--Help" sets nothing.
TEST(CommandLine, HelpAndVersionAreReadWithAnythingElse)
{
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "--capture", "--help"}).help);
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "-x", "-h"}).help);
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "--version"}).version);
    EXPECT_TRUE(CommandLine::parse({"lumaquill", "-v"}).version);
    EXPECT_FALSE(CommandLine::parse({"lumaquill", "--Help"}).help);
}

// A path without a ".png" extension is normally an error ("pathWithoutExtension"), but one naming
// an existing folder is accepted. The folder is tried both with and without a trailing slash. A
// trailing slash on a missing folder is still refused ("pathMissingFolder").
TEST(CommandLine, APathIntoAnExistingFolderIsTakenWithoutAnExtension)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString& path : {folder.path(), folder.path() + u'/'}) {
        const CommandLine commandLine = CommandLine::parse({"lumaquill", "--full", "-p", path});
        EXPECT_TRUE(commandLine.error.isEmpty()) << commandLine.error.toStdString();
    }
}

// Each error must contain the named text: the required ".png" extension for a wrong suffix, and
// the offending switch for "--raw" without an area and for "--screen" without "--raw".
TEST(CommandLine, MistakesNameWhatWasWrong)
{
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"--full", "-p", "/tmp/shot.jpg"}, ".png"},
        {{"--raw"}, "--raw"},
        {{"--screen"}, "--screen"},
    };
    for (const auto& entry : cases) {
        const QString error = CommandLine::parse(QStringList{"lumaquill"} + entry.arguments).error;
        EXPECT_TRUE(error.contains(QString::fromUtf8(entry.named))) << error.toStdString();
    }
}

// Every unknown switch, whether it has one dash or two, adds its own warning in argument order.
// The plain argument "extra" adds none. "-cp" is again treated as unknown, and here it causes no
// error because "--capture" needs no destination.
TEST(CommandLine, UnknownSwitchesAreIgnoredWithAWarningEachAndOtherArgumentsSilently)
{
    const CommandLine commandLine =
        CommandLine::parse({"lumaquill", "--frobnicate", "extra", "-P", "--capture", "-cp"});
    EXPECT_TRUE(commandLine.error.isEmpty()) << commandLine.error.toStdString();
    EXPECT_EQ(commandLine.command, make(Kind::capture));
    EXPECT_EQ(commandLine.warnings,
              (QStringList{"忽略未知选项 --frobnicate", "忽略未知选项 -P", "忽略未知选项 -cp"}));
}

// Short forms are searched with a trailing comma. Without it, "-p" would also be found inside
// "--pin" or "--path", and the check could pass with no short switch listed at all.
TEST(CommandLine, UsageNamesEverySwitch)
{
    const QString usage = CommandLine::usage();
    for (const char* name : {"--capture",     "--quick-capture",
                             "--pin",         "--toggle-pins",
                             "--settings",    "--pin-recent",
                             "--open-folder", "--full",
                             "--screen",      "--region",
                             "--last-region", "--clipboard",
                             "--path",        "--raw",
                             "--delay",       "--profile",
                             "--demo",        "--smoke-test",
                             "--help",        "--version",
                             "-h,",           "-v,",
                             "-p,",           "-c,",
                             "-d,",           "-r,"})
        EXPECT_TRUE(usage.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(usage.startsWith(QStringLiteral("用法：")));
}

// Every command a running copy can take comes back from its message unchanged.
TEST(CommandMessage, EveryHandedOverCommandSurvivesTheRoundTrip)
{
    // The delays of 1 ms and 1250 ms exercise fractional seconds, and Command::maxDelaySeconds and
    // Command::maxRecent are the upper limits. The pin path holds spaces, non-ASCII letters, a
    // percent sign and a newline, so the message's escaping must keep the result on one line and
    // still read back unchanged.
    const std::vector<Command> commands{
        make(Kind::reopen),
        make(Kind::capture),
        make(Kind::capture, 5000),
        make(Kind::capture, 500),
        make(Kind::capture, 1250),
        make(Kind::capture, 1),
        make(Kind::quickCapture, Command::maxDelaySeconds * 1000),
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
        // A message is the kind word alone when there is no file, no delay and the place is the
        // default 1. Otherwise it carries exactly one more word, since none of these commands sets
        // more than one of file, delay and place.
        EXPECT_EQ(message.split(u' ').size(),
                  command.file.isEmpty() && !command.delayMilliseconds && command.recent == 1 ? 1
                                                                                              : 2);
        EXPECT_EQ(Command::fromMessage(message), command);
        // The first word must belong to the vocabulary that Command::words() lists, which is what
        // fromMessage accepts.
        EXPECT_TRUE(Command::words().contains(message.section(u' ', 0, 0)));
    }
}

// A shot command yields an empty message, and "full" is no word of the vocabulary, so such a shot
// is never written as a message and a message saying "full" is not read back.
TEST(CommandMessage, FullScreenShotsAreNeverHandedOver)
{
    EXPECT_TRUE(fullOf(true, "/tmp").message().isEmpty());
    EXPECT_FALSE(Command::words().contains(QStringLiteral("full")));
}

TEST(CommandMessage, OnlyWhatAMessageWritesIsRead)
{
    // fromMessage accepts only the exact form that message() writes. It refuses extra or misplaced
    // spaces, "delay=0" (no delay is written by leaving the field out), leading zeros, trailing or
    // missing digits around the point, repeated fields, and fields that do not belong to the kind.
    // It also refuses relative or empty files, percent escapes that message() never produces, the
    // default "recent=1", unknown words and a capitalised kind.
    for (const char* bad : {"",
                            "capture ",
                            " capture",
                            "capture  delay=1",
                            "capture delay=0",
                            "capture delay=01",
                            "capture delay=3601",
                            "capture delay=-1",
                            "capture delay=0.50",
                            "capture delay=.5",
                            "capture delay=1.",
                            "capture delay=0.0",
                            "capture delay=1.0001",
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
                            "screen",
                            "shot",
                            "quit",
                            "Capture"})
        EXPECT_FALSE(Command::fromMessage(QString::fromUtf8(bad)).has_value()) << bad;
}
