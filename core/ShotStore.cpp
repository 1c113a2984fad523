#include "ShotStore.h"

#include "AppError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace lumaquill {

namespace fs = std::filesystem;

namespace {

const char* const relativeFolderMessage = "请选择完整的截图保存路径。";

const QString cacheFolderName = QStringLiteral("缓存");
const QString cachePrefix = QStringLiteral("lmq-cache-");
const QString savedPrefix = QStringLiteral("Lumaquill-");
const QString probePrefix = QStringLiteral(".lumaquill-write-");
constexpr std::size_t cacheFilesKept = 3;

fs::path toPath(const QString& text)
{
    return fs::path(QFile::encodeName(text).toStdString());
}

QString fileNameOf(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
}

// "~" and "~/…" mean the home folder, as they do in a shell; "~name" stays as typed.
QString expandHome(const QString& directory)
{
    if (directory == QLatin1String("~"))
        return QDir::homePath();
    if (directory.startsWith(QLatin1String("~/")))
        return QDir::homePath() + directory.mid(1);
    return directory;
}

// "." and ".." resolved by name, without asking the disk, and no trailing separator.
fs::path standardised(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// Replaces the file in one step, so a reader never sees half a picture.
void writeAtomically(const fs::path& path, const QByteArray& bytes)
{
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path.string())));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw std::runtime_error(error.toStdString());
    }
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

// The cache holds convenience copies of shots already delivered elsewhere, so its files skip
// the flush to disk that QSaveFile waits for (10-20 ms for a 4K shot): written under a
// temporary name and renamed, a reader still never sees half a picture.
void writeCacheFile(const fs::path& path, const QByteArray& bytes)
{
    fs::path partial = path;
    partial += ".part";
    QFile file(QFile::decodeName(QByteArray::fromStdString(partial.string())));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        file.remove();
        throw std::runtime_error(error.toStdString());
    }
    file.close();
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial);
        throw fs::filesystem_error("rename", partial, path, error);
    }
}

// Writes one zero byte into a file that must not exist yet; the file is gone again if the
// write fails.
void writeProbe(const fs::path& path)
{
    QFile probe(QFile::decodeName(QByteArray::fromStdString(path.string())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(probe.errorString().toStdString());
    const char zero = 0;
    if (probe.write(&zero, 1) != 1 || !probe.flush()) {
        const QString error = probe.errorString();
        probe.close();
        probe.remove();
        throw std::runtime_error(error.toStdString());
    }
}

struct CacheEntry {
    fs::path path;
    fs::file_time_type modified;
    std::string name;
};

// An owned cache file is a regular file itself, never a link to one; an entry whose kind
// cannot be read is left out rather than reported.
bool isOwnedCacheFile(const fs::directory_entry& entry)
{
    if (!ShotStore::isOwnedCache(fileNameOf(entry.path())))
        return false;
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    return !error && fs::is_regular_file(status);
}

} // namespace

ShotStore::ShotStore(const QString& directory)
{
    const fs::path requested = toPath(expandHome(directory));
    if (directory.isEmpty() || !requested.is_absolute())
        throw AppError(relativeFolderMessage);
    rootFolder = standardised(requested);
    fs::create_directories(cache());
}

fs::path ShotStore::cache() const
{
    return rootFolder / toPath(cacheFolderName);
}

void ShotStore::validateWritable(const QString& directory)
{
    const ShotStore store(directory);
    const QString probeName =
        probePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const fs::path probe = store.root() / toPath(probeName);
    writeProbe(probe);
    fs::remove(probe);
}

bool ShotStore::isOwnedCache(const QString& name)
{
    // ASCII digits only, and nothing after ".png", not even a line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("lmq-cache-[0-9]{8}-[0-9]{9}-[a-f0-9]{12}\\.png")));
    return pattern.match(name).hasMatch();
}

std::vector<fs::path> ShotStore::recent() const
{
    std::vector<CacheEntry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(cache())) {
        if (!isOwnedCacheFile(entry))
            continue;
        std::error_code error;
        fs::file_time_type modified = entry.last_write_time(error);
        // A file whose date cannot be read sorts after every dated one.
        if (error)
            modified = fs::file_time_type::min();
        entries.push_back({entry.path(), modified, entry.path().filename().string()});
    }
    // Newest first; on equal dates the greater name, which for owned names is the later stamp.
    std::sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.name > b.name;
    });
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (CacheEntry& entry : entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

void ShotStore::trim() const
{
    const std::vector<fs::path> files = recent();
    for (std::size_t i = cacheFilesKept; i < files.size(); ++i)
        fs::remove(files[i]);
}

fs::path ShotStore::record(const QByteArray& png, bool permanent) const
{
    const QString stamp = makeStamp();
    const fs::path cacheFile = cache() / toPath(cachePrefix + stamp + QStringLiteral(".png"));
    const fs::path savedFile = rootFolder / toPath(savedPrefix + stamp + QStringLiteral(".png"));
    if (permanent)
        writeAtomically(savedFile, png);
    writeCacheFile(cacheFile, png);
    trim();
    return permanent ? savedFile : cacheFile;
}

QString ShotStore::makeStamp()
{
    const QString time =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
    return time + QLatin1Char('-') + id;
}

} // namespace lumaquill
