/*
 * Writes, reads and removes the desktop entry that starts the program at login. entryPath finds
 * the file; isEnabled reads only that file and looks for Hidden=true in its [Desktop Entry] group;
 * enable writes the text of entry() in one step; disable deletes the file. entry builds the whole
 * file, and its Exec line comes from execValue: each argument goes through quoteArgument, the
 * results are joined with spaces, and escapeString runs over the joined line.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace lumaquill {

namespace {

// An argument holding any of these is quoted in Exec.
const QString reservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Inside double quotes these take a backslash.
const QString escapedInQuotes = QStringLiteral("\"`$\\");

// Puts the path in front of Qt's error text, so the thrown message says which file failed.
[[noreturn]] void fileFailure(const QString& path, const QString& errorString)
{
    throw std::runtime_error((path + QStringLiteral(": ") + errorString).toStdString());
}

// Example: "a b%c" has a space, so it becomes "a b%%c" in double quotes; "x$y" becomes "x\$y" in
// double quotes. An empty argument becomes "" so that it still counts as an argument.
QString quoteArgument(const QString& argument)
{
    QString result;
    const bool quoted =
        argument.isEmpty() || std::any_of(argument.begin(), argument.end(), [](QChar character) {
            return reservedCharacters.contains(character);
        });
    if (quoted)
        result += u'"';
    for (const QChar character : argument) {
        // Every character in escapedInQuotes is also in reservedCharacters, so an argument holding
        // one is always quoted and its backslash is always inside quotes.
        if (quoted && escapedInQuotes.contains(character))
            result += u'\\';
        // A lone "%" would start a field code.
        if (character == u'%')
            result += u'%';
        result += character;
    }
    if (quoted)
        result += u'"';
    return result;
}

// The file format's own escapes for a string value, applied after the Exec quoting.
QString escapeString(const QString& value)
{
    // Runs after the quoting, so a backslash that quoteArgument added is doubled: \$ is stored as
    // \\$, and reading the file gives back \$ for the Exec rules.
    QString result;
    for (const QChar character : value) {
        switch (character.unicode()) {
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'\n':
            result += QStringLiteral("\\n");
            break;
        case u'\t':
            result += QStringLiteral("\\t");
            break;
        case u'\r':
            result += QStringLiteral("\\r");
            break;
        default:
            result += character;
        }
    }
    return result;
}

} // namespace

Autostart::Autostart(QString program, std::optional<QString> profile)
    : program(std::move(program)), profile(std::move(profile))
{
}

QString Autostart::entryPath()
{
    // Falls back to ~/.config when the variable is unset, empty or relative.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative value.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/lumaquill.desktop");
}

bool Autostart::isEnabled()
{
    QFile file(entryPath());
    // A missing or unreadable file counts as not enabled.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    QTextStream lines(&file);
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        // Each group header starts a new group, so a Hidden key in any other group is ignored.
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0)
            continue;
        if (line.left(equals).trimmed() == QStringLiteral("Hidden") &&
            line.mid(equals + 1).trimmed() == QStringLiteral("true"))
            return false;
    }
    // Any readable file without Hidden=true in the main group counts as enabled, an empty file
    // included.
    return true;
}

void Autostart::enable() const
{
    const QString path = entryPath();
    // This overload throws std::filesystem::filesystem_error when the folder cannot be made.
    std::filesystem::create_directories(
        QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
    // QSaveFile writes to a temporary file and replaces the entry only on commit. After any
    // earlier failure the old entry stays as it was.
    QSaveFile output(path);
    if (!output.open(QIODevice::WriteOnly))
        fileFailure(path, output.errorString());
    const QByteArray data = entry().toUtf8();
    // A short write is treated as a failure.
    if (output.write(data) != data.size())
        fileFailure(path, output.errorString());
    if (!output.commit())
        fileFailure(path, output.errorString());
}

void Autostart::disable()
{
    std::error_code error;
    // With an error_code, a file that does not exist is not an error, so disabling twice does
    // nothing.
    std::filesystem::remove(QFile::encodeName(entryPath()).toStdString(), error);
    if (error)
        throw std::filesystem::filesystem_error("Cannot remove the autostart entry",
                                                QFile::encodeName(entryPath()).toStdString(),
                                                error);
}

QString Autostart::entry() const
{
    // The path and each option are separate arguments, so each one is quoted on its own.
    QStringList command{program};
    if (profile)
        command << QStringLiteral("--profile") << *profile;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Lumaquill\n"
                          "Name[zh_CN]=Lumaquill 截图\n"
                          "Comment=Capture, annotate and pin screenshots\n"
                          "Comment[zh_CN]=截图 · 标注 · 桌面贴图\n"
                          "Icon=org.lumaquill.Lumaquill\n"
                          "Exec=") +
           execValue(command) +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

QString Autostart::execValue(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << quoteArgument(argument);
    return escapeString(quoted.join(u' '));
}

} // namespace lumaquill
