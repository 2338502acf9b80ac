#include "tests/main/TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velory::test {
namespace {

class TestHome {
public:
    TestHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velory-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        setFolder("HOME", root_ / "home");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            setFolder(name, root_ / name);
    }
    ~TestHome() {
        // A forked child that exits normally must not take its parent's folder with it.
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

private:
    static void setFolder(const char* name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }

    std::filesystem::path root_;
    pid_t owner_ = ::getpid();
};

}  // namespace

void installTestEnvironment() { static const TestHome home; }

}  // namespace velory::test
