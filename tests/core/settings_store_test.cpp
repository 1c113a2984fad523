/*
 * Tests SettingsStore against a real file system, so each case can check both what load() and
 * save() return and what they leave on disk. Each fixture case gets a fresh temporary folder and a
 * store rooted at a subfolder that does not exist yet. The helpers write raw bytes to the store's
 * file, read them back, and turn whatever load() throws into text. That lets cases tell validation
 * refusals from decoding and file-system errors. Other tests redirect XDG_CONFIG_HOME for the
 * default folder, fill a small disk during a save, and run loads in a memory-capped child process
 * to show that huge or deeply nested files are refused.
 */
#include "core/AppError.h"
#include "core/SettingsStore.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumaquill;

namespace {

// Each case gets a scratch folder; the store's folder lies inside it and does not exist yet.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Every helper and the store's path depend on the temporary folder, so a failure to create it
    // stops the case before anything touches the real file system.
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

    QString folder() const { return scratch.filePath(QStringLiteral("profile")); }

    // The folder is created first because store.file() lies inside it. An ASSERT inside a void
    // helper only returns from the helper, so the calling test goes on after a failed write.
    void writeFile(const QByteArray& contents) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(store.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    // Uses EXPECT because ASSERT needs a void function; a failed open reports the path, and
    // readAll() then yields an empty array.
    QByteArray readFile() const
    {
        QFile file(store.file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << store.file().toStdString();
        return file.readAll();
    }

    // The text of whatever load() throws; an AppError is reported with a marker.
    std::string loadFailure() const
    {
        // AppError is caught before std::exception so validation refusals get the marker, while
        // decoding and file errors come back bare.
        try {
            store.load();
        } catch (const AppError& error) {
            return "AppError: " + std::string(error.what());
        } catch (const std::exception& error) {
            return error.what();
        }
        return "loaded";
    }

    // Declared before store, so it is constructed first and store's initializer can use its path.
    QTemporaryDir scratch;
    // The same path as folder(); the store is built when the fixture is constructed, before SetUp
    // checks that scratch is valid.
    SettingsStore store{scratch.filePath(QStringLiteral("profile"))};
};

// The exact bytes that a save of the default shortcuts with this folder and completed setup must
// produce. They use a two-space indent, " : " separators, escaped slashes, shortcut names in
// sorted order and no trailing newline. The values match the defaults table in settings_test.cpp.
const QByteArray defaultFileForAnn =
    "{\n"
    "  \"hasCompletedSetup\" : true,\n"
    "  \"saveDirectory\" : \"\\/home\\/ann\\/Pictures\\/Lumaquill\",\n"
    "  \"shortcuts\" : {\n"
    "    \"cancel\" : {\n"
    "      \"keyCode\" : 53,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"capture\" : {\n"
    "      \"keyCode\" : 122,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"copy\" : {\n"
    "      \"keyCode\" : 122,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"pin\" : {\n"
    "      \"keyCode\" : 99,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"quickCapture\" : {\n"
    "      \"keyCode\" : 122,\n"
    "      \"modifiers\" : 1048576\n"
    "    },\n"
    "    \"redo\" : {\n"
    "      \"keyCode\" : 16,\n"
    "      \"modifiers\" : 1048576\n"
    "    },\n"
    "    \"resetZoom\" : {\n"
    "      \"keyCode\" : 29,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"save\" : {\n"
    "      \"keyCode\" : 1,\n"
    "      \"modifiers\" : 0\n"
    "    },\n"
    "    \"togglePins\" : {\n"
    "      \"keyCode\" : 99,\n"
    "      \"modifiers\" : 131072\n"
    "    },\n"
    "    \"undo\" : {\n"
    "      \"keyCode\" : 6,\n"
    "      \"modifiers\" : 1048576\n"
    "    }\n"
    "  }\n"
    "}";

} // namespace

TEST_F(SettingsStoreTest, TheFileIsSettingsJsonInsideTheFolder)
{
    // directory() is the folder as given, and file() appends /settings.json to it.
    EXPECT_EQ(store.directory(), folder());
    EXPECT_EQ(store.file(), folder() + QStringLiteral("/settings.json"));
}

TEST_F(SettingsStoreTest, LoadingFromAMissingFolderGivesTheDefaultsAndCreatesNothing)
{
    // A missing folder is not an error: load returns the default Settings and must not create the
    // folder as a side effect.
    EXPECT_EQ(store.load(), Settings());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(SettingsStoreTest, AFirstSaveOfTheDefaultsWritesExactlyThisText)
{
    Settings settings(QStringLiteral("/home/ann/Pictures/Lumaquill"));
    settings.hasCompletedSetup = true;
    // The comparison is byte for byte, so any change to indentation, escaping, member order or a
    // trailing newline in the writer breaks this test.
    store.save(settings);
    EXPECT_EQ(readFile(), defaultFileForAnn);
}

TEST_F(SettingsStoreTest, SavedSettingsLoadBackUnchanged)
{
    // The folder holds a tilde, non-ASCII text and quotes to push escaping through a round trip.
    // The extra "zoom" name shows that unknown shortcut names survive a save and a load.
    Settings settings(QStringLiteral("~/Bilder/截图 \"neu\""));
    settings.hasCompletedSetup = true;
    settings.shortcuts[QStringLiteral("save")] = Shortcut(31, Shortcut::command | Shortcut::shift);
    settings.shortcuts[QStringLiteral("zoom")] = Shortcut(6, 0);
    store.save(settings);
    EXPECT_EQ(store.load(), settings);

    // A second save over the existing file, with the flag set back to false, checks the overwrite
    // path and that a false flag round-trips.
    settings.hasCompletedSetup = false;
    store.save(settings);
    EXPECT_EQ(store.load(), settings);
}

TEST_F(SettingsStoreTest, PartialFilesLoadWithDefaultsForWhatIsMissing)
{
    struct Case {
        const char* contents;
        bool hasCompletedSetup;
    };
    // Each file holds only some members, so load must fill the rest, every shortcut included, from
    // the Settings() defaults.
    for (const Case& testCase : {Case{"{}", false}, Case{R"({"hasCompletedSetup": true})", true}}) {
        SCOPED_TRACE(testCase.contents);
        writeFile(testCase.contents);
        Settings expected;
        expected.hasCompletedSetup = testCase.hasCompletedSetup;
        EXPECT_EQ(store.load(), expected);
    }
}

TEST_F(SettingsStoreTest, BadFilesAreRefusedWithTheirOwnErrorAndLeftUntouched)
{
    struct Case {
        const char* contents;
        const char* failure; // the start of the thrown text
    };
    // The first three cases are well-formed JSON that fails validation (Tab for save, a relative
    // folder, undo on redo's default key) and surfaces as AppError. The rest are decoding failures
    // thrown without the marker. Their text starts with the damaged-file prefix and, where given,
    // names the offending member.
    const Case cases[] = {
        {R"({"shortcuts": {"save": {"keyCode": 48, "modifiers": 0}}})",
         "AppError: 保存截图的按键无效。"},
        {R"({"saveDirectory": "Pictures"})", "AppError: 请选择完整的截图保存路径。"},
        {R"({"shortcuts": {"undo": {"keyCode": 16, "modifiers": 1048576}}})",
         "AppError: 同一场景的快捷键不能重复。"},
        {"this is not JSON", "设置文件已损坏："},
        {R"({"saveDirectory": 42})", "设置文件已损坏：saveDirectory 应为字符串，实际为整数"},
        {R"({"shortcuts": {"save": {"keyCode": 1}}})",
         "设置文件已损坏：shortcuts.save 缺少 \"modifiers\""},
        {R"({"hasCompletedSetup": "yes"})",
         "设置文件已损坏：hasCompletedSetup 应为 true 或 false，实际为字符串"},
        {"", "设置文件已损坏："},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.contents);
        writeFile(testCase.contents);
        // rfind(prefix, 0) returns 0 only when the text starts with the prefix. For plain text and
        // an empty file, only the bare prefix is checked.
        EXPECT_EQ(loadFailure().rfind(testCase.failure, 0), 0u) << loadFailure();
        // A refused load must not rewrite, repair or delete the file.
        EXPECT_EQ(readFile(), QByteArray(testCase.contents));
    }
}

TEST_F(SettingsStoreTest, AnUnreadableEntryIsAReadFailureNotTheDefaults)
{
    // mkpath on the file path makes settings.json a directory. It exists but cannot be read as a
    // file, so load must throw a non-AppError error instead of returning the defaults.
    ASSERT_TRUE(QDir().mkpath(store.file()));
    EXPECT_NE(loadFailure(), "loaded");
    EXPECT_EQ(loadFailure().rfind("AppError", 0), std::string::npos);
    // Removing the directory clears the entry so the next sub-case can create its own at the same
    // path.
    ASSERT_TRUE(QDir().rmdir(store.file()));

    // A link to nothing is an entry: reading it fails rather than silently resetting the keys.
    ASSERT_TRUE(QFile::link(scratch.filePath(QStringLiteral("nowhere")), store.file()));
    EXPECT_NE(loadFailure(), "loaded");
    // Removing the path unlinks the link itself; its target never existed.
    ASSERT_TRUE(QFile::remove(store.file()));

    // A pipe without a writer must not block the load.
    ASSERT_EQ(::mkfifo(QFile::encodeName(store.file()).constData(), 0600), 0);
    // Opening a FIFO for reading with no writer blocks. A load that simply opened the path would
    // therefore hang here, instead of reporting that the entry is not a regular file.
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos) << loadFailure();
}

TEST_F(SettingsStoreTest, SavingARelativeFolderIsRefusedAndKeepsTheFile)
{
    Settings good(QStringLiteral("/home/ann/Pictures/Lumaquill"));
    good.hasCompletedSetup = true;
    // The good save writes the known bytes first, so the later comparison shows that the refused
    // save left the file exactly as it was.
    store.save(good);

    Settings relative(QStringLiteral("Pictures"));
    // If save returns, FAIL() ends the case. Only AppError is caught, so any other exception fails
    // the test as uncaught.
    try {
        store.save(relative);
        FAIL() << "saved";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请选择完整的截图保存路径。"));
    }
    EXPECT_EQ(readFile(), defaultFileForAnn);
}

TEST_F(SettingsStoreTest, ARefusedSaveCreatesNoFolder)
{
    Settings tabSave(QStringLiteral("/tmp"));
    // Key code 48 is treated as invalid for any action, so validation refuses the save; this must
    // happen before any folder is created.
    tabSave.shortcuts[QStringLiteral("save")] = Shortcut(48, 0);
    EXPECT_THROW(store.save(tabSave), AppError);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(SettingsStoreTest, SavingCreatesMissingParentFolders)
{
    // Four levels under the scratch folder, none of which exist yet; save must create the whole
    // chain.
    const SettingsStore deep(scratch.filePath(QStringLiteral("a/b/c/Lumaquill")));
    store.save(Settings(QStringLiteral("/tmp")));
    deep.save(Settings(QStringLiteral("/tmp")));
    EXPECT_TRUE(QFileInfo(deep.file()).isFile());
    EXPECT_EQ(deep.load(), Settings(QStringLiteral("/tmp")));
}

TEST_F(SettingsStoreTest, SavingWhereAFileBlocksTheFolderThrowsTheFileSystemError)
{
    // A regular file at the folder's path makes creating the directory fail. The test expects
    // std::filesystem::filesystem_error rather than AppError.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(store.save(Settings(QStringLiteral("/tmp"))), std::filesystem::filesystem_error);
}

TEST_F(SettingsStoreTest, SavingOverAFolderNamedLikeTheFileFailsAndLeavesItThere)
{
    // settings.json exists as a directory and validation passes, so the failure must come from
    // writing. It is expected as a runtime_error naming the file, and the directory must remain.
    ASSERT_TRUE(QDir().mkpath(store.file()));
    try {
        store.save(Settings(QStringLiteral("/tmp")));
        FAIL() << "saved";
    } catch (const AppError&) {
        FAIL() << "validation refused valid settings";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("settings.json"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(QFileInfo(store.file()).isDir());
}

TEST_F(SettingsStoreTest, ASaveReplacesTheWholeFile)
{
    // 4096 bytes of x is longer than the new text, so a save that wrote in place without
    // truncating would leave a tail of x behind.
    writeFile(QByteArray(4096, 'x'));
    const Settings settings(QStringLiteral("/tmp"));
    store.save(settings);
    EXPECT_EQ(readFile(), settings.toJson());
    // Listing files, hidden ones included, checks that no temporary or backup file is left beside
    // settings.json.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.json")});
}

// The default folder follows XDG_CONFIG_HOME; the variable is restored afterwards.
TEST(SettingsStoreDefaults, WithoutAFolderTheStoreUsesLumaquillInTheConfigFolder)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Presence and value are saved separately: an empty value and an unset variable differ, and
    // only an unset one is restored with qunsetenv.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    const SettingsStore store;
    // defaultDirectory() is read after the variable changes, so it must consult the environment
    // when called. Building the default store must not create its folder.
    EXPECT_EQ(SettingsStore::defaultDirectory(), config.path() + QStringLiteral("/Lumaquill"));
    EXPECT_EQ(store.directory(), SettingsStore::defaultDirectory());
    EXPECT_FALSE(QFileInfo::exists(store.directory()));

    // The only ASSERT runs before the variable is replaced, and EXPECT failures do not return, so
    // this restore runs whenever the variable was changed.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// A full disk: the save fails with the system's reason and the previous file stays byte for
// byte, with no temporary file left beside it.
TEST(SettingsStoreOnAFullDisk, AFailedSaveKeepsThePreviousFileAndSaysWhy)
{
    const fixtures::SmallDisk disk;
    // A non-empty refusal says why the small disk could not be set up, and the test is skipped
    // rather than failed.
    if (!disk.refusal().empty())
        GTEST_SKIP() << disk.refusal();
    const SettingsStore store(disk.path() + QStringLiteral("/profile"));
    Settings before(QStringLiteral("/home/ann/Pictures/Lumaquill"));
    before.hasCompletedSetup = true;
    // The first save happens before the disk is filled, so there is a previous file to protect.
    store.save(before);
    QFile file(store.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray previous = file.readAll();
    file.close();
    // fill() uses up the free space so that the next save's write fails with ENOSPC.
    ASSERT_TRUE(disk.fill());

    Settings after(QStringLiteral("/srv/shots"));
    after.hasCompletedSetup = true;
    try {
        store.save(after);
        FAIL() << "saved on a full disk";
    } catch (const AppError& error) {
        FAIL() << "validation refused valid settings: " << error.what();
    } catch (const std::runtime_error& error) {
        // The message must start with the write-failure text and the file path, and carry the
        // system's strerror text rather than a generic unknown error.
        const QString text = QString::fromUtf8(error.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("无法写入文件 ") + store.file()))
            << error.what();
        EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << error.what();
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << error.what();
    }

    // Reopening reads the file as it is now, which must equal the bytes captured before the failed
    // save.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), previous);
    EXPECT_EQ(QDir(store.directory()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.json")});
    // The kept file still decodes to the first settings.
    EXPECT_EQ(store.load(), before);
}

namespace {

// The values double as child exit statuses, so their order must match names in PrintTo and stay
// below 256.
enum class LoadOutcome { refusedAsDamaged, otherError, loaded, outOfMemory, noChild };

// gtest finds this overload by argument-dependent lookup and uses it to print outcomes in failed
// comparisons. names is indexed by the enumerator's value.
void PrintTo(LoadOutcome outcome, std::ostream* out)
{
    const char* names[] = {"refused as damaged", "another error", "loaded", "out of memory",
                           "no child process"};
    *out << names[int(outcome)];
}

// Loads in a child process whose address space may grow by 256 MiB at most, so a file that
// costs memory many times its size ends in bad_alloc there instead of slowing the machine.
LoadOutcome loadWithLittleMemory(const SettingsStore& store)
{
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return LoadOutcome::noChild;
    if (child == 0) {
        long pages = 0;
        // The first field of /proc/self/statm is the program's total size in pages. With 100000
        // pages of 4096 bytes, the cap is 409600000 + 268435456 = 678035456 bytes.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        const rlimit limit{cap, cap};
        // A failed read or setrlimit exits as noChild, so an unlimited load is never mistaken for
        // a result.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(int(LoadOutcome::noChild));
        try {
            // _exit skips destructors and atexit handlers, so the child's copy of the fixture, its
            // temporary folder included, is not torn down by the child.
            store.load();
            _exit(int(LoadOutcome::loaded));
        } catch (const std::bad_alloc&) {
            _exit(int(LoadOutcome::outOfMemory));
        } catch (const std::exception& error) {
            // Any exception whose text starts with the damaged-file prefix counts as refused as
            // damaged; AppError and file errors become otherError.
            const bool damaged = std::string(error.what()).rfind("设置文件已损坏：", 0) == 0;
            _exit(int(damaged ? LoadOutcome::refusedAsDamaged : LoadOutcome::otherError));
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, is reported as
    // outOfMemory.
    return WIFEXITED(status) ? LoadOutcome(WEXITSTATUS(status)) : LoadOutcome::outOfMemory;
}

} // namespace

TEST_F(SettingsStoreTest, HugeOrDeeplyNestedFilesAreRefusedAsDamagedWithoutTheMemory)
{
    // nested(d) puts d opening and then d closing brackets under an unknown member, so only the
    // depth varies. For example, nested(2) is {"saveDirectory": "/tmp", "extra": [[]]}.
    const auto nested = [](int depth) {
        return "{\"saveDirectory\": \"/tmp\", \"extra\": " + QByteArray(depth, '[') +
               QByteArray(depth, ']') + "}";
    };
    struct Case {
        const char* name;
        QByteArray contents;
        LoadOutcome outcome;
    };
    // The padded objects are 1048537 and 1048602 bytes, with the 25-byte object after the spaces,
    // which places the size limit between them. Depths 8 and 100 bound the nesting limit the same
    // way. Twenty MiB of brackets must be refused within the 256 MiB allowance.
    const Case cases[] = {
        {"twenty megabytes of opening brackets", QByteArray(20 << 20, '['),
         LoadOutcome::refusedAsDamaged},
        {"a valid object padded past a megabyte",
         QByteArray((1 << 20) + 1, ' ') + R"({"saveDirectory": "/tmp"})",
         LoadOutcome::refusedAsDamaged},
        {"an ignored member nested a hundred deep", nested(100), LoadOutcome::refusedAsDamaged},
        {"an ignored member nested a little", nested(8), LoadOutcome::loaded},
        {"a valid object padded to just under a megabyte",
         QByteArray((1 << 20) - 64, ' ') + R"({"saveDirectory": "/tmp"})", LoadOutcome::loaded},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(testCase.contents);
        // Each case rewrites the file and loads it in a fresh child, so one out-of-memory child
        // cannot affect the next case.
        EXPECT_EQ(loadWithLittleMemory(store), testCase.outcome);
    }
}
