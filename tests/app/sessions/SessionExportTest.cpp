// ctest-qt-platform: offscreen
// Where the session windows' save dialog opens: the last export's folder, else the XDG
// Documents folder, else home (never the working folder), over real folders under a
// private HOME; and the dialog remembers the folder a file was chosen in.
#include "velory/sessions/SessionExport.h"

#include "VeloryCore/support/SettingsStore.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velory::app {
namespace {

using test::processEventsUntil;

// A private HOME and XDG_CONFIG_HOME; `documents` names the user-dirs entry when set.
struct Home {
    // The body runs after the members are initialised, so both variables already point at the
    // private folder here. With no value, no user-dirs.dirs is written. The folder named in the
    // entry is not created either, which lets a case name a Documents folder that does not exist.
    explicit Home(const std::optional<std::string>& documents) {
        std::filesystem::create_directories(dir / "home" / ".config");
        if (documents) {
            std::ofstream(dir / "home" / ".config" / "user-dirs.dirs")
                << "XDG_DOCUMENTS_DIR=\"$HOME/" << *documents << "\"\n";
        }
    }
    // Cleaned so that it compares equal to a cleaned dialog path. An empty argument leaves a
    // trailing slash on the joined path, and cleaning turns ".../home/" into ".../home", the form
    // expected when the answer is HOME itself.
    std::string path(const std::string& relative = {}) const {
        return QDir::cleanPath(QString::fromStdString((dir / "home" / relative).string())).toStdString();
    }
    // Must stay the first member: the two below build their values from it during initialisation,
    // and as the first declared it is destroyed last.
    velory::test::TempDir dir;
    velory::test::ScopedEnvironment home{"HOME", (dir / "home").string()};
    velory::test::ScopedEnvironment config{"XDG_CONFIG_HOME", (dir / "home" / ".config").string()};
};

TEST(SessionExport, StartsInTheLastExportFolderElseDocumentsElseHome) {
    struct Case {
        const char* name;
        std::optional<std::string> userDirsDocuments;  // the user-dirs entry, relative to HOME
        std::vector<std::string> existing;             // folders made under HOME
        std::optional<std::string> lastExport;         // relative to HOME
        std::string expected;                          // relative to HOME; "" is HOME itself
    };
    // The rows step down the fallback chain. The second names "exports" as the last export but
    // creates just "Papers", so a remembered folder that is gone has to give way to Documents. The
    // fifth has a user-dirs entry without its folder, so HOME is expected.
    const std::vector<Case> cases{
        {"lastExportWins", "Papers", {"Papers", "exports"}, "exports", "exports"},
        {"lastExportGoneFallsToDocuments", "Papers", {"Papers"}, "exports", "Papers"},
        {"userDirsDocuments", "Papers", {"Papers"}, std::nullopt, "Papers"},
        {"noUserDirsEntryMeansDocuments", std::nullopt, {"Documents"}, std::nullopt, "Documents"},
        {"documentsMissingFallsToHome", "Papers", {}, std::nullopt, ""},
        {"nothingAtAllIsHome", std::nullopt, {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Home for each case, so folders made for one row cannot satisfy a lookup in the
        // next.
        Home home(c.userDirsDocuments);
        for (const std::string& folder : c.existing) std::filesystem::create_directories(home.dir / "home" / folder);
        // Stays empty when the row has no last export, which is different from passing an empty
        // path.
        std::optional<QString> last;
        if (c.lastExport) last = QString::fromStdString(home.path(*c.lastExport));
        EXPECT_EQ(QDir::cleanPath(exportStartFolder(last)).toStdString(), home.path(c.expected));
    }
}

// Runs the event loop until a file dialog is showing, as the chooser hands back no pointer to it.
// The visibility check skips a dialog that has been closed but still exists, which matters for the
// second opening. The result is null if the wait ends without one, so callers assert on it first.
QFileDialog* openDialog() {
    QFileDialog* dialog = nullptr;
    processEventsUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    });
    return dialog;
}

TEST(SessionExport, TheDialogOpensWhereTheLastFileWasChosen) {
    test::TestApp app;
    app.start();
    // After the app: its set-up points the XDG folders at its own.
    Home home("Papers");
    std::filesystem::create_directories(home.dir / "home" / "Papers");
    std::filesystem::create_directories(home.dir / "home" / "meetings");
    const ExportFileChooser choose = defaultExportFileChooser(app.services.settings);

    // The outer optional tells whether the callback has run, the inner one whether a file was
    // chosen. A cancelled dialog therefore gives an engaged outer value holding an empty inner
    // one.
    std::optional<std::optional<QString>> answer;
    choose(nullptr, QStringLiteral("meeting_2026-03-03_0905.txt"), [&](std::optional<QString> path) { answer = path; });
    QFileDialog* first = openDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QDir::cleanPath(first->directory().absolutePath()).toStdString(), home.path("Papers")) << "first time: Documents";
    EXPECT_EQ(QDir::cleanPath(first->selectedFiles().value(0)).toStdString(), home.path("Papers/meeting_2026-03-03_0905.txt"));
    // Selecting a full path in another folder stands in for the user browsing there. The file
    // itself is not created; the folder was made above.
    first->selectFile(QString::fromStdString(home.path("meetings/kept.txt")));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own override still runs.
    static_cast<QDialog*>(first)->accept();
    processEventsUntil([&] { return answer.has_value(); });
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(QDir::cleanPath(**answer).toStdString(), home.path("meetings/kept.txt"));

    // Without the reset, the wait after the second dialog would end at once on the first answer.
    answer.reset();
    choose(nullptr, QStringLiteral("meeting_2026-03-04_1000.txt"), [&](std::optional<QString> path) { answer = path; });
    QFileDialog* second = openDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QDir::cleanPath(second->directory().absolutePath()).toStdString(), home.path("meetings")) << "then: the last folder";
    static_cast<QDialog*>(second)->reject();
    processEventsUntil([&] { return answer.has_value(); });
    EXPECT_FALSE(answer->has_value()) << "cancelled";
}

}  // namespace
}  // namespace velory::app
