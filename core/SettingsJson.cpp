// The settings file's writer. The file keeps one exact layout (sorted names, two spaces per
// level, " : ", "\/"), so that files written before and after a change compare line by line.

#include "Settings.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumaquill {

namespace {

void appendString(QByteArray& out, const QString& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text.toUtf8()) {
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(byte) < 0x20) {
                out += "\\u00";
                out += hexDigits[(byte >> 4) & 0xf];
                out += hexDigits[byte & 0xf];
            } else {
                out += byte; // UTF-8 bytes of non-ASCII text pass through unchanged
            }
        }
    }
    out += '"';
}

QByteArray indentation(int level)
{
    return QByteArray(level * 2, ' ');
}

// One member of an object: its name as UTF-8 (the sort key) and its already written value.
using Member = std::pair<QByteArray, QByteArray>;

// Names are sorted by their UTF-8 bytes, which orders every character by its code point.
QByteArray writeObject(std::vector<Member> members, int level)
{
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.first < b.first; });
    QByteArray out = "{\n";
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index > 0)
            out += ",\n";
        out += indentation(level + 1);
        appendString(out, QString::fromUtf8(members[index].first));
        out += " : ";
        out += members[index].second;
    }
    out += '\n';
    out += indentation(level);
    out += '}';
    return out;
}

QByteArray writeShortcut(const Shortcut& shortcut, int level)
{
    return writeObject({{"keyCode", QByteArray::number(shortcut.keyCode)},
                        {"modifiers", QByteArray::number(quint64(shortcut.modifiers))}},
                       level);
}

} // namespace

QByteArray Settings::toJson() const
{
    std::vector<Member> shortcutMembers;
    for (const auto& [name, shortcut] : shortcuts)
        shortcutMembers.emplace_back(name.toUtf8(), writeShortcut(shortcut, 2));

    QByteArray directory;
    appendString(directory, saveDirectory);
    return writeObject({{"hasCompletedSetup", hasCompletedSetup ? "true" : "false"},
                        {"saveDirectory", directory},
                        {"shortcuts", writeObject(std::move(shortcutMembers), 1)}},
                       0);
}

} // namespace lumaquill
