#include "VeloryCore/support/PrivateData.h"

#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace velory {
namespace {

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return 01000000;  // no such file: never a real mode
    return info.st_mode & 07777;
}

// The umask of a typical desktop session, which would give new files 0644 and folders 0755.
class PrivateDataTest : public testing::Test {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    test::TempDir dir;

private:
    mode_t oldMask_ = 0;
};

TEST_F(PrivateDataTest, AFirstStartMakesTheFoldersAndTheFileForTheUserAlone) {
    const auto folder = dir / "share" / "velory";
    const auto narrowed = PrivateData::secure(folder, "transcripts.db", {"transcripts.db", "transcripts.db-wal"});

    EXPECT_TRUE(narrowed.empty());
    EXPECT_EQ(modeOf(dir / "share"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "transcripts.db"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(folder / "transcripts.db-wal"));
}

TEST_F(PrivateDataTest, WiderRightsLeftBehindAreNarrowedAndNamed) {
    struct Case {
        unsigned folderMode;
        unsigned databaseMode;
        unsigned walMode;
        std::vector<PrivateData::Narrowed> expected;
    };
    const std::vector<Case> cases{
        {0755, 0644, 0644,
         {{"velory", 0755, 0700, true}, {"transcripts.db", 0644, 0600, true}, {"transcripts.db-wal", 0644, 0600, true}}},
        {0700, 0660, 0600, {{"transcripts.db", 0660, 0600, true}}},
        {0711, 0600, 0604, {{"velory", 0711, 0700, true}, {"transcripts.db-wal", 0604, 0600, true}}},
        // Narrower than the rule is the user's choice and stays.
        {0700, 0400, 0600, {}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(number);
        const auto folder = dir / std::to_string(number++) / "velory";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "transcripts.db") << "rows";
        std::ofstream(folder / "transcripts.db-wal") << "log";
        ::chmod(folder.c_str(), c.folderMode);
        ::chmod((folder / "transcripts.db").c_str(), c.databaseMode);
        ::chmod((folder / "transcripts.db-wal").c_str(), c.walMode);

        const auto narrowed =
            PrivateData::secure(folder, "transcripts.db", {"transcripts.db", "transcripts.db-wal", "transcripts.db-shm"});

        EXPECT_EQ(narrowed, c.expected);
        EXPECT_EQ(modeOf(folder), c.folderMode & 0700);
        EXPECT_EQ(modeOf(folder / "transcripts.db"), c.databaseMode & 0600);
        EXPECT_EQ(modeOf(folder / "transcripts.db-wal"), c.walMode & 0600);
        std::ifstream kept(folder / "transcripts.db");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "rows");
    }
}

TEST_F(PrivateDataTest, TheDescriptionNamesEachChangeAndEachRefusal) {
    EXPECT_EQ(PrivateData::describe({{"velory", 0755, 0700, true}, {"transcripts.db", 0644, 0600, false}}),
              "velory 0755 to 0700, transcripts.db 0644 (could not change to 0600)");
    EXPECT_EQ(PrivateData::describe({}), "");
}

TEST_F(PrivateDataTest, AFolderThatCannotBeMadeFails) {
    std::ofstream(dir / "file") << "x";
    EXPECT_THROW(PrivateData::secure(dir / "file" / "velory", "transcripts.db", {}), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace velory
