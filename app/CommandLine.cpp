/*
 * Turns the launch arguments into a CommandLine, and turns a Command into the one-line message a
 * running copy accepts and back again. One table of switches maps each command switch to its Kind
 * and its message word. The parser and message()/fromMessage() both search that table. Parser
 * walks the arguments once, keeping its cursor `at`. value() and optionalValue() move that cursor
 * forward when a switch consumes its value. Only the first error is kept, and the combination
 * checks run after every argument is read. fromMessage accepts only what message writes: the
 * shortest delay form, escaped absolute paths, and a recent place other than 1.
 */
#include "app/CommandLine.h"

#include "core/DesktopPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <array>
#include <utility>

namespace lumaquill {

namespace {

using Kind = Command::Kind;

// One switch of the table. `name` is compared whole and case-sensitively against each argument.
struct CommandSwitch {
    const char* name;
    Kind kind;
    // The word of the handed-over message; none for a command the launch does itself.
    const char* word;
};

// The four shot switches share Kind::shot, and areaOf tells them apart. They have no word, so
// message() gives an empty line for a shot and fromMessage can never produce one.
const std::array<CommandSwitch, 11> commandSwitches{{
    {"--capture", Kind::capture, "capture"},
    {"--quick-capture", Kind::quickCapture, "quick-capture"},
    {"--pin", Kind::pin, "pin"},
    {"--toggle-pins", Kind::togglePins, "toggle-pins"},
    {"--settings", Kind::settings, "settings"},
    {"--pin-recent", Kind::pinRecent, "pin-recent"},
    {"--open-folder", Kind::openFolder, "open-folder"},
    {"--full", Kind::shot, nullptr},
    {"--screen", Kind::shot, nullptr},
    {"--region", Kind::shot, nullptr},
    {"--last-region", Kind::shot, nullptr},
}};

// Called only for shot switches, so "--full" is the default case.
Command::Area areaOf(const QString& name)
{
    if (name == QLatin1String("--screen"))
        return Command::Area::screen;
    if (name == QLatin1String("--region"))
        return Command::Area::region;
    if (name == QLatin1String("--last-region"))
        return Command::Area::lastRegion;
    return Command::Area::full;
}

const QString reopenWord = QStringLiteral("reopen");
const QString delayKey = QStringLiteral("delay=");
const QString fileKey = QStringLiteral("file=");
const QString recentKey = QStringLiteral("recent=");

// Returns the first entry of that kind. For Kind::shot this is the --full entry, whose word is
// null. For Kind::reopen there is no entry, so it returns null.
const CommandSwitch* switchOf(Kind kind)
{
    for (const CommandSwitch& entry : commandSwitches)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

bool takesDelay(Kind kind)
{
    return kind == Kind::capture || kind == Kind::quickCapture || kind == Kind::shot;
}

// Seconds as plain decimal digits, with at most three after a point, without sign or spaces,
// within the bound; in milliseconds.
std::optional<int> parseSeconds(const QString& text)
{
    // The pattern allows up to four whole digits and one to three fraction digits. The fraction is
    // padded on the right to milliseconds: "0.5" becomes 0 s + "500" = 500 ms, and "2" pads an
    // empty group to "000", giving 2000 ms.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,4})(?:\\.([0-9]{1,3}))?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int milliseconds =
        match.captured(1).toInt() * 1000 + match.captured(2).leftJustified(3, u'0').toInt();
    // The bound is inclusive: "3600" gives 3600000 and passes, while "3600.001" gives 3600001 and
    // fails. "9999" fits the pattern but is rejected here.
    if (milliseconds > Command::maxDelaySeconds * 1000)
        return std::nullopt;
    return milliseconds;
}

// The shortest form parseSeconds reads back: "2", "0.5", "1.25".
QString formatSeconds(int milliseconds)
{
    QString text = QString::number(milliseconds / 1000);
    // Trailing zeros of the fraction are dropped: 1250 gives "1" and then "250", trimmed to
    // "1.25"; 500 gives "0.5"; 2000 has no fraction and stays "2".
    if (const int fraction = milliseconds % 1000) {
        QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

// A screen's number: 1 to 99, without leading zeros.
std::optional<int> parseScreen(const QString& text)
{
    // Rejects "0", "01" and anything with three digits.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]?")));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

// What follows an optional value is another switch, not the value.
bool isSwitch(const QString& argument)
{
    // Any leading dash counts, so "-", "-5" and "-1" are also taken as switches and never as
    // optional values.
    return argument.startsWith(u'-');
}

// A recent shot's place: one digit from 1 to Command::maxRecent.
std::optional<int> parseRecent(const QString& text)
{
    // With maxRecent 3, the upper character is '3', so only "1", "2" and "3" pass. "10" fails the
    // length check.
    if (text.size() != 1 || text.at(0) < u'1' || text.at(0) > QChar(u'0' + Command::maxRecent))
        return std::nullopt;
    return text.toInt();
}

// A path in a message: every byte that is not printable ASCII, and the escape sign itself, as
// "%XX" with upper-case digits. So a message stays one line of words separated by spaces.
QString escapePath(const QString& path)
{
    // Bytes 0x21 to 0x7E other than '%' are kept as they are. For example, a space becomes "%20",
    // '%' becomes "%25", and each byte of a non-ASCII character's UTF-8 form is escaped
    // separately.
    static const char digits[] = "0123456789ABCDEF";
    QByteArray escaped;
    for (const char byte : path.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if (value > 0x20 && value < 0x7f && value != '%') {
            escaped += byte;
        } else {
            escaped += '%';
            escaped += digits[value >> 4];
            escaped += digits[value & 0x0f];
        }
    }
    return QString::fromLatin1(escaped);
}

int hexValue(QChar digit)
{
    if (digit >= u'0' && digit <= u'9')
        return digit.unicode() - u'0';
    if (digit >= u'A' && digit <= u'F')
        return digit.unicode() - u'A' + 10;
    return -1;
}

// Only what escapePath writes: no needless escapes, no lower-case digits, valid UTF-8.
std::optional<QString> unescapePath(const QString& text)
{
    // Rejects a raw space, a control character or a non-ASCII character. Rejects an escape of a
    // character that would have been kept as is, so that each path has exactly one accepted
    // spelling.
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character != u'%') {
            if (character.unicode() <= 0x20 || character.unicode() >= 0x7f)
                return std::nullopt;
            bytes += static_cast<char>(character.unicode());
            continue;
        }
        // An escape needs two more characters: with "%2", at + 2 equals the size and the text is
        // rejected.
        if (at + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text.at(at + 1));
        const int low = hexValue(text.at(at + 2));
        // hexValue returns -1 for lower-case digits, so "%c3" is rejected.
        if (high < 0 || low < 0)
            return std::nullopt;
        const int value = high * 16 + low;
        if (value > 0x20 && value < 0x7f && value != '%')
            return std::nullopt;
        bytes += static_cast<char>(value);
        at += 2;
    }
    const QString path = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 decode to replacement characters. Those re-encode to
    // different bytes, so the comparison fails. "%00" passes the escape rules, so the NUL check is
    // needed separately.
    if (path.toUtf8() != bytes || bytes.contains('\0'))
        return std::nullopt;
    return path;
}

// Relative paths are resolved against the current folder at parse time. Because of this, a path
// handed to a running copy works whatever that copy's folder is.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

// "reopen" comes first, then the words of the seven handed-over commands in table order. The shot
// switches add nothing.
QStringList Command::words()
{
    QStringList list{reopenWord};
    for (const CommandSwitch& entry : commandSwitches)
        if (entry.word)
            list.append(QString::fromLatin1(entry.word));
    return list;
}

// Arguments are added only where they differ from the default, so a default command is a bare
// word. For example, a capture with 1500 ms gives "capture delay=1.5", and pinRecent at 1 gives
// just "pin-recent".
QString Command::message() const
{
    if (kind == Kind::reopen)
        return reopenWord;
    const CommandSwitch* entry = switchOf(kind);
    if (!entry || !entry->word)
        return QString();
    QString line = QString::fromLatin1(entry->word);
    if (takesDelay(kind) && delayMilliseconds > 0)
        line += u' ' + delayKey + formatSeconds(delayMilliseconds);
    if (kind == Kind::pin && !file.isEmpty())
        line += u' ' + fileKey + escapePath(file);
    if (kind == Kind::pinRecent && recent != 1)
        line += u' ' + recentKey + QString::number(recent);
    return line;
}

// Splitting on single spaces means that doubled spaces or an empty message leave empty parts.
// Those match no word or argument and are rejected. A "reopen" with any argument falls through to
// the final rejection.
std::optional<Command> Command::fromMessage(const QString& message)
{
    const QStringList parts = message.split(u' ');
    Command command;
    if (parts.front() != reopenWord) {
        const CommandSwitch* found = nullptr;
        for (const CommandSwitch& entry : commandSwitches)
            if (entry.word && parts.front() == QLatin1String(entry.word))
                found = &entry;
        if (!found)
            return std::nullopt;
        command.kind = found->kind;
    }
    if (parts.size() == 1)
        return command;
    // At most one argument, and only where the command has one.
    if (parts.size() > 2)
        return std::nullopt;
    const QString& argument = parts.at(1);
    // The delay argument must be in its shortest form: "delay=0.50" parses to 500 ms, but that
    // formats as "0.5", so it is rejected.
    if (takesDelay(command.kind) && argument.startsWith(delayKey)) {
        const QString seconds = argument.mid(delayKey.size());
        const auto milliseconds = parseSeconds(seconds);
        // Only the shortest form, and no wait of nothing.
        if (!milliseconds || *milliseconds == 0 || formatSeconds(*milliseconds) != seconds)
            return std::nullopt;
        command.delayMilliseconds = *milliseconds;
        return command;
    }
    if (command.kind == Kind::pin && argument.startsWith(fileKey)) {
        const auto path = unescapePath(argument.mid(fileKey.size()));
        // The path must be absolute, as the parser's absolute() makes it before message() writes
        // it.
        if (!path || !path->startsWith(u'/'))
            return std::nullopt;
        command.file = *path;
        return command;
    }
    // The newest is the message without an argument.
    if (command.kind == Kind::pinRecent && argument.startsWith(recentKey)) {
        const auto recent = parseRecent(argument.mid(recentKey.size()));
        if (!recent || *recent == 1)
            return std::nullopt;
        command.recent = *recent;
        return command;
    }
    return std::nullopt;
}

namespace {

// Reads one argument after another, remembering what was given; the first mistake counts.
class Parser {
public:
    // Keeps a reference to `arguments`, so the list must outlive the Parser. CommandLine::parse
    // uses both within one expression.
    explicit Parser(const QStringList& arguments) : arguments(arguments) {}

    CommandLine read();

private:
    void readArgument(const QString& argument);
    bool readCommand(const QString& argument);
    bool readOption(const QString& argument);
    void readDelay();
    std::optional<QString> value();
    std::optional<QString> optionalValue();
    void fail(const QString& reason);
    void checkCombination();
    void checkPath();

    const QStringList& arguments;
    // Starts at 1, so the first argument is never read as a switch.
    qsizetype at = 1;
    CommandLine commandLine;
    Command command;
    // Each command switch is recorded once, as typed. So "--capture --capture" counts as one
    // command, while "--full --screen" counts as two.
    QStringList commandsGiven;
    // The switches that only a shot takes (--path, --raw, --clipboard), as typed.
    QStringList outputsGiven;
    bool delayGiven = false;
};

CommandLine Parser::read()
{
    for (; at < arguments.size(); ++at)
        readArgument(arguments.at(at));

    // This runs even when an error was recorded.
    if (commandLine.demo && !commandLine.profile) {
        // A fresh name per run, so two demonstrations never share their throw-away settings.
        // Nothing is created here; the settings store makes the folder when it writes.
        commandLine.profile =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("Lumaquill-demo-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        commandLine.throwAwayProfile = true;
    }
    // Combinations are judged only if no argument failed, so the first reported error is always
    // the earliest one.
    if (commandLine.error.isEmpty())
        checkCombination();
    // With no command switch, `command` stays empty even if option fields were set. In that case
    // checkCombination has already rejected outputs or a delay.
    if (commandLine.error.isEmpty() && !commandsGiven.isEmpty())
        commandLine.command = command;
    return commandLine;
}

void Parser::readArgument(const QString& argument)
{
    // A value consumed by value() or optionalValue() has already moved `at` past itself, so it
    // never reaches here as an argument.
    if (readCommand(argument) || readOption(argument))
        return;
    // Other arguments have no meaning and are passed over; a switch nobody knows is said on
    // standard error, since it is most likely a mistyped one.
    if (isSwitch(argument))
        commandLine.warnings.append(CommandLine::tr("忽略未知选项 %1").arg(argument));
}

bool Parser::readCommand(const QString& argument)
{
    const CommandSwitch* commandSwitch = nullptr;
    for (const CommandSwitch& entry : commandSwitches)
        if (argument == QLatin1String(entry.name))
            commandSwitch = &entry;
    // A repeated or later command switch overwrites `kind`. Fields set by an earlier one, such as
    // `file`, stay. checkCombination rejects distinct commands afterwards.
    if (!commandSwitch)
        return false;
    if (!commandsGiven.contains(argument))
        commandsGiven.append(argument);
    command.kind = commandSwitch->kind;
    if (command.kind == Kind::shot)
        command.area = areaOf(argument);

    // The file is optional: a following switch is no file.
    if (command.kind == Kind::pin) {
        // In "--pin --settings", no file is taken, and --settings is read next as a second
        // command.
        if (const auto file = optionalValue())
            command.file = absolute(*file);
    }
    // So is the place among the recent shots; anything else there is a mistake.
    if (command.kind == Kind::pinRecent) {
        // "--pin-recent 4" fails. With no place given, `recent` keeps its default of 1, the
        // newest.
        if (const auto place = optionalValue()) {
            if (const auto recent = parseRecent(*place))
                command.recent = *recent;
            else
                fail(QStringLiteral("--pin-recent 后面可以给 1 到 %1 之间的序号（1 "
                                    "为最新的截图）。")
                         .arg(Command::maxRecent));
        }
    }
    if (argument == QLatin1String("--screen")) {
        // With no number, `screen` stays 0, which means the screen under the pointer. "--screen 0"
        // fails parseScreen.
        if (const auto number = optionalValue()) {
            if (const auto screen = parseScreen(*number))
                command.screen = *screen;
            else
                fail(CommandLine::tr("--screen 后面可以给屏幕的编号（从 1 开始），这里是“%1”。")
                         .arg(*number));
        }
    }
    if (argument == QLatin1String("--region")) {
        // value() takes the next argument even if it starts with a dash. A missing or unreadable
        // region takes the same error path.
        const auto text = value();
        const auto region = text ? DesktopPicture::parseRegion(*text) : std::nullopt;
        if (region)
            command.region = *region;
        else
            fail(CommandLine::tr("--region 后面需要“宽x高+X+Y”形式的区域，例如 800x600+0+0。"));
    }
    return true;
}

bool Parser::readOption(const QString& argument)
{
    if (argument == QLatin1String("--demo")) {
        commandLine.demo = true;
    } else if (argument == QLatin1String("--smoke-test")) {
        commandLine.smokeTest = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
        commandLine.help = true;
    } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
        commandLine.version = true;
    } else if (argument == QLatin1String("--profile")) {
        // The first one counts; as the last argument it is ignored.
        const auto folder = value();
        if (folder && !commandLine.profile)
            commandLine.profile = absolute(*folder);
    } else if (argument == QLatin1String("--clipboard") || argument == QLatin1String("-c")) {
        command.clipboard = true;
        outputsGiven.append(argument);
    } else if (argument == QLatin1String("--raw") || argument == QLatin1String("-r")) {
        command.raw = true;
        outputsGiven.append(argument);
    } else if (argument == QLatin1String("--path") || argument == QLatin1String("-p")) {
        const auto path = value();
        // The switch is recorded in outputsGiven even without a value. This has no effect on the
        // outcome, because the failure is already the kept error.
        if (!path)
            fail(QStringLiteral("--path 后面需要一个文件或文件夹。"));
        else
            command.path = absolute(*path);
        outputsGiven.append(argument);
    } else if (argument == QLatin1String("--delay") || argument == QLatin1String("-d")) {
        readDelay();
    } else {
        return false;
    }
    return true;
}

// Unlike fromMessage, this accepts "0". message() omits a delay of 0, so the two stay consistent.
// For example, "--delay 1.5" sets 1500 ms.
void Parser::readDelay()
{
    const auto text = value();
    const auto milliseconds = text ? parseSeconds(*text) : std::nullopt;
    if (!milliseconds) {
        fail(CommandLine::tr("--delay 后面需要 0 到 %1 之间的秒数，可以带小数，例如 0.5。")
                 .arg(Command::maxDelaySeconds));
        return;
    }
    command.delayMilliseconds = *milliseconds;
    delayGiven = true;
}

// The next argument, whatever it is.
std::optional<QString> Parser::value()
{
    // Advancing `at` here makes read()'s loop skip the value.
    if (at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(++at);
}

// The next argument unless it is a switch.
std::optional<QString> Parser::optionalValue()
{
    if (at + 1 >= arguments.size() || isSwitch(arguments.at(at + 1)))
        return std::nullopt;
    return arguments.at(++at);
}

// Only the first reason is kept. Later mistakes are dropped, so the user sees the earliest one.
void Parser::fail(const QString& reason)
{
    if (commandLine.error.isEmpty())
        commandLine.error = reason;
}

// The checks run in order and only the first that applies is reported. For example, "--full" alone
// fails for lack of an output; "--capture --raw" fails because an output needs a shot; "--delay 2"
// with no command fails the delay check. The path check comes last, when a shot with outputs is
// the only command left.
void Parser::checkCombination()
{
    if (commandsGiven.size() > 1) {
        fail(QStringLiteral("一次只能给出一个命令，这里有 %1。").arg(commandsGiven.join(u'、')));
    } else if (!outputsGiven.isEmpty() && command.kind != Kind::shot) {
        fail(CommandLine::tr("%1 只能与 --full、--screen、--region 或 --last-region 一起使用。")
                 .arg(outputsGiven.front()));
    } else if (command.kind == Kind::shot && outputsGiven.isEmpty()) {
        fail(CommandLine::tr("%1 需要 --clipboard、--path 或 --raw（可以同时给出几个）。")
                 .arg(commandsGiven.front()));
    } else if (delayGiven && !(commandsGiven.size() == 1 && takesDelay(command.kind))) {
        fail(CommandLine::tr("--delay 只能与 --capture、--quick-capture、--full、--screen、"
                             "--region 或 --last-region 一起使用。"));
    } else if (!command.path.isEmpty()) {
        checkPath();
    }
}

// A file is written as PNG only, so its name says so; a folder gets a new name inside.
void Parser::checkPath()
{
    // An existing folder is accepted as it is. A missing name ending in '/' is reported as a
    // missing folder. Any other name must end in ".png" in any case, so "a.PNG" passes. The parent
    // folder of the file is not checked here.
    const QFileInfo path(command.path);
    if (path.isDir())
        return;
    if (command.path.endsWith(u'/'))
        fail(CommandLine::tr("--path 给的文件夹“%1”不存在。").arg(command.path));
    else if (path.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        fail(CommandLine::tr("--path 只能写 PNG 图片：“%1”不以 .png 结尾，也不是已有的文件夹。")
                 .arg(command.path));
}

} // namespace

// Each call uses a fresh Parser, so no state carries over between parses.
CommandLine CommandLine::parse(const QStringList& arguments)
{
    return Parser(arguments).read();
}

QString CommandLine::helpHint()
{
    return tr("用 lumaquill --help 查看用法。");
}

// The whole text goes through tr() as one string. It describes exit statuses that are set outside
// this function.
QString CommandLine::usage()
{
    return tr(
        "用法：lumaquill [命令] [选项]\n"
        "\n"
        "Lumaquill 常驻系统托盘。不带命令启动时，若已有 Lumaquill 在运行，就打开它的设置窗口。\n"
        "\n"
        "命令（已有 Lumaquill 在运行时交给它执行，本次启动随即结束）：\n"
        "  --capture              开始截图\n"
        "  --quick-capture        框选即复制\n"
        "  --pin [文件]           贴图：钉住 PNG 或 JPEG "
        "文件；不给文件时钉住剪贴板中的图片或最近的截图\n"
        "  --toggle-pins          隐藏或显示全部贴图\n"
        "  --settings             打开设置窗口\n"
        "  --pin-recent [序号]    贴图：钉住最近截图中的一张，1 为最新的（默认），最多 3\n"
        "  --open-folder          打开保存文件夹\n"
        "\n"
        "直接截图（由本次启动自己完成，不打开编辑器，完成后退出；已有 Lumaquill 在运行时\n"
        "它的贴图也会截进去）。以下四种只能选一种：\n"
        "  --full                 截取全部屏幕，拼成一张图片\n"
        "  --screen [编号]        截取一个屏幕：不给编号时是鼠标所在的屏幕；编号从 1 开始，\n"
        "                         从左往右数，同一列的从上往下数\n"
        "  --region 宽x高+X+Y     截取桌面上的一块区域，例如 800x600+0+0。X11 上是整个桌面的\n"
        "                         像素坐标；Wayland 上是合成器布局中的坐标（逻辑像素，与\n"
        "                         swaymsg -t get_outputs 和 slurp 给出的相同），缩放的屏幕\n"
        "                         按它的实际像素截取。没有屏幕的部分为黑色\n"
        "  --last-region          截取编辑器上一次完成截图（复制、保存或贴图）时的选区，坐标\n"
        "                         与 --region 相同；还没有这样的选区时报错，退出状态 1\n"
        "以及至少一个输出（可以同时给出几个）：\n"
        "  -p, --path 文件|文件夹 存为 PNG 文件（文件名须以 .png 结尾，已有的文件整个替换），\n"
        "                         或以新名字 Lumaquill-<时间>.png 存入已有的文件夹；写好后\n"
        "                         打印“截图已保存：路径”（与 --raw 同用时打印到标准错误）\n"
        "  -r, --raw              把 PNG 数据写到标准输出，标准输出上不会有别的内容\n"
        "  -c, --clipboard        放到剪贴板；程序一直提供它（不显示窗口），直到别的程序\n"
        "                         占用剪贴板\n"
        "\n"
        "  -d, --delay 秒数       截图前等待的秒数，0 到 3600，可以带小数（例如 0.5）；用于\n"
        "                         --capture、--quick-capture 和直接截图\n"
        "\n"
        "其他选项：\n"
        "  --profile 文件夹       把设置保存在该文件夹中，而不是默认位置\n"
        "  --demo                 演示模式：在准备好的图片上打开编辑器，不注册快捷键\n"
        "  --smoke-test           自检，每项检查输出一行 ok:\n"
        "  -h, --help             显示本帮助并退出\n"
        "  -v, --version          显示版本并退出\n"
        "\n"
        "未知的选项（在标准错误上提示）和多余的参数都被忽略。\n"
        "退出状态：0 成功；1 操作失败；2 命令行有误。\n");
}

} // namespace lumaquill
