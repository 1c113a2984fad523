#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <array>
#include <utility>

namespace lumaquill {

namespace {

using Kind = Command::Kind;

struct CommandSwitch {
    const char* name;
    Kind kind;
    // The word of the handed-over message; none for a command the launch does itself.
    const char* word;
};

const std::array<CommandSwitch, 8> commandSwitches{{
    {"--capture", Kind::capture, "capture"},
    {"--quick-capture", Kind::quickCapture, "quick-capture"},
    {"--pin", Kind::pin, "pin"},
    {"--toggle-pins", Kind::togglePins, "toggle-pins"},
    {"--settings", Kind::settings, "settings"},
    {"--pin-recent", Kind::pinRecent, "pin-recent"},
    {"--open-folder", Kind::openFolder, "open-folder"},
    {"--full", Kind::full, nullptr},
}};

const QString reopenWord = QStringLiteral("reopen");
const QString delayKey = QStringLiteral("delay=");
const QString fileKey = QStringLiteral("file=");
const QString recentKey = QStringLiteral("recent=");

const CommandSwitch* switchOf(Kind kind)
{
    for (const CommandSwitch& entry : commandSwitches)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

bool takesDelay(Kind kind)
{
    return kind == Kind::capture || kind == Kind::quickCapture || kind == Kind::full;
}

// Seconds as plain decimal digits, without sign or spaces, within the bound.
std::optional<int> parseSeconds(const QString& text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    for (const QChar character : text)
        if (character < u'0' || character > u'9')
            return std::nullopt;
    const int seconds = text.toInt();
    if (seconds > Command::maxDelaySeconds)
        return std::nullopt;
    return seconds;
}

// A recent shot's place: one digit from 1 to Command::maxRecent.
std::optional<int> parseRecent(const QString& text)
{
    if (text.size() != 1 || text.at(0) < u'1' || text.at(0) > QChar(u'0' + Command::maxRecent))
        return std::nullopt;
    return text.toInt();
}

// A path in a message: every byte that is not printable ASCII, and the escape sign itself, as
// "%XX" with upper-case digits. So a message stays one line of words separated by spaces.
QString escapePath(const QString& path)
{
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
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character != u'%') {
            if (character.unicode() <= 0x20 || character.unicode() >= 0x7f)
                return std::nullopt;
            bytes += static_cast<char>(character.unicode());
            continue;
        }
        if (at + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text.at(at + 1));
        const int low = hexValue(text.at(at + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        const int value = high * 16 + low;
        if (value > 0x20 && value < 0x7f && value != '%')
            return std::nullopt;
        bytes += static_cast<char>(value);
        at += 2;
    }
    const QString path = QString::fromUtf8(bytes);
    if (path.toUtf8() != bytes || bytes.contains('\0'))
        return std::nullopt;
    return path;
}

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QStringList Command::words()
{
    QStringList list{reopenWord};
    for (const CommandSwitch& entry : commandSwitches)
        if (entry.word)
            list.append(QString::fromLatin1(entry.word));
    return list;
}

QString Command::message() const
{
    if (kind == Kind::reopen)
        return reopenWord;
    const CommandSwitch* entry = switchOf(kind);
    if (!entry || !entry->word)
        return QString();
    QString line = QString::fromLatin1(entry->word);
    if (takesDelay(kind) && delaySeconds > 0)
        line += u' ' + delayKey + QString::number(delaySeconds);
    if (kind == Kind::pin && !file.isEmpty())
        line += u' ' + fileKey + escapePath(file);
    if (kind == Kind::pinRecent && recent != 1)
        line += u' ' + recentKey + QString::number(recent);
    return line;
}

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
    if (takesDelay(command.kind) && argument.startsWith(delayKey)) {
        const auto seconds = parseSeconds(argument.mid(delayKey.size()));
        if (!seconds || *seconds == 0 || argument.at(delayKey.size()) == u'0')
            return std::nullopt;
        command.delaySeconds = *seconds;
        return command;
    }
    if (command.kind == Kind::pin && argument.startsWith(fileKey)) {
        const auto path = unescapePath(argument.mid(fileKey.size()));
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

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine commandLine;
    QStringList commandsGiven;
    bool delayGiven = false;
    QStringList fullOptions;
    Command command;

    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& argument = arguments.at(at);
        const bool hasNext = at + 1 < arguments.size();
        const CommandSwitch* commandSwitch = nullptr;
        for (const CommandSwitch& entry : commandSwitches)
            if (argument == QLatin1String(entry.name))
                commandSwitch = &entry;

        if (commandSwitch) {
            if (!commandsGiven.contains(argument))
                commandsGiven.append(argument);
            command.kind = commandSwitch->kind;
            // The file is optional: a following switch is no file.
            if (commandSwitch->kind == Kind::pin && hasNext &&
                !arguments.at(at + 1).startsWith(QStringLiteral("--")))
                command.file = absolute(arguments.at(++at));
            // So is the place among the recent shots; anything else there is a mistake.
            if (commandSwitch->kind == Kind::pinRecent && hasNext &&
                !arguments.at(at + 1).startsWith(QStringLiteral("--"))) {
                if (const auto recent = parseRecent(arguments.at(++at)))
                    command.recent = *recent;
                else
                    commandLine.error =
                        QStringLiteral("--pin-recent 后面可以给 1 到 %1 之间的序号（1 "
                                       "为最新的截图）。")
                            .arg(Command::maxRecent);
            }
        } else if (argument == QStringLiteral("--demo")) {
            commandLine.demo = true;
        } else if (argument == QStringLiteral("--smoke-test")) {
            commandLine.smokeTest = true;
        } else if (argument == QStringLiteral("--help")) {
            commandLine.help = true;
        } else if (argument == QStringLiteral("--version")) {
            commandLine.version = true;
        } else if (argument == QStringLiteral("--profile")) {
            // The first one counts; as the last argument it is ignored.
            if (hasNext && !commandLine.profile)
                commandLine.profile = absolute(arguments.at(at + 1));
            if (hasNext)
                ++at;
        } else if (argument == QStringLiteral("--clipboard")) {
            command.clipboard = true;
            fullOptions.append(argument);
        } else if (argument == QStringLiteral("--path")) {
            if (!hasNext) {
                commandLine.error = QStringLiteral("--path 后面需要一个文件或文件夹。");
                continue;
            }
            command.path = absolute(arguments.at(++at));
            fullOptions.append(argument);
        } else if (argument == QStringLiteral("--delay")) {
            const auto seconds = hasNext ? parseSeconds(arguments.at(at + 1)) : std::nullopt;
            if (!seconds) {
                commandLine.error = QStringLiteral("--delay 后面需要 0 到 %1 之间的整数秒数。")
                                        .arg(Command::maxDelaySeconds);
                continue;
            }
            ++at;
            command.delaySeconds = *seconds;
            delayGiven = true;
        } else if (argument.startsWith(QStringLiteral("--"))) {
            commandLine.warnings.append(QStringLiteral("忽略未知选项 %1").arg(argument));
        }
    }

    if (commandLine.demo && !commandLine.profile) {
        // A fresh name per run, so two demonstrations never share their throw-away settings.
        // Nothing is created here; the settings store makes the folder when it writes.
        commandLine.profile =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("Lumaquill-demo-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        commandLine.throwAwayProfile = true;
    }

    if (!commandLine.error.isEmpty())
        return commandLine;
    if (commandsGiven.size() > 1) {
        commandLine.error =
            QStringLiteral("一次只能给出一个命令，这里有 %1。").arg(commandsGiven.join(u'、'));
    } else if (!fullOptions.isEmpty() && command.kind != Kind::full) {
        commandLine.error = QStringLiteral("--clipboard 和 --path 只能与 --full 一起使用。");
    } else if (command.kind == Kind::full && fullOptions.isEmpty()) {
        commandLine.error = QStringLiteral("--full 需要 --clipboard 或 --path（也可两者都给）。");
    } else if (delayGiven && !(commandsGiven.size() == 1 && takesDelay(command.kind))) {
        commandLine.error =
            QStringLiteral("--delay 只能与 --capture、--quick-capture 或 --full 一起使用。");
    }
    if (commandLine.error.isEmpty() && !commandsGiven.isEmpty())
        commandLine.command = command;
    return commandLine;
}

QString CommandLine::usage()
{
    return QStringLiteral(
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
        "整屏截图（由本次启动自己完成，不打开编辑器）：\n"
        "  --full                 截取鼠标所在的整个屏幕，保持原始像素\n"
        "  --clipboard            把整屏截图放到剪贴板，程序一直提供它，直到别的程序占用剪贴板\n"
        "  --path 文件|文件夹     把整屏截图存为 PNG 文件，或以新名字存入该文件夹\n"
        "\n"
        "  --delay 秒数           截图前等待的秒数（用于 --capture、--quick-capture 和 --full）\n"
        "\n"
        "其他选项：\n"
        "  --profile 文件夹       把设置保存在该文件夹中，而不是默认位置\n"
        "  --demo                 演示模式：在准备好的图片上打开编辑器，不注册快捷键\n"
        "  --smoke-test           自检，每项检查输出一行 ok:\n"
        "  --help                 显示本帮助并退出\n"
        "  --version              显示版本并退出\n"
        "\n"
        "退出状态：0 成功；1 操作失败；2 命令行有误。\n");
}

} // namespace lumaquill
