#include "tests/main/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velory::test {
namespace {

// A folder of this process (removed when it exits) with a home of its own for each case: the
// cases of a batch run one after the other in one process (cmake/GTestBatches.cmake), and one
// must not find the settings, databases or caches another left behind.
class TestHome : public ::testing::EmptyTestEventListener {
public:
    TestHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velory-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        point(root_);
    }
    ~TestHome() override {
        // A forked child that exits normally must not take its parent's folder with it.
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    // Between cases, so no thread of a case is left to read the variables meanwhile. The
    // folders of earlier cases stay until the process ends: a case's last writes may still
    // be on their way when the next one starts.
    void OnTestStart(const ::testing::TestInfo&) override {
        if (++cases_ > 1) point(root_ / ("case-" + std::to_string(cases_)));
    }

private:
    static void point(const std::filesystem::path& folder) {
        setFolder("HOME", folder / "home");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            setFolder(name, folder / name);
    }
    static void setFolder(const char* name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }

    std::filesystem::path root_;
    pid_t owner_ = ::getpid();
    int cases_ = 0;
};

}  // namespace

void installTestEnvironment() {
    // GoogleTest owns its listeners and deletes them as the process exits: the folder goes
    // then, after everything that may still write to it.
    static TestHome* const home = new TestHome;
    ::testing::UnitTest::GetInstance()->listeners().Append(home);
}

}  // namespace velory::test
