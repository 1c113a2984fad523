/*
 * Exercises Folder, which writes, lists and removes files in a directory it opens once, against a
 * fresh temporary directory for every test. ExistingFile decides whether a taken name is refused
 * or replaced. Each write test checks the final content and that no other names are left in the
 * folder, including a leftover name with .part appended. Further cases cover an opened folder
 * staying the same directory after its path is swapped for a link, and openWithoutLinks. They also
 * cover which entries count as regular files, removeAbandoned acting only on a regular file with
 * no lock held on it, and FileError's message text.
 */
#include "core/FileError.h"
#include "core/Folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

using namespace lumaquill;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode. A missing file gives an empty string, because the failed
// stream makes the iterator range empty.
std::string contentOf(const fs::path& file)
{
    std::ifstream input(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), {});
}

// Collects every bare name in the folder, links and subfolders included, so a test can compare the
// folder's whole contents as one set.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Each test works in the inside subfolder of its own QTemporaryDir. This keeps base free for the
// moved folders, links and targets some tests create beside it.
class FolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test before any path below is used if the temporary directory could not be
        // made.
        ASSERT_TRUE(temporary.isValid());
        fs::create_directory(inside);
    }

    // Must stay declared before base and inside: members initialise in declaration order, and both
    // paths read temporary.path().
    QTemporaryDir temporary;
    fs::path base{temporary.path().toStdString()};
    fs::path inside = base / "inside";
};

} // namespace

TEST_F(FolderTest, KeepingRefusesATakenNameAndLeavesItsFileAlone)
{
    // The temporary ofstream writes and closes at the end of the statement, so the file is
    // complete before the folder is opened.
    std::ofstream(inside / "shot.png") << "first";
    const Folder folder = Folder::open(inside);
    try {
        folder.writeFile("shot.png", "second", ExistingFile::keep, FlushToDisk::no);
        FAIL() << "overwrote a file";
    } catch (const FileError& error) {
        // A taken name is reported as EEXIST against the final file name, not some other name.
        EXPECT_EQ(error.code().value(), EEXIST);
        EXPECT_EQ(error.path1(), inside / "shot.png");
    }
    EXPECT_EQ(contentOf(inside / "shot.png"), "first");
    // The refused write must leave no partial file behind.
    EXPECT_EQ(namesIn(inside), std::set<std::string>{"shot.png"});
}

TEST_F(FolderTest, ReplacingKeepsTheOwnersPermissions)
{
    std::ofstream(inside / "settings.json") << "old";
    // Owner-only permissions are set first, so the check after the replace shows they carried over
    // to the new file.
    fs::permissions(inside / "settings.json", fs::perms::owner_read | fs::perms::owner_write);

    Folder::open(inside).writeFile("settings.json", "new", ExistingFile::replace, FlushToDisk::yes);

    EXPECT_EQ(contentOf(inside / "settings.json"), "new");
    EXPECT_EQ(fs::status(inside / "settings.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(inside), std::set<std::string>{"settings.json"});
}

TEST_F(FolderTest, APartialFileLeftByAnInterruptedWriteIsWrittenOver)
{
    std::ofstream(inside / "shot.png.part") << "half";
    // keep still succeeds here: the stale part file does not make the final name taken, and it is
    // gone afterwards.
    Folder::open(inside).writeFile("shot.png", "whole", ExistingFile::keep, FlushToDisk::no);
    EXPECT_EQ(contentOf(inside / "shot.png"), "whole");
    EXPECT_EQ(namesIn(inside), std::set<std::string>{"shot.png"});
}

// The folder that was opened is the one written to and listed, even when its path is taken by
// a link to somewhere else afterwards.
TEST_F(FolderTest, AnOpenFolderStaysTheFolderItWasWhenItsPathIsSwapped)
{
    // Opened before its path is moved away and replaced by a symlink to another, empty directory.
    const Folder folder = Folder::open(inside);
    fs::rename(inside, base / "moved");
    fs::create_directory(base / "elsewhere");
    fs::create_directory_symlink(base / "elsewhere", inside);

    folder.writeFile("shot.png", "whole", ExistingFile::keep, FlushToDisk::no);
    EXPECT_EQ(folder.entries().size(), 1u);
    folder.remove("shot.png");

    // Both end empty: the write landed in the opened directory, now at moved, and remove deleted
    // it there. Nothing ever reached elsewhere.
    EXPECT_TRUE(namesIn(base / "elsewhere").empty());
    EXPECT_TRUE(namesIn(base / "moved").empty());
}

TEST_F(FolderTest, OpeningWithoutLinksSkipsLinksAndFilesButReportsAMissingFolder)
{
    fs::create_directory_symlink(inside, base / "link");
    std::ofstream(base / "file") << "x";
    // A link or a regular file gives an empty optional, while a path that does not exist throws
    // FileError.
    EXPECT_TRUE(Folder::openWithoutLinks(inside).has_value());
    EXPECT_FALSE(Folder::openWithoutLinks(base / "link").has_value());
    EXPECT_FALSE(Folder::openWithoutLinks(base / "file").has_value());
    EXPECT_THROW(Folder::openWithoutLinks(base / "missing"), FileError);
}

TEST_F(FolderTest, EntriesTellLinksAndFoldersFromRegularFiles)
{
    std::ofstream(inside / "file") << "x";
    fs::create_symlink(inside / "file", inside / "link");
    fs::create_directory(inside / "folder");
    std::set<std::string> regular;
    std::set<std::string> all;
    for (const Folder::Entry& entry : Folder::open(inside).entries()) {
        all.insert(entry.name);
        // The link to a regular file is not counted as one, so isRegularFile does not follow
        // links.
        if (entry.isRegularFile)
            regular.insert(entry.name);
    }
    EXPECT_EQ(all, (std::set<std::string>{"file", "link", "folder"}));
    EXPECT_EQ(regular, std::set<std::string>{"file"});
}

// One removeAbandoned scenario. plant returns an open descriptor to close after the check, or -1,
// and removed is the result expected.
struct AbandonedCase {
    const char* name;
    // Puts something at inside/"x.part"; the descriptor it keeps open, if any, is closed after.
    std::function<int(const fs::path& file)> plant;
    bool removed;
};

class RemoveAbandonedTest : public FolderTest, public testing::WithParamInterface<AbandonedCase> {};

TEST_P(RemoveAbandonedTest, RemovesOnlyARegularFileNoWriteHolds)
{
    const fs::path file = inside / "x.part";
    const int held = GetParam().plant(file);
    std::ofstream(base / "target") << "x";
    // Uses symlink_status so a planted link or folder counts as present. The NothingAtAll case
    // gives false.
    const bool planted = fs::exists(fs::symlink_status(file));

    EXPECT_EQ(Folder::open(inside).removeAbandoned("x.part"), GetParam().removed);

    // The planted thing must remain exactly when something was planted and it was not removed.
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), planted && !GetParam().removed);
    // Removing at a link must never delete the file it points to.
    EXPECT_TRUE(fs::exists(base / "target"));
    if (held >= 0)
        ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveAbandonedTest,
    testing::Values(AbandonedCase{"FileNobodyWrites",
                                  [](const fs::path& file) {
                                      std::ofstream(file) << "half";
                                      return -1;
                                  },
                                  true},
                    AbandonedCase{"FileAWriteHolds",
                                  [](const fs::path& file) {
                                      std::ofstream(file) << "half";
                                      // The descriptor keeps an exclusive flock after the stream
                                      // closes, standing for a writer still at work. It is
                                      // returned so the test closes it only after the check.
                                      const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                                      EXPECT_EQ(::flock(writer, LOCK_EX), 0);
                                      return writer;
                                  },
                                  false},
                    AbandonedCase{"LinkToAFile",
                                  [](const fs::path& file) {
                                      fs::create_symlink(
                                          file.parent_path().parent_path() / "target", file);
                                      return -1;
                                  },
                                  false},
                    AbandonedCase{"Folder",
                                  [](const fs::path& file) {
                                      fs::create_directory(file);
                                      return -1;
                                  },
                                  false},
                    AbandonedCase{"NothingAtAll", [](const fs::path&) { return -1; }, false}),
    [](const testing::TestParamInfo<AbandonedCase>& info) { return info.param.name; });

// The message joins the failing action, the path and the system's reason. ENOSPC and EROFS add a
// Chinese description with the system's reason in brackets, while EISDIR shows only the system's
// reason.
TEST(FileErrorText, NamesTheFailureThePathAndTheSystemsReason)
{
    struct Case {
        int errorNumber;
        const char* text;
    };
    const Case cases[] = {
        {ENOSPC, "无法写入文件 /x/a.png：磁盘空间已满（No space left on device）"},
        {EROFS, "无法写入文件 /x/a.png：文件系统只读（Read-only file system）"},
        {EISDIR, "无法写入文件 /x/a.png：Is a directory"},
    };
    for (const Case& testCase : cases)
        EXPECT_STREQ(FileError("无法写入文件", "/x/a.png", testCase.errorNumber).what(),
                     testCase.text);
}
