/*
 * Reads and writes the program's preferences as a small JSON object. fromJson parses leniently and
 * keeps a default for anything missing or mistyped, and toJson writes the boolean always and the
 * region only when one is set. PreferencesStore joins its folder with the file name. load falls
 * back to defaults for anything but a readable regular file of at most 64 KiB, while save creates
 * the folder and throws runtime_error naming the path if opening, writing or committing fails.
 */
#include "Preferences.h"

#include "DesktopPicture.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

namespace lumaquill {

namespace {

constexpr const char* notifyAfterSaveKey = "notifyAfterSave";
constexpr const char* lastRegionKey = "lastRegion";
// Far above any file this program writes; a larger one is not ours.
constexpr qint64 largestFile = 64 * 1024;

[[noreturn]] void fileFailure(const QString& path, const QString& errorString)
{
    throw std::runtime_error((path + QStringLiteral(": ") + errorString).toStdString());
}

// "WxH+X+Y", as the command line takes it.
std::optional<QRect> regionOf(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return DesktopPicture::parseRegion(QString::fromStdString(value.get<std::string>()));
}

} // namespace

Preferences Preferences::fromJson(const QByteArray& data)
{
    Preferences preferences;
    // The final false turns parse errors into a discarded value rather than an exception; that
    // value is not an object, so broken text yields the defaults.
    const auto document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!document.is_object())
        return preferences;
    const auto notify = document.find(notifyAfterSaveKey);
    if (notify != document.end() && notify->is_boolean())
        preferences.notifyAfterSave = notify->get<bool>();
    // A key that is present but holds a non-string leaves lastRegion empty, the same as its
    // default.
    if (const auto region = document.find(lastRegionKey); region != document.end())
        preferences.lastRegion = regionOf(*region);
    return preferences;
}

QByteArray Preferences::toJson() const
{
    // An unset lastRegion is left out entirely, so reading the file back gives nullopt again;
    // dump(2) indents by two spaces.
    nlohmann::json document{{notifyAfterSaveKey, notifyAfterSave}};
    if (lastRegion)
        document[lastRegionKey] = DesktopPicture::formatRegion(*lastRegion).toStdString();
    return QByteArray::fromStdString(document.dump(2) + "\n");
}

PreferencesStore::PreferencesStore(QString directory) : folder(std::move(directory)) {}

QString PreferencesStore::file() const
{
    return folder + QStringLiteral("/preferences.json");
}

Preferences PreferencesStore::load() const
{
    QFile input(file());
    // Only a regular file is read: a pipe or a device would block or never end.
    std::error_code error;
    // The error_code overload returns false for a missing path instead of throwing.
    if (!std::filesystem::is_regular_file(QFile::encodeName(file()).toStdString(), error))
        return Preferences();
    if (!input.open(QIODevice::ReadOnly) || input.size() > largestFile)
        return Preferences();
    return Preferences::fromJson(input.readAll());
}

void PreferencesStore::save(const Preferences& preferences) const
{
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString());
    // QSaveFile writes to a temporary file and replaces the real one only at commit; if a failure
    // throws first, its destructor discards the temporary.
    QSaveFile output(file());
    if (!output.open(QIODevice::WriteOnly))
        fileFailure(file(), output.errorString());
    const QByteArray data = preferences.toJson();
    // A short write counts as a failure too.
    if (output.write(data) != data.size())
        fileFailure(file(), output.errorString());
    if (!output.commit())
        fileFailure(file(), output.errorString());
}

} // namespace lumaquill
