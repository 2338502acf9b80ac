// ctest-labels: app
// The application as a user starts it: the binary comes up under the test session's X
// server and its icon is embedded in the tray host.
#include "tests/app/SecretServiceTesting.h"
#include "tests/fixtures/AppBinary.h"
#include "tests/fixtures/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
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

// The shared objects of a process's mappings whose file names contain `part`.
std::vector<std::string> mappedFiles(pid_t process, const std::vector<std::string>& parts) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
    for (std::string line; std::getline(maps, line);)
        for (const std::string& part : parts)
            if (line.find(part) != std::string::npos &&
                std::find(found.begin(), found.end(), part) == found.end())
                found.push_back(part);
    return found;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The icon appears, and once the program has set itself up behind it (the hotkey manager
// listens) it still has none of the on-device engines in it, nor libcurl, libcrypto or
// libcanberra: they come with the first feature that needs one.
TEST(AppStart, TrayIconAppearsInTheTrayHost) {
    // The program reads the service key from whichever keyring answers on the bus.
    VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test";
    ASSERT_FALSE(iconIsInTray(windowTree())) << "another velory is already in the tray";

    test::TempDir folder;
    const std::filesystem::path log = folder.path() / "velory.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(126);
        ::execl(test::appBinary(), test::appBinary(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls the window tree and the log until the icon shows and the hotkey manager listens,
    // or the program ends; the limit only ends a hung test (a start under a sanitizer on a
    // busy machine takes seconds).
    bool found = false;
    bool listening = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(found && listening) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = found || iconIsInTray(windowTree());
        listening = fileText(log).find("The hotkey manager listens") != std::string::npos;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "velory exited with " << status << "\n" << fileText(log);
    }
    const std::vector<std::string> onDemand =
        mappedFiles(child, {"velory-engines.so", "libfftw3f", "libcld2", "libcurl", "libcrypto", "libcanberra"});
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(found) << windowTree();
    EXPECT_TRUE(listening) << fileText(log);
    EXPECT_EQ(onDemand, std::vector<std::string>{}) << "mapped by the idle program";
}

// whisper.cpp's OpenMP threads must sleep while they wait (libgomp reads the policy as it
// loads, before main): the program sets the policy before the libraries start, without
// starting itself again, and keeps a policy the user chose. libgomp prints the policy it
// took, once per start of the program, when OMP_DISPLAY_ENV is set.
TEST(AppStart, OpenMpThreadsWaitPassivelyFromTheFirstStart) {
    VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
    struct Case {
        std::optional<QString> userPolicy;
        QString taken;
    };
    for (const Case& c : {Case{std::nullopt, QStringLiteral("PASSIVE")}, Case{QStringLiteral("ACTIVE"), QStringLiteral("ACTIVE")}}) {
        test::TempDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("OMP_WAIT_POLICY"));
        if (c.userPolicy) environment.insert(QStringLiteral("OMP_WAIT_POLICY"), *c.userPolicy);
        environment.insert(QStringLiteral("OMP_DISPLAY_ENV"), QStringLiteral("true"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(folder), QString::fromStdString((home / folder).string()));

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QString::fromUtf8(test::appBinary()), {});
        ASSERT_TRUE(app.waitForStarted());
        // By the first log line of the running application a restart would have happened.
        QByteArray output;
        while (!output.contains("applicationDidFinishLaunching") && app.state() == QProcess::Running) {
            app.waitForReadyRead(1000);
            output += app.readAll();
        }
        app.terminate();
        app.waitForFinished();
        output += app.readAll();
        ASSERT_TRUE(output.contains("applicationDidFinishLaunching")) << output.toStdString();
        EXPECT_EQ(output.count("OMP_WAIT_POLICY = '" + c.taken.toLatin1() + "'"), 1) << output.toStdString();
        EXPECT_EQ(output.count("OMP_WAIT_POLICY = "), 1) << output.toStdString();
    }
}

}  // namespace
}  // namespace velory
