#include "ShotStore.h"

#include "AppError.h"
#include "FileError.h"
#include "Folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace lumaquill {

namespace fs = std::filesystem;

namespace {

const char* const relativeFolderMessage = "请选择完整的截图保存路径。";
const char* const foreignCacheMessage =
    "缓存文件夹不是保存文件夹里的普通文件夹，最近截图不会保存。";

const QString cacheFolderName = QStringLiteral("缓存");
const QString cachePrefix = QStringLiteral("lmq-cache-");
const QString savedPrefix = QStringLiteral("Lumaquill-");
const QString probePrefix = QStringLiteral(".lumaquill-write-");
constexpr std::size_t cacheFilesKept = 3;

fs::path toPath(const QString& text)
{
    return fs::path(QFile::encodeName(text).toStdString());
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

std::string nativeName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

struct CacheEntry {
    std::string name;
    std::chrono::nanoseconds modified;
};

// An owned cache file is a regular file itself, never a link to one.
std::vector<CacheEntry> ownedCacheFiles(const Folder& cache)
{
    std::vector<CacheEntry> owned;
    for (Folder::Entry& entry : cache.entries()) {
        if (entry.isRegularFile && ShotStore::isOwnedCache(QFile::decodeName(entry.name.c_str())))
            owned.push_back({std::move(entry.name), entry.modified});
    }
    // Newest first; on equal dates the greater name, which for owned names is the later stamp.
    std::sort(owned.begin(), owned.end(), [](const CacheEntry& a, const CacheEntry& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.name > b.name;
    });
    return owned;
}

// The name a write of ours gives a file while it is partial (Folder::writeFile), or nothing.
std::optional<QString> finishedNameOf(const Folder::Entry& entry)
{
    const std::string suffix = Folder::partialSuffix;
    const std::string& name = entry.name;
    if (!entry.isRegularFile || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return QFile::decodeName(name.substr(0, name.size() - suffix.size()).c_str());
}

// A saved shot or a write probe that an earlier run left partial (it was killed while writing).
bool isOwnedInSaveFolder(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "Lumaquill-[0-9]{8}-[0-9]{9}-[a-f0-9]{12}\\.png|"
        "\\.lumaquill-write-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return pattern.match(name).hasMatch();
}

// Partial files of ours whose write has ended without finishing; one a write still holds stays.
void removeAbandonedPartials(const Folder& folder, bool (*isOwned)(const QString&))
{
    for (const Folder::Entry& entry : folder.entries()) {
        const std::optional<QString> finished = finishedNameOf(entry);
        if (finished && isOwned(*finished))
            folder.removeAbandoned(entry.name);
    }
}

void trimCache(const Folder& cache)
{
    const std::vector<CacheEntry> files = ownedCacheFiles(cache);
    for (std::size_t i = cacheFilesKept; i < files.size(); ++i)
        cache.remove(files[i].name);
    removeAbandonedPartials(cache, &ShotStore::isOwnedCache);
}

} // namespace

ShotStore::ShotStore(const QString& directory)
{
    const fs::path requested = toPath(expandHome(directory));
    // The system would cut the path at a NUL and create a folder nobody asked for.
    if (directory.isEmpty() || !requested.is_absolute() || directory.contains(QChar(0)))
        throw AppError(relativeFolderMessage);
    rootFolder = standardised(requested);
    Folder::create(rootFolder);
    // Whatever already stands at the cache's place stays as it is; each use judges it anew.
    if (::mkdir(cache().c_str(), 0777) != 0 && errno != EEXIST)
        throw FileError("无法创建文件夹", cache(), errno);
}

QString ShotStore::cacheWarning() const
{
    struct stat status {};
    if (::lstat(cache().c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        return QString::fromUtf8(foreignCacheMessage);
    return {};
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
    const Folder root = Folder::open(store.root());
    root.writeFile(nativeName(probeName), QByteArray(1, '\0'), ExistingFile::keep, FlushToDisk::no);
    root.remove(nativeName(probeName));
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
    const std::optional<Folder> folder = Folder::openWithoutLinks(cache());
    if (!folder)
        return {};
    std::vector<fs::path> paths;
    for (const CacheEntry& entry : ownedCacheFiles(*folder))
        paths.push_back(cache() / entry.name);
    return paths;
}

void ShotStore::trim() const
{
    removeAbandonedPartials(Folder::open(rootFolder), &isOwnedInSaveFolder);
    if (const std::optional<Folder> folder = Folder::openWithoutLinks(cache()))
        trimCache(*folder);
}

fs::path ShotStore::record(const QByteArray& png, bool permanent) const
{
    const QString stamp = makeStamp();
    const std::string cacheName = nativeName(cachePrefix + stamp + QStringLiteral(".png"));
    const std::string savedName = nativeName(savedPrefix + stamp + QStringLiteral(".png"));
    // A saved shot is the user's file: it waits for the disk, and never takes a taken name.
    if (permanent)
        Folder::open(rootFolder).writeFile(savedName, png, ExistingFile::keep, FlushToDisk::yes);
    // The cache holds convenience copies of shots already delivered elsewhere, so its files
    // skip the flush to disk (10-20 ms for a 4K shot).
    const std::optional<Folder> folder = Folder::openWithoutLinks(cache());
    if (folder) {
        folder->writeFile(cacheName, png, ExistingFile::keep, FlushToDisk::no);
        trimCache(*folder);
    }
    if (permanent)
        return rootFolder / savedName;
    return folder ? cache() / cacheName : fs::path();
}

QString ShotStore::makeStamp()
{
    const QString time =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
    return time + QLatin1Char('-') + id;
}

} // namespace lumaquill
