// ctest-qt-platform: offscreen
// The General tab: the data-disclosure footer as one table, the three pickers' options,
// the version, launch at login against a real autostart folder (and its failure), the
// controls writing only on the user's action, and the legal rows with the licence sheet.
#include "velory/settings/GeneralSettingsView.h"

#include "velory/settings/AutostartEntry.h"
#include "velory/settings/GeneralSettingsRules.h"
#include "velory/settings/LegalInfoRows.h"
#include "velory/settings/SettingsView.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velory::app {
namespace {

using test::SettingsRig;

// Each row pairs one set of inputs with the exact keys expected, so a missing, extra or misplaced
// line fails. The order is the mode's own line, then keys of one's own or the OpenAI line, then
// the offline line, then correction. A change to the wording order in the view's footer has to be
// made here too.
TEST(GeneralSettingsRules, TheFooterKeysOverModeAndTheFourFlags) {
    struct Case {
        const char* name;
        // Positional values: the mode, the offline fall-back, a Groq key, an OpenAI key, cloud
        // correction and, last, whether a local model is there. Rows that leave out the last one
        // count as having a model: proxyFallbackBothKeys expects the offline_on line without
        // naming it.
        DisclosureInputs inputs;
        std::vector<std::string> keys;
    };
    using M = TranscriptionMode;
    // The flags act together, not one by one. In proxy mode an OpenAI key adds a line only beside
    // a Groq key, and correction is told as groq with a Groq key and as proxy without one. Local
    // mode gives no offline line, whatever the fall-back flag says.
    const std::vector<Case> cases{
        // The three examples of the page.
        {"proxyFallbackBothKeys", {M::proxy, true, true, true, false},
         {"general.mode_proxy_footer", "general.mode_proxy_own_keys", "general.mode_offline_on"}},
        {"cloudGroqCorrection", {M::cloud, false, true, false, true},
         {"general.mode_cloud_footer", "general.mode_offline_off", "general.mode_correction_groq"}},
        {"localNoCorrection", {M::local, true, false, false, false}, {"general.mode_local_footer"}},
        // The rest of the table.
        {"proxyGroqKeyOnly", {M::proxy, false, true, false, false},
         {"general.mode_proxy_footer", "general.mode_proxy_own_key", "general.mode_offline_off"}},
        {"proxyOpenAIKeyWithoutGroq", {M::proxy, false, false, true, false},
         {"general.mode_proxy_footer", "general.mode_offline_off"}},
        {"proxyCorrection", {M::proxy, true, false, false, true},
         {"general.mode_proxy_footer", "general.mode_offline_on", "general.mode_correction_proxy"}},
        {"cloudOpenAI", {M::cloud, true, true, true, false},
         {"general.mode_cloud_footer", "general.mode_cloud_openai", "general.mode_offline_on"}},
        {"localCorrection", {M::local, false, true, true, true},
         {"general.mode_local_footer", "general.mode_correction_groq"}},
        // The fall-back on with nothing to run: the line says so instead of promising it.
        {"proxyFallbackWithoutModel", {M::proxy, true, false, false, false, false},
         {"general.mode_proxy_footer", "general.mode_offline_needs_model"}},
        {"cloudFallbackWithoutModel", {M::cloud, true, true, false, true, false},
         {"general.mode_cloud_footer", "general.mode_offline_needs_model", "general.mode_correction_groq"}},
        {"cloudNoFallbackWithoutModel", {M::cloud, false, true, false, false, false},
         {"general.mode_cloud_footer", "general.mode_offline_off"}},
        {"localWithoutModel", {M::local, true, true, false, false, false}, {"general.mode_local_footer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        // The keys come back as C strings; copying them into std::string makes the comparison
        // below one of text and not of pointers.
        for (const char* key : dataDisclosureFooterKeys(c.inputs)) keys.emplace_back(key);
        EXPECT_EQ(keys, c.keys);
    }
}

// Runs the same steps in each mode, first with the on-device engine and then with the cloud engine
// on the same state, so that the engine is the one difference between the two results.
TEST(GeneralSettingsRules, OnDeviceCorrectionNeverAddsACorrectionLine) {
    test::ScopedLanguage english(QLocale::English);
    for (const TranscriptionMode mode : TranscriptionMode::allCases) {
        // A new rig for each mode, so that the engine and the correction flag changed at the end
        // of one round don't carry over into the next.
        SettingsRig rig;
        AppState& state = rig.start();
        state.setSelectedMode(mode);
        state.setApiKey("gsk_test");
        state.setServiceKey("svc_test");
        state.setCorrectionEnabled(true);
        state.setCorrectionEngine(CorrectionEngine::onDevice);
        // The on-device engine counts as available only if its model does. Without this the
        // assertion below could stop the test before the footer is looked at.
        rig.app.languageModel().setAvailability(LanguageModelAvailability::available);
        // Guards against an empty success: with correction unavailable the footer could lack the
        // line for a reason that has nothing to do with the engine.
        ASSERT_TRUE(state.isCorrectionAvailable());
        const DisclosureInputs inputs = disclosureInputs(state);
        EXPECT_FALSE(inputs.cloudCorrection);
        // Searching for the bare word covers both general.mode_correction_groq and
        // general.mode_correction_proxy.
        for (const char* key : dataDisclosureFooterKeys(inputs)) EXPECT_EQ(std::string(key).find("correction"), std::string::npos);

        // The same with the cloud engine does add it: the flag is read from AppState.
        state.setCorrectionEngine(CorrectionEngine::cloud);
        EXPECT_TRUE(disclosureInputs(state).cloudCorrection);

        // The view's footer is the keys' texts, one a line, and follows the state.
        GeneralSettingsView view(state, rig.opener);
        EXPECT_EQ(view.modeSection()->footerLabel()->text(), dataDisclosureFooter(disclosureInputs(state)));
        state.setCorrectionEnabled(false);
        // No events are processed between the change and this check, so the label must already be
        // up to date when the setter returns.
        EXPECT_EQ(view.modeSection()->footerLabel()->text(), dataDisclosureFooter(disclosureInputs(state)));
        EXPECT_FALSE(view.modeSection()->footerLabel()->text().contains(qtTrId("general.mode_correction_groq")));
    }
}

// Follows one footer through three states: fall-back on without a model, on with a model, and off.
// The button belongs to the first state alone. The whole SettingsView is built, not just the tab,
// because the button has to switch its current tab.
TEST(GeneralSettingsView, TheOfflineLineAsksForAModelUntilOneIsDownloadedAndLeadsToTheModelTab) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_test");
    state.setOfflineFallbackEnabled(true);
    // The starting point the rest depends on: with a model already there the footer would show the
    // offline_on line from the beginning.
    ASSERT_FALSE(state.modelManager()->isSelectedModelDownloaded());

    SettingsView settings(state, &rig.opener);
    // Relies on General being the first tab. If another page takes index 0, the cast gives null
    // and the next line stops the test.
    auto* view = qobject_cast<GeneralSettingsView*>(settings.widget(0));
    ASSERT_NE(view, nullptr);
    settings.show();
    const QString footer = view->modeSection()->footerLabel()->text();
    EXPECT_TRUE(footer.contains(qtTrId("general.mode_offline_needs_model"))) << footer.toStdString();
    EXPECT_FALSE(footer.contains(qtTrId("general.mode_offline_on"))) << footer.toStdString();
    QPushButton* open = view->openModelTabButton();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->objectName(), QStringLiteral("openModelTabButton"));
    // isVisibleTo asks whether the button would show if the view did. The checks after the click
    // need this form: the Model tab is then in front, so plain isVisible would be false for
    // everything on this page.
    EXPECT_TRUE(open->isVisibleTo(view));
    EXPECT_EQ(open->text(), qtTrId("general.open_model_tab"));

    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(settings.tabText(settings.currentIndex()), qtTrId("settings.tab_model"));

    // The model arrives (as a download would leave it): the line tells the fall-back works.
    std::filesystem::create_directories(state.modelManager()->modelsDirectory() /
                                        state.modelManager()->selectedModelVariant());
    // Creating the folder changes nothing by itself; the manager has to look again. An empty
    // folder named after the selected variant is enough for it to count as downloaded.
    state.modelManager()->refreshDownloadStatus();
    // The new status may reach the footer through the event loop, so the test waits for the text
    // and does not read it straight after the refresh.
    test::processEventsUntil([&] {
        return view->modeSection()->footerLabel()->text().contains(qtTrId("general.mode_offline_on"));
    });
    EXPECT_FALSE(view->modeSection()->footerLabel()->text().contains(qtTrId("general.mode_offline_needs_model")));
    EXPECT_FALSE(open->isVisibleTo(view));

    // Without the fall-back there is nothing to promise nor to ask for.
    state.setOfflineFallbackEnabled(false);
    EXPECT_TRUE(view->modeSection()->footerLabel()->text().contains(qtTrId("general.mode_offline_off")));
    EXPECT_FALSE(open->isVisibleTo(view));
}

TEST(GeneralSettingsRules, PickerOptionsAndVersion) {
    test::ScopedLanguage english(QLocale::English);
    const std::vector<PickerOption> languages = languageOptions(QLocale(QLocale::English));
    std::vector<QString> values;
    for (const PickerOption& option : languages) values.push_back(option.value);
    // The order is part of the contract: the empty value, which stands for automatic detection,
    // comes first, and other tests pick it by index 0.
    EXPECT_EQ(values, (std::vector<QString>{"", "ja", "en", "zh", "ko", "es", "fr", "de"}));
    EXPECT_EQ(languages[0].label, qtTrId("general.language_auto"));
    EXPECT_EQ(languages[1].label, QStringLiteral("Japanese"));
    EXPECT_EQ(languages[7].label, QStringLiteral("German"));
    // The name is written in the language of the locale passed in: the code ja gives Japanese in
    // an English locale and 日本語 in a Japanese one.
    EXPECT_EQ(languageDisplayName(QStringLiteral("ja"), QLocale(QLocale::Japanese)), QStringLiteral("日本語"));
    EXPECT_EQ(languageDisplayName(QStringLiteral("qaa"), QLocale(QLocale::English)), QStringLiteral("qaa"))
        << "a code without a name shows bare";

    const std::vector<PickerOption> models = cloudModelOptions();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].value, QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_EQ(models[1].value, QStringLiteral("whisper-large-v3"));

    // The application version is global to the process, so it is kept here and put back at the end
    // for whatever runs afterwards.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    // An empty application version falls back to this fixed text.
    EXPECT_EQ(versionText(), QStringLiteral("1.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    EXPECT_EQ(versionText(), QStringLiteral("2.3.4"));
    QCoreApplication::setApplicationVersion(version);
}

// Checks both directions between state and controls: a setter moves the picker and is announced
// once, and a choice in the picker reaches the state.
TEST(GeneralSettingsView, ControlsWriteOnlyOnTheUsersActionAndFollowChangesMadeElsewhere) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::proxy);
    GeneralSettingsView view(state, rig.opener);
    int modeWrites = 0, languageWrites = 0;
    // Connected after the mode was set to proxy and the view was built, so the counters start at
    // zero and count just the changes made below.
    QObject::connect(&state, &AppState::selectedModeChanged, &view, [&modeWrites] { ++modeWrites; });
    QObject::connect(&state, &AppState::selectedLanguageChanged, &view, [&languageWrites] { ++languageWrites; });

    // A change made elsewhere moves the pickers without writing anything back.
    state.setSelectedMode(TranscriptionMode::local);
    state.setSelectedLanguage("fr");
    EXPECT_EQ(view.modePicker()->currentData().toString(), QStringLiteral("local"));
    EXPECT_EQ(view.languagePicker()->currentData().toString(), QStringLiteral("fr"));
    EXPECT_EQ(modeWrites, 1) << "the picker wrote nothing back";
    EXPECT_EQ(languageWrites, 1);

    // The user's choice writes the setting.
    view.modePicker()->setCurrentIndex(view.modePicker()->findData(QStringLiteral("cloud")));
    Q_EMIT view.modePicker()->activated(view.modePicker()->currentIndex());
    EXPECT_EQ(state.selectedMode(), TranscriptionMode::cloud);
    // Reads the settings store as well as AppState, so the choice is shown to be stored under its
    // raw value.
    EXPECT_EQ(rig.app.settings().get<std::string>("transcriptionMode"), "cloud");
    view.languagePicker()->setCurrentIndex(0);
    Q_EMIT view.languagePicker()->activated(0);
    EXPECT_EQ(state.selectedLanguage(), "");
    view.followKeyboardToggle()->click();
    EXPECT_TRUE(state.followKeyboardLanguage());
    view.modelPicker()->setCurrentIndex(1);
    // Index 1 is whisper-large-v3, the second entry of cloudModelOptions, so reordering that list
    // breaks this step.
    Q_EMIT view.modelPicker()->activated(1);
    EXPECT_EQ(state.selectedModel(), "whisper-large-v3");
}

// A started rig plus a log capture. The order of the members matters: state refers into rig and
// must be initialised after it. The sink is added in the constructor's body, once the app has
// started, so lines logged during start are not captured, and it is removed before the members go
// away.
struct LaunchRig {
    SettingsRig rig;
    AppState& state = rig.start();
    std::shared_ptr<log::CaptureLogSink> logs = std::make_shared<log::CaptureLogSink>();
    LaunchRig() { log::addSink(logs); }
    ~LaunchRig() { log::removeSink(logs); }
    // The configuration folder the autostart entry is expected under; the toggle test asserts that
    // AutostartEntry::path agrees.
    std::filesystem::path configHome() const { return rig.app.folder() / "config"; }
    // Keeps just the entries of the Settings category, so lines logged by other parts cannot upset
    // the counts the tests make.
    std::vector<log::CaptureLogSink::Entry> settingsLines() {
        std::vector<log::CaptureLogSink::Entry> lines;
        for (const auto& entry : logs->entries())
            if (entry.category == "Settings") lines.push_back(entry);
        return lines;
    }
};

// A build that names no proxy service keeps the mode listed, disabled, with the reason under
// the picker. (The address is read once per process; ctest runs each test in its own.)
TEST(GeneralSettingsView, WithoutAProxyServiceItsModeIsListedDisabledWithTheReason) {
    if (ProxyAPI::isConfigured()) GTEST_SKIP() << "this process was given a proxy service";
    SettingsRig rig;
    AppState& state = rig.start();
    GeneralSettingsView view(state, rig.opener);
    const int index = view.modePicker()->findData(QStringLiteral("proxy"));
    // Single entries of a combo box can be disabled only through its item model. The cast holds
    // while the picker uses QStandardItemModel, the one QComboBox has by default.
    auto* model = qobject_cast<QStandardItemModel*>(view.modePicker()->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(index)->isEnabled());
    // The counterpart: it shows that the one entry is disabled and not the whole list.
    EXPECT_TRUE(model->item(view.modePicker()->findData(QStringLiteral("cloud")))->isEnabled());
    ASSERT_TRUE(view.modeUnavailableReason());
    EXPECT_EQ(view.modeUnavailableReason()->text(), qtTrId("mode.proxy_unavailable"));
    EXPECT_EQ(view.modePicker()->itemData(index, Qt::ToolTipRole).toString(), qtTrId("mode.proxy_unavailable"));
}

TEST(GeneralSettingsView, TheLaunchToggleCreatesAndRemovesTheAutostartEntry) {
    LaunchRig launch;
    const std::filesystem::path entry = launch.configHome() / "autostart" / "velory.desktop";
    // Must hold before anything is toggled. It ties the entry to the rig's folder, so the
    // existence checks below look at the very file the code writes.
    ASSERT_EQ(AutostartEntry::path().toStdString(), entry.string());
    // The flag is stored as true but nothing is registered: opening the tab leaves it so.
    launch.state.setLaunchAtLogin(true);
    {
        GeneralSettingsView view(launch.state, launch.rig.opener);
        view.show();
        EXPECT_TRUE(view.launchToggle()->isChecked());
        EXPECT_FALSE(std::filesystem::exists(entry)) << "opening the tab registers nothing";
    }
    // Puts the flag back so that the second view starts unchecked and the first click means
    // switching on.
    launch.state.setLaunchAtLogin(false);
    GeneralSettingsView view(launch.state, launch.rig.opener);
    view.launchToggle()->click();
    EXPECT_TRUE(view.launchToggle()->isChecked());
    EXPECT_TRUE(launch.state.launchAtLogin());
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream file(entry);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // The entry has to start the running program, here the test binary itself, with its path
    // quoted as the Exec line requires.
    EXPECT_NE(text.find("Exec=" + AutostartEntry::quoteExecArgument(QCoreApplication::applicationFilePath()).toStdString() + "\n"),
              std::string::npos);

    view.launchToggle()->click();
    EXPECT_FALSE(view.launchToggle()->isChecked());
    EXPECT_FALSE(launch.state.launchAtLogin());
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Success is silent: neither creating nor removing the entry logs a Settings line.
    EXPECT_TRUE(launch.settingsLines().empty());
}

// Covers both directions of the click. In each case the folder is broken first, the toggle is
// clicked once, and toggle and stored flag must both be back at their starting value, with one
// error logged.
TEST(GeneralSettingsView, AFailedEntryPutsToggleAndFlagBackAndLogsOneRedactedLine) {
    struct Case {
        const char* name;
        // The flag's value before the click, and the value expected again after it: false tries to
        // create the entry, true tries to remove it.
        bool from;
        std::function<void(const std::filesystem::path& configHome)> breakIt;
    };
    const std::vector<Case> cases{
        // A plain file where the folder belongs: nothing can be written under it.
        {"writeRefused", false,
         [](const std::filesystem::path& home) {
             std::filesystem::create_directories(home);
             // The temporary stream is closed at the end of the statement, so the file is on disk
             // before the view is made.
             std::ofstream(home / "autostart") << "not a folder";
         }},
        // A folder in the entry's place cannot be removed as a file.
        {"removeRefused", true,
         [](const std::filesystem::path& home) {
             // The inner folder matters: std::filesystem::remove deletes an empty directory, so
             // only one with something in it makes the removal fail.
             std::filesystem::create_directories(home / "autostart" / "velory.desktop" / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchRig launch;
        c.breakIt(launch.configHome());
        // Setting the flag directly only stores it and leaves the autostart folder alone, so the
        // failure comes from the click below.
        launch.state.setLaunchAtLogin(c.from);
        GeneralSettingsView view(launch.state, launch.rig.opener);
        ASSERT_EQ(view.launchToggle()->isChecked(), c.from);
        view.launchToggle()->click();
        EXPECT_EQ(view.launchToggle()->isChecked(), c.from) << "the toggle goes back";
        EXPECT_EQ(launch.state.launchAtLogin(), c.from) << "so does the stored flag";
        const auto lines = launch.settingsLines();
        // Stops here on any other count, since the checks below read lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::err);
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this prefix.
        EXPECT_EQ(lines[0].message.rfind("Launch at login failed: ", 0), 0u) << lines[0].message;
        EXPECT_EQ(lines[0].message.find(launch.rig.app.folder().string()), std::string::npos)
            << "the user's path is redacted: " << lines[0].message;
    }
}

// Two layers of escaping are at work. Quoting handles the argument: a plain path stays bare, while
// a space or a reserved character brings double quotes. Writing the file then escapes the whole
// value again, so one backslash in a path becomes two when quoted and four in the file.
TEST(AutostartEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    EXPECT_EQ(AutostartEntry::quoteExecArgument(QStringLiteral("/usr/bin/velory")), QStringLiteral("/usr/bin/velory"));
    EXPECT_EQ(AutostartEntry::quoteExecArgument(QStringLiteral("/opt/my apps/velory")),
              QStringLiteral("\"/opt/my apps/velory\""));
    // Dollar sign, backtick, double quote and backslash each get a backslash in front, inside the
    // quotes.
    EXPECT_EQ(AutostartEntry::quoteExecArgument(QStringLiteral("/opt/a$b`c\"d\\e/velory")),
              QStringLiteral("\"/opt/a\\$b\\`c\\\"d\\\\e/velory\""));
    // A percent sign starts a field code in an Exec line, so it is doubled; by itself it does not
    // call for quotes.
    EXPECT_EQ(AutostartEntry::quoteExecArgument(QStringLiteral("/opt/100%/velory")), QStringLiteral("/opt/100%%/velory"));
    // In the file the value's own escaping doubles each backslash.
    EXPECT_TRUE(AutostartEntry::contents(QStringLiteral("/opt/a b\\c"))
                    .contains(QByteArrayLiteral("Exec=\"/opt/a b\\\\\\\\c\"\n")));

    // A relative XDG_CONFIG_HOME is ignored for $HOME/.config.
    velory::test::ScopedEnvironment relative("XDG_CONFIG_HOME", std::string("relative/config"));
    // HOME is set as well, so the expected path does not depend on the account running the test.
    velory::test::ScopedEnvironment home("HOME", std::string("/home/someone"));
    EXPECT_EQ(AutostartEntry::path(), QStringLiteral("/home/someone/.config/autostart/velory.desktop"));
}

TEST(LegalInfoRows, TheLinksInOrderOpenTheirAddresses) {
    test::ScopedLanguage english(QLocale::English);
    // Records the addresses it is asked to open, so the clicks can be compared as one list, order
    // included.
    velory::test::RecordingUrlOpener opener;
    LegalInfoRows rows(opener);
    const std::vector<std::pair<const char*, QString>> links{
        {"legal.terms", QStringLiteral("https://velory.app/terms")},
        {"legal.privacy", QStringLiteral("https://velory.app/privacy")},
        {"legal.refund", QStringLiteral("https://velory.app/refund")},
        {"legal.tokushoho", QStringLiteral("https://velory.app/tokushoho")}};
    std::vector<QUrl> expected;
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(rows.rows()[i]->text(), qtTrId(links[i].first));
        rows.rows()[i]->click();
        expected.emplace_back(links[i].second);
    }
    EXPECT_EQ(opener.opened, expected);
    // The fifth row is the licence row. It is checked apart from the links because it opens a
    // sheet and not an address; the next test clicks it by the same index.
    EXPECT_EQ(rows.rows()[4]->text(), qtTrId("legal.oss_licenses"));
    EXPECT_FALSE(rows.showingLicenses());
}

TEST(LegalInfoRows, TheNoticeIsReadOnceAndBadFilesGiveAnEmptySheetThatReturnCloses) {
    velory::test::TempDir folder;
    const QString good = QString::fromStdString((folder.path() / "good.txt").string());
    const QString invalid = QString::fromStdString((folder.path() / "invalid.txt").string());
    // The three escaped bytes are the UTF-8 form of the bullet, which must come out as one
    // character.
    std::ofstream(good.toStdString()) << "Notice: \xE2\x80\xA2 MIT\n";
    // 0xC3 announces a two-byte character, but 0x28 is no continuation byte, so the file is not
    // valid UTF-8. Such a file gives no text at all, not a partly repaired one.
    std::ofstream(invalid.toStdString()) << "Notice \xC3\x28 broken\n";

    NoticeText notice(good);
    EXPECT_EQ(notice.text(), QStringLiteral("Notice: • MIT\n"));
    // Overwrites the file after the first read; a second read from disk would show in the next
    // check.
    std::ofstream(good.toStdString()) << "changed on disk";
    EXPECT_EQ(notice.text(), QStringLiteral("Notice: • MIT\n")) << "read once";

    EXPECT_TRUE(NoticeText(invalid).text().isEmpty());
    EXPECT_TRUE(NoticeText(QString::fromStdString((folder.path() / "missing.txt").string())).text().isEmpty());
    EXPECT_FALSE(ossNoticeText().isEmpty()) << "the application carries its notices";
    // Equal addresses mean that both calls return the same object, not equal copies.
    EXPECT_EQ(&ossNoticeText(), &ossNoticeText());

    // The lambda below captures nothing, so it can reach the current notice only through a
    // variable with static storage.
    static NoticeText* current = nullptr;
    for (const QString& path : {invalid, QString::fromStdString((folder.path() / "missing.txt").string())}) {
        // Declared before host so that it is destroyed after it: the rows belong to host and hold
        // a function that reads this notice.
        NoticeText empty(path);
        current = &empty;
        velory::test::RecordingUrlOpener opener;
        QWidget host;
        auto* rows = new LegalInfoRows(opener, [] () -> const QString& { return current->text(); }, &host);
        host.show();
        rows->rows()[4]->click();
        // A QPointer turns null if the sheet is deleted, so the last check can tell a deleted
        // sheet from a hidden one without touching freed memory.
        const QPointer<ThirdPartyLicensesView> sheet = rows->sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->size(), QSize(ThirdPartyLicensesView::kWidth, ThirdPartyLicensesView::kHeight));
        EXPECT_TRUE(sheet->textView()->toPlainText().isEmpty());
        EXPECT_TRUE(sheet->textView()->isReadOnly());
        EXPECT_TRUE(sheet->closeButton()->isDefault());
        QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key directly and returns once it is handled, so the result can be
        // checked without waiting and without the window having focus.
        QApplication::sendEvent(sheet, &returnKey);
        EXPECT_FALSE(rows->showingLicenses());
        EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    }
}

}  // namespace
}  // namespace velory::app
