#include "SettingsStore.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace lumaquill {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Qt's errorString alone does not say which file failed; the path makes the message usable.
[[noreturn]] void fileFailure(const QString& path, const QString& errorString)
{
    throw std::runtime_error((path + QStringLiteral(": ") + errorString).toStdString());
}

} // namespace

SettingsStore::SettingsStore(std::optional<QString> directory)
    : folder(directory ? *directory : defaultDirectory())
{
}

QString SettingsStore::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumaquill");
}

QString SettingsStore::file() const
{
    return folder + QStringLiteral("/settings.json");
}

Settings SettingsStore::load() const
{
    const QString path = file();
    // symlink_status: a dangling link is an entry, and reading it must fail rather than reset.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(nativePath(path), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return Settings();
    if (error)
        throw std::filesystem::filesystem_error("Cannot read the settings file", nativePath(path),
                                                error);

    // Opening a pipe or a device would wait for a writer, or read something that never ends.
    if (!std::filesystem::is_regular_file(nativePath(path), error))
        fileFailure(path, QStringLiteral("not a regular file"));

    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        fileFailure(path, input.errorString());
    const QByteArray data = input.readAll();
    if (input.error() != QFileDevice::NoError)
        fileFailure(path, input.errorString());

    Settings settings = Settings::fromJson(data);
    settings.validate();
    return settings;
}

void SettingsStore::save(const Settings& settings) const
{
    settings.validate();
    std::filesystem::create_directories(nativePath(folder));

    QSaveFile output(file());
    if (!output.open(QIODevice::WriteOnly))
        fileFailure(file(), output.errorString());
    const QByteArray data = settings.toJson();
    if (output.write(data) != data.size())
        fileFailure(file(), output.errorString());
    if (!output.commit())
        fileFailure(file(), output.errorString());
}

} // namespace lumaquill
