// ctest-labels: app
// The application as a user starts it: the binary comes up under the test session's X
// server and its icon is embedded in the tray host.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velory {
namespace {

std::string windowTree() {
    std::string out;
    FILE* pipe = ::popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

// True when a window of class "velory" sits below the tray host's "panel" window.
bool iconIsInTray(const std::string& tree) {
    const auto panel = tree.find("\"panel\": (\"panel\" \"trayer\")");
    if (panel == std::string::npos) return false;
    const auto lineStart = tree.rfind('\n', panel);
    const auto panelLine = tree.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    const auto depth = panelLine.find_first_not_of(' ');
    std::size_t pos = tree.find('\n', panel);
    while (pos != std::string::npos && pos + 1 < tree.size()) {
        const auto next = tree.find('\n', pos + 1);
        const std::string line = tree.substr(pos + 1, next - pos - 1);
        const auto indent = line.find_first_not_of(' ');
        if (indent != std::string::npos && line[indent] == '0' && indent <= depth) return false;
        if (line.find("(\"velory\" \"velory\")") != std::string::npos) return true;
        pos = next;
    }
    return false;
}

TEST(AppStart, TrayIconAppearsInTheTrayHost) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test";
    ASSERT_FALSE(iconIsInTray(windowTree())) << "another velory is already in the tray";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(VELORY_APP_BINARY, VELORY_APP_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls the window tree until the icon shows or the program ends; the limit only ends
    // a hung test (a start under a sanitizer on a busy machine takes seconds).
    bool found = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!found && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = iconIsInTray(windowTree());
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "velory exited with " << status;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(found) << windowTree();
}

}  // namespace
}  // namespace velory
