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

std::string typeName(const Json& value)
{
    if (value.is_number_unsigned() || value.is_number_integer())
        return "integer";
    return value.type_name();
}

[[noreturn]] void decodingFailure(const std::string& where, const std::string& problem)
{
    throw std::runtime_error("Cannot decode settings: " + where + ": " + problem);
}

// A JSON number that is whole and inside [0, limit], or a decoding failure naming the member.
// A whole number written with a fraction part (31.0) is still whole and accepted.
std::uint64_t wholeNumber(const Json& value, std::uint64_t limit, const std::string& where)
{
    const std::string expected =
        "expected a whole number from 0 to " + std::to_string(limit) + ", found ";
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > limit)
            decodingFailure(where, expected + value.dump());
        return number;
    }
    if (value.is_number_integer()) {
        // The parser gives this type to negative numbers, and to "-0".
        if (value.get<std::int64_t>() != 0)
            decodingFailure(where, expected + value.dump());
        return 0;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 is exactly representable, so the comparison below excludes it and beyond.
        if (std::isfinite(number) && number >= 0 && std::trunc(number) == number &&
            number < 18446744073709551616.0 && static_cast<std::uint64_t>(number) <= limit)
            return static_cast<std::uint64_t>(number);
        decodingFailure(where, expected + value.dump());
    }
    decodingFailure(where, expected + typeName(value));
}

Shortcut decodeShortcut(const Json& value, const std::string& where)
{
    if (!value.is_object())
        decodingFailure(where, "expected an object with \"keyCode\" and \"modifiers\", found " +
                                   typeName(value));
    for (const char* member : {"keyCode", "modifiers"}) {
        const auto found = value.find(member);
        if (found == value.end() || found->is_null())
            decodingFailure(where, std::string("missing \"") + member + "\"");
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
        decodingFailure("top level", "expected an object, found " + typeName(document));

    Settings settings;
    if (const Json* directory = presentMember(document, "saveDirectory")) {
        if (!directory->is_string())
            decodingFailure("saveDirectory", "expected a string, found " + typeName(*directory));
        settings.saveDirectory = QString::fromStdString(directory->get<std::string>());
    }
    if (const Json* shortcuts = presentMember(document, "shortcuts")) {
        if (!shortcuts->is_object())
            decodingFailure("shortcuts", "expected an object, found " + typeName(*shortcuts));
        for (const auto& [name, value] : shortcuts->items())
            settings.shortcuts[QString::fromStdString(name)] =
                decodeShortcut(value, "shortcuts." + name);
    }
    if (const Json* setup = presentMember(document, "hasCompletedSetup")) {
        if (!setup->is_boolean())
            decodingFailure("hasCompletedSetup",
                            "expected true or false, found " + typeName(*setup));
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
    if (!saveDirectory.startsWith(QLatin1Char('/')) && !saveDirectory.startsWith(QLatin1Char('~')))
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
    Json document;
    try {
        document = Json::parse(json.constBegin(), json.constEnd());
    } catch (const Json::exception& error) {
        // nlohmann's exceptions are not runtime_errors; callers catch one family of errors.
        throw std::runtime_error(std::string("Cannot decode settings: ") + error.what());
    }
    return decodeSettings(document);
}

} // namespace lumaquill
