/*
 * Exercises ShotStore, which manages a save folder and its 缓存 cache subfolder. The constructor
 * refuses relative paths, expands a leading ~ or ~/, normalizes the path and creates both folders.
 * record writes a cache file, plus a permanent Lumaquill-<stamp> shot with the same stamp when
 * asked. recent lists owned cache files newest first; trim keeps the three newest and sweeps
 * unlocked partial files; validateWritable probes writability. Each test gets a fresh temporary
 * folder, and a forked child or a small-disk fixture reaches the permission and full-disk
 * failures.
 */
#include "core/AppError.h"
#include "core/ShotStore.h"
#include "tests/support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace lumaquill;
namespace fs = std::filesystem;

namespace {

// The length is passed explicitly, so exactly 28 bytes are stored; written files are compared
// against this array in size and content.
const QByteArray somePng("\x89PNG\r\n\x1a\nnot really a picture", 28);

// text and path convert between QString and std::filesystem paths through std::string.
QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

fs::path path(const QString& text)
{
    return fs::path(text.toStdString());
}

void writeFile(const fs::path& file, const std::string& content = "x")
{
    // Writes through a temporary stream that closes at the end of the statement, so the file is
    // complete before the next call.
    std::ofstream(file) << content;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> namesOf(const std::vector<fs::path>& paths)
{
    std::vector<std::string> names;
    for (const fs::path& p : paths)
        names.push_back(p.filename().string());
    return names;
}

// Builds an owned cache name around a 31-character stamp; tests pass fixed stamps so they control
// the name order.
std::string cacheName(const char* stamp)
{
    return std::string("lmq-cache-") + stamp + ".png";
}

// Each test owns a QTemporaryDir, removed on destruction; saveFolder is its shots subfolder, which
// openStore passes to ShotStore.
class ShotStoreTest : public testing::Test {
protected:
    QTemporaryDir temporary;
    fs::path folder() const { return path(temporary.path()); }
    fs::path saveFolder() const { return folder() / "shots"; }
    ShotStore openStore() const { return ShotStore(text(saveFolder())); }
};

// A date an hour ago plus the given seconds, so files get distinct, controlled ages.
fs::file_time_type ageOf(int seconds)
{
    // Anchoring an hour back keeps every age in the past, so small positive offsets stay before
    // now and -100 is simply older.
    return fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(seconds);
}

} // namespace

// The parameter is the folder text exactly as a user would type it.
class RelativeFolderTest : public ShotStoreTest, public testing::WithParamInterface<const char*> {};

TEST_P(RelativeFolderTest, IsRefusedAndCreatesNothing)
{
    // The working directory moves into the temporary folder, so anything a relative path created
    // would show up in folder(); it is restored before that check.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temporary.path()));
    try {
        ShotStore store(QString::fromUtf8(GetParam()));
        ADD_FAILURE() << "accepted " << GetParam();
    } catch (const AppError& error) {
        // Every refused form, including empty, ~user and a leading space, ends in the same
        // AppError message.
        EXPECT_EQ(error.message(), "请选择完整的截图保存路径。");
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(namesIn(folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativeFolderTest,
                         testing::Values("", "Pictures/shots", "./shots", "shots", "~user/shots",
                                         " /tmp/untrimmed"));

TEST_F(ShotStoreTest, CreatesAMissingFolderWithItsCache)
{
    // Neither a nor b exists beforehand; the constructor creates both levels and the cache.
    const ShotStore store(text(folder() / "a" / "b"));
    EXPECT_EQ(store.root(), folder() / "a" / "b");
    EXPECT_EQ(store.cache(), folder() / "a" / "b" / "缓存");
    EXPECT_TRUE(fs::is_directory(store.cache()));
}

TEST_F(ShotStoreTest, ResolvesDotsAndATrailingSlashByName)
{
    // Normalization works on the name only: x/./y/../../shots/ becomes shots, and x and y are
    // never created.
    const ShotStore store(text(folder()) + "/x/./y/../../shots/");
    EXPECT_EQ(store.root(), saveFolder());
    EXPECT_FALSE(fs::exists(folder() / "x" / "y"));
}

TEST_F(ShotStoreTest, OpeningAgainChangesNothing)
{
    const ShotStore first = openStore();
    writeFile(first.cache() / cacheName("20240101-120000000-0123456789ab"));
    // The cache folder's own modification time would change if the second open added or removed an
    // entry in it.
    const auto before = fs::last_write_time(first.cache());

    const ShotStore second = openStore();

    EXPECT_EQ(namesIn(second.cache()),
              std::set<std::string>{cacheName("20240101-120000000-0123456789ab")});
    EXPECT_EQ(fs::last_write_time(second.cache()), before);
}

// Pairs typed folder text with the expected path below HOME.
struct HomeCase {
    const char* typed;
    const char* underHome;
};

void PrintTo(const HomeCase& entry, std::ostream* out)
{
    *out << '"' << entry.typed << '"';
}

class HomeFolderTest : public ShotStoreTest, public testing::WithParamInterface<HomeCase> {
protected:
    // HOME is saved when the fixture is constructed, before SetUp points it at the temporary
    // folder, and TearDown puts it back.
    QByteArray savedHome = qgetenv("HOME");
    void SetUp() override { qputenv("HOME", temporary.path().toUtf8()); }
    void TearDown() override { qputenv("HOME", savedHome); }
};

TEST_P(HomeFolderTest, ALeadingTildeMeansTheHomeFolder)
{
    const ShotStore store(QString::fromUtf8(GetParam().typed));
    // For "~" and "~/" the expected path ends in an empty part, so has_filename is false and
    // parent_path strips the trailing separator.
    const fs::path expected = (folder() / GetParam().underHome).lexically_normal();
    EXPECT_EQ(store.root(), expected.has_filename() ? expected : expected.parent_path());
    EXPECT_TRUE(fs::is_directory(store.cache()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeFolderTest,
                         testing::Values(HomeCase{"~", ""}, HomeCase{"~/", ""},
                                         HomeCase{"~/Pictures/shots", "Pictures/shots"}));

struct OwnedNameCase {
    const char* name;
    bool owned;
};

void PrintTo(const OwnedNameCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class OwnedCacheNameTest : public testing::TestWithParam<OwnedNameCase> {};

TEST_P(OwnedCacheNameTest, MatchesOnlyTheExactPattern)
{
    // Only lmq-cache-<8 digits>-<9 digits>-<12 lowercase hex>.png with ASCII digits is owned.
    // Uppercase hex, .PNG, a short field, another prefix, any suffix, a trailing newline and the
    // empty name all fail.
    EXPECT_EQ(ShotStore::isOwnedCache(QString::fromUtf8(GetParam().name)), GetParam().owned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnedCacheNameTest,
    testing::Values(OwnedNameCase{"lmq-cache-20240517-124107123-0123456789ab.png", true},
                    OwnedNameCase{"lmq-cache-20240517-124107123-0123456789AB.png", false},
                    OwnedNameCase{"lmq-cache-20240517-124107123-0123456789ab.PNG", false},
                    OwnedNameCase{"lmq-cache-20240517-12410712-0123456789ab.png", false},
                    OwnedNameCase{"Lumaquill-20240517-124107123-0123456789ab.png", false},
                    OwnedNameCase{"xlmq-cache-20240517-124107123-0123456789ab.png", false},
                    OwnedNameCase{"lmq-cache-20240517-124107123-0123456789ab.png.bak", false},
                    OwnedNameCase{"lmq-cache-20240517-124107123-0123456789ab.png\n", false},
                    OwnedNameCase{"lmq-cache-20240517-124107123-0123456789a.png", false},
                    // Arabic-Indic digits are digits, but not ours.
                    OwnedNameCase{"lmq-cache-٢٠٢٤0517-124107123-0123456789ab.png", false},
                    OwnedNameCase{"", false}));

TEST(ShotStoreStampTest, IsLocalTimeToTheMillisecondAndTwelveHexDigits)
{
    const QDateTime before = QDateTime::currentDateTime();
    // The stamp is taken between two clock reads, so its time part must fall between them.
    const QString stamp = ShotStore::makeStamp();
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}-[0-9]{9}-[0-9a-f]{12}$"))
                    .match(stamp)
                    .hasMatch())
        << stamp.toStdString();
    const QDateTime stamped =
        QDateTime::fromString(stamp.left(18), QStringLiteral("yyyyMMdd-HHmmsszzz"));
    EXPECT_GE(stamped, before.addMSecs(-1));
    EXPECT_LE(stamped, after);
    // Two consecutive calls must differ in their last 12 hex digits.
    EXPECT_NE(ShotStore::makeStamp().right(12), stamp.right(12));
}

TEST_F(ShotStoreTest, EveryRecordedCacheNameIsOwned)
{
    const ShotStore store = openStore();
    for (int i = 0; i < 5; ++i) {
        const fs::path file = store.record(somePng, false);
        EXPECT_TRUE(ShotStore::isOwnedCache(QString::fromStdString(file.filename().string())))
            << file;
        // 45 = "lmq-cache-" (10) + stamp (31) + ".png" (4).
        EXPECT_EQ(file.filename().string().size(), 45u);
    }
}

TEST_F(ShotStoreTest, RecentListsOnlyOwnedRegularFilesNewestFirst)
{
    const ShotStore store = openStore();
    const fs::path cache = store.cache();
    const std::string oldest = cacheName("20240101-120000000-000000000001");
    const std::string middle = cacheName("20240101-120000000-000000000002");
    const std::string newest = cacheName("20240101-120000000-000000000003");
    writeFile(cache / newest);
    writeFile(cache / oldest);
    writeFile(cache / middle);
    // Files are written in scrambled order and dated afterwards, so the listed order can only come
    // from the dates: 0, 10 and 20 seconds.
    fs::last_write_time(cache / oldest, ageOf(0));
    fs::last_write_time(cache / middle, ageOf(10));
    fs::last_write_time(cache / newest, ageOf(20));
    // Named like cache files, but not ours to list: a link, a folder, a saved shot elsewhere.
    fs::create_symlink(cache / newest, cache / cacheName("20240101-120000000-00000000000a"));
    fs::create_directory(cache / cacheName("20240101-120000000-00000000000b"));
    writeFile(store.root() / cacheName("20240101-120000000-00000000000c"));
    writeFile(store.root() / "Lumaquill-20240101-120000000-00000000000d.png");
    writeFile(cache / "notes.txt");

    // Only the three regular owned files in the cache appear; the symlink, the directory, the
    // owned name in the root and the other files are left out.
    EXPECT_EQ(namesOf(store.recent()), (std::vector<std::string>{newest, middle, oldest}));
}

TEST_F(ShotStoreTest, EqualDatesListTheGreaterNameFirst)
{
    const ShotStore store = openStore();
    const std::string earlier = cacheName("20240101-120000000-aaaaaaaaaaaa");
    // The dates are equal, so the greater name wins: the first difference is '1' against '0', so
    // later sorts after earlier.
    const std::string later = cacheName("20240101-120000001-000000000000");
    for (const std::string& name : {earlier, later}) {
        writeFile(store.cache() / name);
        fs::last_write_time(store.cache() / name, ageOf(0));
    }
    EXPECT_EQ(namesOf(store.recent()), (std::vector<std::string>{later, earlier}));
}

TEST_F(ShotStoreTest, RecentFailsWhenTheCacheFolderIsGone)
{
    const ShotStore store = openStore();
    fs::remove(store.cache());
    // recent does not recreate the missing cache folder; the missing folder surfaces as a
    // filesystem_error.
    EXPECT_THROW(store.recent(), fs::filesystem_error);
}

TEST_F(ShotStoreTest, TrimKeepsThreeNewestOwnedFilesAndEverythingElse)
{
    const ShotStore store = openStore();
    std::vector<std::string> owned;
    for (int i = 0; i < 6; ++i) {
        // Stamps end in the digits 0 to 5 with ages of 0 to 5 seconds, so owned[3], owned[4] and
        // owned[5] are the newest three.
        owned.push_back(cacheName(("20240101-120000000-00000000000" + std::to_string(i)).c_str()));
        writeFile(store.cache() / owned.back());
        fs::last_write_time(store.cache() / owned.back(), ageOf(i));
    }
    writeFile(store.cache() / "foreign.png");
    // foreign.png is the oldest file of all yet survives, so trim counts and deletes only owned
    // names.
    fs::last_write_time(store.cache() / "foreign.png", ageOf(-100));

    store.trim();

    EXPECT_EQ(namesIn(store.cache()),
              (std::set<std::string>{owned[3], owned[4], owned[5], "foreign.png"}));
}

TEST_F(ShotStoreTest, AfterFourRecordsTheNewestThreeRemainAndAForeignFileSurvives)
{
    const ShotStore store = openStore();
    writeFile(store.cache() / "keep-me.png");
    std::vector<fs::path> written;
    for (int i = 0; i < 4; ++i) {
        written.push_back(store.record(somePng, false));
        // Distinct modification dates even on a file system with coarse timestamps.
        fs::last_write_time(written.back(), ageOf(i));
    }
    // The dates set above make written[0] the oldest, so it is the one removed; keep-me.png stays.
    store.trim();

    EXPECT_EQ(namesIn(store.cache()),
              (std::set<std::string>{written[1].filename().string(), written[2].filename().string(),
                                     written[3].filename().string(), "keep-me.png"}));
}

TEST_F(ShotStoreTest, PermanentRecordWritesTwoFilesWithOneStamp)
{
    const ShotStore store = openStore();

    const fs::path saved = store.record(somePng, true);

    const std::string savedName = saved.filename().string();
    ASSERT_EQ(saved.parent_path(), store.root());
    ASSERT_EQ(savedName.rfind("Lumaquill-", 0), 0u);
    // The stamp starts after the 10-character "Lumaquill-" prefix and runs 31 characters; the
    // cache file must carry the same stamp.
    const std::string stamp = savedName.substr(10, 31);
    EXPECT_EQ(namesIn(store.cache()), std::set<std::string>{"lmq-cache-" + stamp + ".png"});
    std::ifstream savedFile(saved, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(savedFile)), {});
    EXPECT_EQ(QByteArray::fromStdString(content), somePng);
}

TEST_F(ShotStoreTest, TemporaryRecordWritesOnlyTheCacheFile)
{
    const ShotStore store = openStore();

    const fs::path cached = store.record(somePng, false);

    EXPECT_EQ(cached.parent_path(), store.cache());
    // The root holds only the cache folder, so a temporary record writes nothing there.
    EXPECT_EQ(namesIn(store.root()), std::set<std::string>{"缓存"});
    EXPECT_EQ(fs::file_size(cached), std::uintmax_t(somePng.size()));
}

TEST_F(ShotStoreTest, AFailedCacheWriteKeepsTheSavedShot)
{
    const ShotStore store = openStore();
    // With the cache folder gone the cache write fails, yet the shot already saved in the root is
    // kept.
    fs::remove(store.cache());

    EXPECT_THROW(store.record(somePng, true), std::runtime_error);

    const std::set<std::string> names = namesIn(store.root());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->rfind("Lumaquill-", 0), 0u);
}

TEST_F(ShotStoreTest, ValidateWritableLeavesTheFoldersAndNoProbe)
{
    ShotStore::validateWritable(text(saveFolder()));
    // After validation only the cache folder remains, so the probe file was removed.
    EXPECT_EQ(namesIn(saveFolder()), std::set<std::string>{"缓存"});
}

struct UnwritableCase {
    const char* name;
    // Where nothing can be created, for root as well.
    std::function<fs::path(const fs::path& temporary)> folder;
};

void PrintTo(const UnwritableCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class UnwritableFolderTest : public ShotStoreTest,
                             public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableFolderTest, ValidateWritableFailsWithTheSystemsErrorAndLeavesNoProbe)
{
    writeFile(folder() / "file");
    // Both targets need a parent that refuses new entries, so even the root cannot be created.
    const fs::path target = GetParam().folder(folder());
    try {
        ShotStore::validateWritable(text(target));
        ADD_FAILURE() << "accepted " << target;
    } catch (const fs::filesystem_error& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    // Apart from the prepared file, nothing appears in the temporary folder, in particular no
    // probe.
    EXPECT_EQ(namesIn(folder()), std::set<std::string>{"file"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableFolderTest,
    testing::Values(
        // A regular file where a folder should be: "Not a directory".
        UnwritableCase{"ParentIsARegularFile",
                       [](const fs::path& temporary) { return temporary / "file" / "shots"; }},
        // procfs lets nobody create entries: "No such file or directory".
        UnwritableCase{"InsideProc",
                       [](const fs::path&) { return fs::path("/proc/lumaquill-shots"); }}),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

// How validateWritable ended in a child process that holds no privileges, so permission bits
// bind even when the tests run as root.
enum class ChildOutcome { accepted, fileSystemError, writeError, otherError, noChild };

ChildOutcome validateWithoutPrivileges(const QString& directory)
{
    // Forking keeps the privilege drop out of the test process; the child reports only through its
    // exit code.
    const pid_t child = fork();
    if (child < 0)
        return ChildOutcome::noChild;
    if (child == 0) {
        // As root, the child changes group before user, since after setuid it could no longer
        // change group; a failed switch exits as noChild.
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(int(ChildOutcome::noChild));
        try {
            ShotStore::validateWritable(directory);
            _exit(int(ChildOutcome::accepted));
        } catch (const fs::filesystem_error& error) {
            // Failing to write the probe is what a read-only save folder must end in.
            const bool probe = error.path1().filename().string().rfind(".lumaquill-write-", 0) == 0;
            _exit(int(probe ? ChildOutcome::writeError : ChildOutcome::fileSystemError));
        } catch (const std::runtime_error&) {
            _exit(int(ChildOutcome::writeError));
        } catch (...) {
            _exit(int(ChildOutcome::otherError));
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that does not exit normally, such as one killed by a signal, reports otherError; a
    // normal exit status is cast straight back to ChildOutcome.
    return WIFEXITED(status) ? ChildOutcome(WEXITSTATUS(status)) : ChildOutcome::otherError;
}

TEST_F(ShotStoreTest, ValidateWritableFailsOnAReadOnlyFolderAndLeavesNoProbe)
{
    const ShotStore store = openStore();
    const auto readAndEnter = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
    // The cache folder exists, so only writing the probe into the save folder can fail.
    fs::permissions(folder(), readAndEnter);
    // The temporary folder and the save folder both lose write permission, so the probe cannot be
    // created in the save folder.
    fs::permissions(store.root(), readAndEnter);

    const ChildOutcome outcome = validateWithoutPrivileges(text(saveFolder()));

    // Write permission comes back before the expectations run, so QTemporaryDir can remove the
    // folders whatever the outcome.
    fs::permissions(store.root(), fs::perms::owner_all);
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(outcome, ChildOutcome::writeError);
    EXPECT_EQ(namesIn(store.root()), std::set<std::string>{"缓存"});
}

TEST_F(ShotStoreTest, ANulInsideTheFolderIsRefusedAndCreatesNothing)
{
    const QString cut = text(folder() / "shots");
    try {
        // The part before the NUL is a valid absolute path, yet the whole string must be refused
        // and nothing created for that prefix.
        ShotStore store(cut + QChar(0) + QStringLiteral("/more"));
        ADD_FAILURE() << "accepted a folder with a NUL";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "请选择完整的截图保存路径。");
    }
    EXPECT_TRUE(namesIn(folder()).empty());
}

TEST_F(ShotStoreTest, TrimRemovesPartialCacheFilesLeftByAnInterruptedWrite)
{
    const ShotStore store = openStore();
    const std::string kept = cacheName("20240101-120000000-000000000001");
    const std::string orphan = kept + ".part";
    writeFile(store.cache() / kept);
    writeFile(store.cache() / orphan, "half a pic");
    writeFile(store.cache() / "notes.part");
    // notes.part has no owned name and this .part entry is a directory, so both survive; only the
    // regular owned partial file goes.
    fs::create_directory(store.cache() / (cacheName("20240101-120000000-000000000002") + ".part"));

    store.trim();

    EXPECT_EQ(namesIn(store.cache()),
              (std::set<std::string>{kept, "notes.part",
                                     cacheName("20240101-120000000-000000000002") + ".part"}));
}

// What an earlier run that was killed while saving leaves in the save folder goes at the next
// start; everything else, ours when complete or not ours, stays as it is.
TEST_F(ShotStoreTest, TrimRemovesPartialSavesOfOursAndNothingElse)
{
    const ShotStore store = openStore();
    const std::string stamp = "20240101-120000000-0123456789ab";
    // Only these two root forms are swept: a saved-shot name ending .png.part, and a probe name
    // with a UUID-shaped middle and .part.
    const std::set<std::string> leftOver{
        "Lumaquill-" + stamp + ".png.part",
        ".lumaquill-write-0123ABCD-4567-89EF-0123-456789ABCDEF.part",
    };
    // Each kept name differs from a swept form in one point: complete file, other extension, short
    // stamp, doubled .part, foreign prefix or non-UUID probe.
    const std::set<std::string> kept{
        "Lumaquill-" + stamp + ".png",
        "Lumaquill-" + stamp + ".jpg.part",
        "Lumaquill-20240101.png.part",
        "Lumaquill-" + stamp + ".png.part.part",
        "holiday.png.part",
        ".lumaquill-write-not-a-uuid.part",
    };
    for (const std::string& name : leftOver)
        writeFile(store.root() / name, "half a picture");
    for (const std::string& name : kept)
        writeFile(store.root() / name);
    const fs::path elsewhere = folder() / "elsewhere.png";
    writeFile(elsewhere);
    const std::string link = "Lumaquill-20240101-120000000-00000000000c.png.part";
    // The link under a swept name stays, and the file it points to outside the save folder stays
    // too; the directory below is kept the same way.
    fs::create_symlink(elsewhere, store.root() / link);
    const std::string subfolder = "Lumaquill-20240101-120000000-00000000000d.png.part";
    fs::create_directory(store.root() / subfolder);

    store.trim();

    std::set<std::string> expected = kept;
    expected.insert({"缓存", link, subfolder});
    EXPECT_EQ(namesIn(store.root()), expected);
    EXPECT_TRUE(fs::exists(elsewhere));
}

// A write in progress holds its partial file's lock: a second copy's write, or one of this run,
// keeps its file whatever the sweep finds.
TEST_F(ShotStoreTest, TrimLeavesPartialFilesThatAWriteStillHolds)
{
    const ShotStore store = openStore();
    const fs::path saving = store.root() / "Lumaquill-20240101-120000000-0123456789ab.png.part";
    const fs::path caching =
        store.cache() / (cacheName("20240101-120000000-0123456789ab") + ".part");
    std::vector<int> writers;
    for (const fs::path& file : {saving, caching}) {
        writeFile(file, "half a picture");
        // Each partial file is opened and held under an exclusive flock, as a write in progress
        // holds it.
        const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        writers.push_back(writer);
    }

    // While both locks are held, trim leaves both files in place.
    store.trim();
    EXPECT_TRUE(fs::exists(saving));
    EXPECT_TRUE(fs::exists(caching));

    for (const int writer : writers)
        ::close(writer);
    // Closing the descriptors releases the locks, so the next trim removes both files.
    store.trim();
    EXPECT_FALSE(fs::exists(saving));
    EXPECT_FALSE(fs::exists(caching));
}

struct ForeignCacheCase {
    const char* name;
    // Puts something other than a real folder at the cache's place; returns what must stay
    // untouched outside the save folder, if anything.
    std::function<void(const fs::path& cache, const fs::path& elsewhere)> plant;
};

void PrintTo(const ForeignCacheCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class ForeignCacheTest : public ShotStoreTest,
                         public testing::WithParamInterface<ForeignCacheCase> {};

// Whatever stands at the cache's place, the store neither writes nor deletes anything through
// it; the shot itself is still saved, and the store says why the cache is skipped.
TEST_P(ForeignCacheTest, TheCacheIsSkippedAndNothingOutsideTheSaveFolderIsTouched)
{
    // elsewhere holds five owned cache files and one owned .part file. A trim through the planted
    // cache would drop the two oldest and the .part, and record would add files, so an unchanged
    // listing shows nothing went through it.
    const fs::path elsewhere = folder() / "elsewhere";
    fs::create_directories(elsewhere);
    std::set<std::string> outside;
    for (int i = 0; i < 5; ++i) {
        const std::string name =
            cacheName(("20240101-120000000-00000000000" + std::to_string(i)).c_str());
        writeFile(elsewhere / name);
        fs::last_write_time(elsewhere / name, ageOf(i));
        outside.insert(name);
    }
    writeFile(elsewhere / (cacheName("20240101-120000000-000000000009") + ".part"));
    outside.insert(cacheName("20240101-120000000-000000000009") + ".part");
    fs::create_directories(saveFolder());
    // The plant puts either a directory symlink or a regular file at the cache's path before the
    // store opens.
    GetParam().plant(saveFolder() / "缓存", elsewhere);

    const ShotStore store = openStore();
    EXPECT_EQ(store.cacheWarning(),
              QStringLiteral("缓存文件夹不是保存文件夹里的普通文件夹，最近截图不会保存。"));
    EXPECT_TRUE(store.recent().empty());
    store.trim();
    store.record(somePng, false);
    const fs::path saved = store.record(somePng, true);

    EXPECT_EQ(namesIn(elsewhere), outside);
    EXPECT_EQ(saved.parent_path(), store.root());
    EXPECT_EQ(fs::file_size(saved), std::uintmax_t(somePng.size()));
    // The root holds only the planted entry and the saved shot, so the temporary record left
    // nothing here or in elsewhere.
    EXPECT_EQ(namesIn(store.root()), (std::set<std::string>{"缓存", saved.filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignCacheTest,
    testing::Values(ForeignCacheCase{"LinkToAnotherFolder",
                                     [](const fs::path& cache, const fs::path& elsewhere) {
                                         // The link resolves to a real directory, yet the store
                                         // must still treat it as foreign.
                                         fs::create_directory_symlink(elsewhere, cache);
                                     }},
                    ForeignCacheCase{"RegularFile", [](const fs::path& cache,
                                                       const fs::path&) { writeFile(cache); }}),
    [](const testing::TestParamInfo<ForeignCacheCase>& info) { return info.param.name; });

TEST_F(ShotStoreTest, ARealCacheFolderGivesNoWarning)
{
    // A cache the store created itself is a real folder, so cacheWarning stays empty.
    EXPECT_TRUE(openStore().cacheWarning().isEmpty());
}

// A small shot saved into a full folder: nothing appears under its final name, nothing is
// left behind, and the error gives the system's reason.
TEST(ShotStoreOnAFullDisk, ASavedShotAppearsOnlyComplete)
{
    const fixtures::SmallDisk disk;
    // A non-empty refusal from the fixture becomes the skip reason.
    if (!disk.refusal().empty())
        GTEST_SKIP() << disk.refusal();
    const ShotStore store(disk.path() + QStringLiteral("/shots"));
    // The store opens before the disk is filled, so both folders exist and only the writes can
    // fail.
    ASSERT_TRUE(disk.fill());

    for (const bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "saved shot" : "cache file");
        try {
            store.record(somePng, permanent);
            ADD_FAILURE() << "recorded on a full disk";
        } catch (const std::runtime_error& error) {
            const QString message = QString::fromUtf8(error.what());
            // The message starts with a fixed prefix and must carry both the store's full-disk
            // phrase and the system's own error text.
            EXPECT_TRUE(message.startsWith(QStringLiteral("无法写入文件 "))) << error.what();
            EXPECT_TRUE(message.contains(QStringLiteral("磁盘空间已满"))) << error.what();
            EXPECT_TRUE(message.contains(QStringLiteral("No space left on device")))
                << error.what();
        }
        // After each failure nothing remains, neither under a final name nor as a partial file, in
        // the root or in the cache.
        EXPECT_EQ(namesIn(store.root()), std::set<std::string>{"缓存"});
        EXPECT_TRUE(namesIn(store.cache()).empty());
    }
}
