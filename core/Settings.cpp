#include "Settings.h"

#include "AppError.h"

#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace lumaquill {

namespace {

using Json = nlohmann::json;

// How deep a settings file may nest; its own members go three levels down.
constexpr int deepestNesting = 32;

std::string typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "整数";
    case Json::value_t::number_float:
        return "数字";
    case Json::value_t::string:
        return "字符串";
    case Json::value_t::object:
        return "对象";
    case Json::value_t::array:
        return "数组";
    case Json::value_t::boolean:
        return "布尔值";
    case Json::value_t::null:
        return "null";
    default:
        return "其他值";
    }
}

[[noreturn]] void damaged(const std::string& problem)
{
    throw std::runtime_error("设置文件已损坏：" + problem);
}

[[noreturn]] void decodingFailure(const std::string& where, const std::string& problem)
{
    damaged(where + " " + problem);
}

// A JSON number that is whole and inside [0, limit], or a decoding failure naming the member.
// A whole number written with a fraction part (31.0) is still whole and accepted.
std::uint64_t wholeNumber(const Json& value, std::uint64_t limit, const std::string& where)
{
    const std::string expected = "应为 0 到 " + std::to_string(limit) + " 的整数，实际为";
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > limit)
            decodingFailure(where, expected + " " + value.dump());
        return number;
    }
    if (value.is_number_integer()) {
        // The parser gives this type to negative numbers, and to "-0".
        if (value.get<std::int64_t>() != 0)
            decodingFailure(where, expected + " " + value.dump());
        return 0;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 is exactly representable, so the comparison below excludes it and beyond.
        if (std::isfinite(number) && number >= 0 && std::trunc(number) == number &&
            number < 18446744073709551616.0 && static_cast<std::uint64_t>(number) <= limit)
            return static_cast<std::uint64_t>(number);
        decodingFailure(where, expected + " " + value.dump());
    }
    decodingFailure(where, expected + typeName(value));
}

// The parser keeps every open array and object of a document, tens of bytes for each bracket,
// so a file of nothing but brackets would cost many times its size. Brackets inside strings do
// not count; anything malformed is left to the parser to report.
void refuseDeepNesting(const QByteArray& json)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype index = 0; index < json.size(); ++index) {
        const char byte = json[index];
        if (inString) {
            if (byte == '\\')
                ++index;
            else if (byte == '"')
                inString = false;
        } else if (byte == '"') {
            inString = true;
        } else if (byte == '[' || byte == '{') {
            if (++depth > deepestNesting)
                damaged("嵌套超过 " + std::to_string(deepestNesting) + " 层");
        } else if (byte == ']' || byte == '}') {
            --depth;
        }
    }
}

Shortcut decodeShortcut(const Json& value, const std::string& where)
{
    if (!value.is_object())
        decodingFailure(where,
                        "应为含有 \"keyCode\" 和 \"modifiers\" 的对象，实际为" + typeName(value));
    for (const char* member : {"keyCode", "modifiers"}) {
        const auto found = value.find(member);
        if (found == value.end() || found->is_null())
            decodingFailure(where, std::string("缺少 \"") + member + "\"");
    }
    Shortcut shortcut;
    shortcut.keyCode = static_cast<std::uint32_t>(wholeNumber(
        value.at("keyCode"), std::numeric_limits<std::uint32_t>::max(), where + ".keyCode"));
    // Stored bits stay as written, even outside the modifier mask: such a key matches no event.
    shortcut.modifiers = wholeNumber(
        value.at("modifiers"), std::numeric_limits<std::uint64_t>::max(), where + ".modifiers");
    return shortcut;
}

// The member's value, or nullptr when it is absent or null, both of which mean "use the default".
const Json* presentMember(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

Settings decodeSettings(const Json& document)
{
    if (!document.is_object())
        damaged("最外层应为对象，实际为" + typeName(document));

    Settings settings;
    if (const Json* directory = presentMember(document, "saveDirectory")) {
        if (!directory->is_string())
            decodingFailure("saveDirectory", "应为字符串，实际为" + typeName(*directory));
        settings.saveDirectory = QString::fromStdString(directory->get<std::string>());
    }
    if (const Json* shortcuts = presentMember(document, "shortcuts")) {
        if (!shortcuts->is_object())
            decodingFailure("shortcuts", "应为对象，实际为" + typeName(*shortcuts));
        for (const auto& [name, value] : shortcuts->items())
            settings.shortcuts[QString::fromStdString(name)] =
                decodeShortcut(value, "shortcuts." + name);
    }
    if (const Json* setup = presentMember(document, "hasCompletedSetup")) {
        if (!setup->is_boolean())
            decodingFailure("hasCompletedSetup", "应为 true 或 false，实际为" + typeName(*setup));
        settings.hasCompletedSetup = setup->get<bool>();
    }
    return settings;
}

template <std::size_t count>
bool hasDuplicate(const Settings& settings, const std::array<ShortcutAction, count>& scene)
{
    std::unordered_set<Shortcut> seen;
    for (ShortcutAction action : scene) {
        if (!seen.insert(settings.shortcut(action)).second)
            return true;
    }
    return false;
}

} // namespace

Settings::Settings(std::optional<QString> saveDirectory)
    : saveDirectory(saveDirectory ? *saveDirectory : defaultSaveDirectory()), shortcuts(defaults())
{
}

const std::map<QString, Shortcut>& Settings::defaults()
{
    static const std::map<QString, Shortcut> table{
        {rawValue(ShortcutAction::capture), Shortcut(122, 0)},
        {rawValue(ShortcutAction::quickCapture), Shortcut(122, Shortcut::command)},
        {rawValue(ShortcutAction::pin), Shortcut(99, 0)},
        {rawValue(ShortcutAction::togglePins), Shortcut(99, Shortcut::shift)},
        {rawValue(ShortcutAction::copy), Shortcut(122, 0)},
        {rawValue(ShortcutAction::save), Shortcut(1, 0)},
        {rawValue(ShortcutAction::cancel), Shortcut(53, 0)},
        {rawValue(ShortcutAction::undo), Shortcut(6, Shortcut::command)},
        {rawValue(ShortcutAction::redo), Shortcut(16, Shortcut::command)},
        {rawValue(ShortcutAction::resetZoom), Shortcut(29, 0)},
    };
    return table;
}

QString Settings::defaultSaveDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
           QStringLiteral("/Lumaquill");
}

Shortcut Settings::shortcut(ShortcutAction action) const
{
    const QString key = rawValue(action);
    if (const auto stored = shortcuts.find(key); stored != shortcuts.end())
        return stored->second;
    return defaults().at(key);
}

void Settings::validate() const
{
    // The system would cut a path at a NUL and create a folder nobody asked for.
    if ((!saveDirectory.startsWith(QLatin1Char('/')) &&
         !saveDirectory.startsWith(QLatin1Char('~'))) ||
        saveDirectory.contains(QChar(0)))
        throw AppError(QStringLiteral("请选择完整的截图保存路径。"));

    for (ShortcutAction action : allShortcutActions) {
        if (!shortcut(action).isUsable())
            throw AppError(title(action) + QStringLiteral("的按键无效。"));
    }

    for (ShortcutAction action : globalActions) {
        if (!shortcut(action).isGlobalUsable())
            throw AppError(globalShortcutRuleMessage(KeyNotation::Linux));
    }

    if (hasDuplicate(*this, globalActions) || hasDuplicate(*this, editorActions) ||
        hasDuplicate(*this, pinWindowActions))
        throw AppError(QStringLiteral("同一场景的快捷键不能重复。"));
}

Settings Settings::fromJson(const QByteArray& json)
{
    if (json.size() > largestFile)
        damaged("文件超过 1 MB");
    refuseDeepNesting(json);
    Json document;
    try {
        document = Json::parse(json.constBegin(), json.constEnd());
    } catch (const Json::exception& error) {
        // nlohmann's exceptions are not runtime_errors; callers catch one family of errors.
        damaged(std::string("不是有效的 JSON（") + error.what() + "）");
    }
    return decodeSettings(document);
}

} // namespace lumaquill
