/*
 * Checks PreferencesStore against files in a fresh temporary folder: where the file lives beside
 * settings.json, defaults when the file is missing, damaged or replaced by a folder, round trips
 * through a new store, the text form of lastRegion, and that saving leaves the settings file alone
 * with no temporary file behind. The fixture builds its store on a "profile" subfolder that tests
 * or writeFile create when they need it.
 */
#include "core/Preferences.h"
#include "core/SettingsStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lumaquill;

namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    // QTemporaryDir can fail to create its folder; asserting here stops the test before anything
    // uses a bad path.
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

    QString folder() const { return scratch.filePath(QStringLiteral("profile")); }

    // Writes raw bytes straight to the store's file, bypassing save, so damaged contents can be
    // planted. A failed assertion only returns from this helper.
    void writeFile(const QByteArray& contents) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(store.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    QTemporaryDir scratch;
    // scratch is declared before store, so it is constructed first; folder() reads it inside this
    // initializer.
    PreferencesStore store{folder()};
};

TEST_F(PreferencesStoreTest, LivesBesideTheSettingsFile)
{
    EXPECT_EQ(store.file(),
              SettingsStore(folder()).file().replace(QStringLiteral("settings.json"),
                                                     QStringLiteral("preferences.json")));
}

TEST_F(PreferencesStoreTest, MissingFileGivesTheDefaults)
{
    EXPECT_EQ(store.load(), Preferences());
    EXPECT_TRUE(store.load().notifyAfterSave);
    // Loading a missing file must not create it.
    EXPECT_FALSE(QFile::exists(store.file())) << "loading writes nothing";
}

TEST_F(PreferencesStoreTest, SavedChoicesComeBackFromANewStore)
{
    for (const bool notify : {false, true}) {
        Preferences preferences;
        preferences.notifyAfterSave = notify;
        store.save(preferences);
        // A new store reads from disk, so the check cannot be met by anything the first store kept
        // in memory.
        EXPECT_EQ(PreferencesStore(folder()).load(), preferences) << "notify " << notify;
    }
}

TEST_F(PreferencesStoreTest, TheLastRegionComesBackBesideTheOtherChoices)
{
    Preferences preferences;
    preferences.notifyAfterSave = false;
    preferences.lastRegion = QRect(1920, 40, 800, 600);
    store.save(preferences);
    EXPECT_EQ(PreferencesStore(folder()).load(), preferences);
    QFile file(store.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The region is written as width x height + x + y: 800x600 at 1920, 40.
    EXPECT_TRUE(file.readAll().contains("\"lastRegion\": \"800x600+1920+40\""));
}

TEST_F(PreferencesStoreTest, SavingLeavesTheSettingsFileAlone)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QByteArray settings = "{\n  \"hasCompletedSetup\" : true\n}\n";
    {
        QFile file(SettingsStore(folder()).file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    store.save(Preferences{false, std::nullopt});
    QFile file(SettingsStore(folder()).file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), settings);
    // entryList sorts by name by default, so exactly these two files in this order means nothing
    // else was left in the folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
              (QStringList{"preferences.json", "settings.json"}))
        << "no temporary file left behind";
}

// What a damaged, foreign or partly understood file holds, and what is read from it.
struct DamagedCase {
    const char* name;
    QByteArray contents;
    bool notifyAfterSave;
};

void PrintTo(const DamagedCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class DamagedPreferences : public PreferencesStoreTest,
                           public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPreferences, AreReadWithoutAnError)
{
    writeFile(GetParam().contents);
    Preferences loaded;
    ASSERT_NO_THROW(loaded = store.load());
    EXPECT_EQ(loaded.notifyAfterSave, GetParam().notifyAfterSave);
    // Only RegionBeside holds a usable region; an array or a region of no size yields none.
    const bool regionReadable = std::string(GetParam().name) == "RegionBeside";
    EXPECT_EQ(loaded.lastRegion.has_value(), regionReadable);
}

// notifyAfterSave keeps its default of true unless a boolean false is actually read, so each
// unreadable or mistyped file gives true.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPreferences,
    ::testing::Values(
        DamagedCase{"Empty", "", true},
        DamagedCase{"CutOff", "{\n  \"notifyAfterSave\" : fal", true},
        DamagedCase{"NotJson", "\x89PNG\r\n\x1a\n", true}, DamagedCase{"AnArray", "[false]", true},
        DamagedCase{"WrongType", "{\"notifyAfterSave\" : \"no\"}", true},
        DamagedCase{"UnknownNamesBeside", "{\"x\" : 1, \"notifyAfterSave\" : false}", false},
        DamagedCase{"Valid", "{\"notifyAfterSave\" : false}", false},
        DamagedCase{"RegionNotAString", "{\"lastRegion\" : [1, 2, 3, 4]}", true},
        DamagedCase{"RegionOfNoSize", "{\"lastRegion\" : \"0x0+0+0\"}", true},
        DamagedCase{"RegionBeside", "{\"lastRegion\" : \"1x1+0+0\", \"notifyAfterSave\" : false}",
                    false}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST_F(PreferencesStoreTest, AFolderInThePlaceOfTheFileGivesTheDefaults)
{
    // mkpath on the file's own path puts a directory where the file should be; load must fall back
    // to the defaults.
    ASSERT_TRUE(QDir().mkpath(store.file()));
    EXPECT_EQ(store.load(), Preferences());
}

TEST_F(PreferencesStoreTest, ASaveIntoAFileInsteadOfAFolderThrows)
{
    {
        // A plain file named like the profile folder stops the store creating its folder, so save
        // must throw, and load still gives the defaults.
        QFile blocker(folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_ANY_THROW(store.save(Preferences{false, std::nullopt}));
    EXPECT_EQ(store.load(), Preferences());
}

} // namespace
