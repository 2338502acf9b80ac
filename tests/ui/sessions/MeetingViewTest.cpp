// ctest-qt-platform: offscreen
// The meeting window's pieces: the control bar's items by state, speaker names and colours,
// the segment row, the live-engine options and picker menus, the view over its controller,
// and how the window looks (rendered offscreen; written out as PNG files when
// VELORY_SCREENSHOT_DIR names a folder).
#include "velory/sessions/MeetingView.h"

#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/sessions/MeetingControlBar.h"
#include "velory/sessions/MeetingSegmentRow.h"
#include "velory/app/WindowManager.h"

#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fixtures/EventWaiting.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <set>

namespace velory::app {
namespace {

using Channel = DualAudioCapture::Channel;
using Kind = SessionStateData::Kind;
using State = MeetingSessionManager::SessionState;
using K = ControlBarItemKind;
using test::processEventsUntil;

// Both sources of ViewRig, the microphone and the speakers' monitor, use this one format.
constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};

// Keeps the order and drops the rest of each item, so a whole bar can be compared with a plain
// list; the counts are checked apart from it.
std::vector<K> kinds(const std::vector<ControlBarItem>& items) {
    std::vector<K> result;
    for (const ControlBarItem& item : items) result.push_back(item.kind);
    return result;
}

TEST(MeetingControlBar, ItemsFollowTheStateAndTheCorrection) {
    struct Case {
        const char* name;
        // In order: the state, whether a correction can be offered, whether one is running, and
        // how many chunks remain if that is known.
        ControlBarInputs inputs;
        std::vector<K> items;
        int remaining = 0;
    };
    // Each list is the exact order from left to right. A remaining count of zero gives the same
    // bar as no count, and only a positive one brings the count and the finish button. An error
    // hides correcting and exporting even though the correction is on, and a running correction
    // takes the place of both.
    const std::vector<Case> cases{
        {"idle", {State::idle(), true, false, std::nullopt}, {K::start, K::flexibleSpace, K::correctAndSave, K::exportText}},
        {"idleWithoutCorrection", {State::idle(), false, false, std::nullopt}, {K::start, K::flexibleSpace, K::exportText}},
        {"errorShowsOnlyStart", {State::error("x"), true, false, std::nullopt}, {K::start, K::flexibleSpace}},
        {"preparing", {State::preparing(), true, false, std::nullopt}, {K::progress, K::preparingText, K::flexibleSpace}},
        {"recording", {State::recording(3), true, false, std::nullopt}, {K::stop, K::pause, K::flexibleSpace}},
        {"paused", {State::paused(), true, false, std::nullopt},
         {K::stop, K::resume, K::flexibleSpace, K::correctAndSave, K::exportText}},
        {"pausedWhileCorrecting", {State::paused(), true, true, std::nullopt},
         {K::stop, K::resume, K::flexibleSpace, K::progress, K::correctingText}},
        {"stoppingWithoutCount", {State::stopping(), false, false, std::nullopt},
         {K::progress, K::stoppingText, K::flexibleSpace}},
        {"stoppingWithZero", {State::stopping(), false, false, 0}, {K::progress, K::stoppingText, K::flexibleSpace}},
        {"stoppingWithThree", {State::stopping(), false, false, 3},
         {K::progress, K::remainingText, K::finishNow, K::flexibleSpace}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = controlBarItems(c.inputs);
        EXPECT_EQ(kinds(items), c.items);
        for (const ControlBarItem& item : items) {
            // Only the remaining text carries a count worth checking; in this table that is the
            // case with three chunks, and the other cases never get here.
            if (item.kind == K::remainingText) {
                EXPECT_EQ(item.count, c.remaining);
            }
        }
    }
}

TEST(MeetingControlBar, ButtonsReportTheirTaps) {
    test::ScopedLanguage english(QLocale::English);
    MeetingControlBar bar;
    int starts = 0, stops = 0, pauses = 0, finishes = 0;
    QObject::connect(&bar, &MeetingControlBar::startClicked, [&] { ++starts; });
    QObject::connect(&bar, &MeetingControlBar::stopClicked, [&] { ++stops; });
    QObject::connect(&bar, &MeetingControlBar::pauseClicked, [&] { ++pauses; });
    QObject::connect(&bar, &MeetingControlBar::finishNowClicked, [&] { ++finishes; });
    // No update has been made yet, so this also shows that a new bar starts out with the start
    // button.
    static_cast<QAbstractButton*>(bar.widgetFor(K::start))->click();
    bar.update({State::recording(1), false, false, std::nullopt});
    EXPECT_EQ(static_cast<QPushButton*>(bar.widgetFor(K::stop))->text(), QStringLiteral("Stop"));
    static_cast<QAbstractButton*>(bar.widgetFor(K::stop))->click();
    static_cast<QAbstractButton*>(bar.widgetFor(K::pause))->click();
    // One remaining chunk has its own wording without a number, so the singular and the plural are
    // both read, by way of two updates in the same state.
    bar.update({State::stopping(), false, false, 1});
    EXPECT_EQ(static_cast<QLabel*>(bar.widgetFor(K::remainingText))->text(), QStringLiteral("Transcribing the last chunk…"));
    bar.update({State::stopping(), false, false, 3});
    EXPECT_EQ(static_cast<QLabel*>(bar.widgetFor(K::remainingText))->text(),
              QStringLiteral("Transcribing the last 3 chunks…"));
    static_cast<QAbstractButton*>(bar.widgetFor(K::finishNow))->click();
    // The four counters are compared together, so a click that reached a second signal as well
    // would be seen.
    EXPECT_EQ((std::vector<int>{starts, stops, pauses, finishes}), (std::vector<int>{1, 1, 1, 1}));
}

// A person's click on Stop is a press and a release; the recording's clock may tick between
// the two, and the button pressed must still be there to take the release.
TEST(MeetingControlBar, APressSpanningTheClocksTickIsStillAClick) {
    test::ScopedLanguage english(QLocale::English);
    MeetingControlBar bar;
    int stops = 0;
    QObject::connect(&bar, &MeetingControlBar::stopClicked, [&] { ++stops; });
    bar.update({State::recording(1), false, false, std::nullopt});
    bar.show();
    // A QPointer turns null when its object is deleted, so the checks below can tell a kept button
    // from a replaced one without touching freed memory.
    const QPointer<QAbstractButton> pressed = static_cast<QAbstractButton*>(bar.widgetFor(K::stop));
    ASSERT_NE(pressed, nullptr);
    const QPoint centre = pressed->rect().center();
    QTest::mousePress(pressed, Qt::LeftButton, {}, centre);
    bar.update({State::recording(2), false, false, std::nullopt});
    // A widget given to deleteLater lives on until its deferred delete is handled. Handling it now
    // makes a replaced button really disappear before the release; otherwise the old one could
    // still take the click and the test would pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(pressed, nullptr) << "the pressed button was replaced by the tick";
    EXPECT_TRUE(pressed->isVisible());
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, centre);
    EXPECT_EQ(stops, 1);
    // A change of the items still shows the new ones.
    bar.update({State::stopping(), false, false, 2});
    // Keeping widgets across a tick must not go so far as to keep them across a change of items:
    // stopping has no stop button, and with two chunks left it offers to finish now.
    EXPECT_EQ(bar.widgetFor(K::stop), nullptr);
    EXPECT_NE(bar.widgetFor(K::finishNow), nullptr);
}

TEST(MeetingSegmentRow, SpeakerNamesAndColours) {
    test::ScopedLanguage english(QLocale::English);
    const QPalette light = test::lightPalette();
    const QColor accent = tokens::accent().resolve(light);
    const QColor tertiary = tokens::inkTertiary().resolve(light);
    const QColor secondary = tokens::inkSecondary().resolve(light);
    // These two colours are read from the palette itself, so the cases check that a diarized label
    // is looked up there, not which shade it has.
    const QColor green = speakerColorPalette().at(QStringLiteral("Speaker C"));
    const QColor lime = speakerColorPalette().at(QStringLiteral("Speaker 3"));
    struct Case {
        QString label;
        std::optional<Channel> channel;
        QString name;
        QColor colour;
    };
    // The label is tried before the channel: "You" is accent even on system audio, and "Speaker 3"
    // keeps its palette colour on the microphone. An unknown label such as "Guest" keeps its text
    // and takes its colour from the channel, or the secondary ink when there is none. The match is
    // case-sensitive, so "you" counts as unknown.
    const std::vector<Case> cases{
        {QStringLiteral("You"), Channel::systemAudio, qtTrId("meeting.speaker_you"), accent},
        {QStringLiteral("You"), std::nullopt, qtTrId("meeting.speaker_you"), accent},
        {QStringLiteral("Remote"), Channel::systemAudio, qtTrId("meeting.speaker_remote"), tertiary},
        {QStringLiteral("Speaker C"), Channel::systemAudio, QStringLiteral("Speaker C"), green},
        {QStringLiteral("Speaker 3"), Channel::microphone, QStringLiteral("Speaker 3"), lime},
        {QStringLiteral("Guest"), Channel::systemAudio, QStringLiteral("Guest"), tertiary},
        {QStringLiteral("Guest"), Channel::microphone, QStringLiteral("Guest"), accent},
        {QStringLiteral("Guest"), std::nullopt, QStringLiteral("Guest"), secondary},
        {QStringLiteral("you"), std::nullopt, QStringLiteral("you"), secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(speakerDisplayName(c.label), c.name);
        EXPECT_EQ(speakerColor(c.label, c.channel, light), c.colour);
    }
    EXPECT_EQ(speakerColorPalette().size(), 16U);
}

// A local voice and a remote voice are never drawn alike: not two diarized speakers of
// opposite sides, nor "You" and a remote speaker, nor a local speaker and "Remote", in
// either theme.
TEST(MeetingSegmentRow, LocalAndRemoteSpeakersNeverShareAColour) {
    for (const QPalette& appearance : {test::lightPalette(), test::darkPalette()}) {
        std::vector<QColor> local{speakerColor(QStringLiteral("You"), Channel::microphone, appearance)};
        std::vector<QColor> remote{speakerColor(QStringLiteral("Remote"), Channel::systemAudio, appearance)};
        // Local speakers are numbered and remote ones lettered: i = 0 gives "Speaker 1" and
        // "Speaker A", i = 7 gives "Speaker 8" and "Speaker H". With "You" and "Remote" each side
        // has nine colours.
        for (int i = 0; i < 8; ++i) {
            local.push_back(speakerColor(QStringLiteral("Speaker %1").arg(i + 1), Channel::microphone, appearance));
            remote.push_back(
                speakerColor(QStringLiteral("Speaker ") + QLatin1Char(char('A' + i)), Channel::systemAudio, appearance));
        }
        // Every local colour is held against every remote one, 9 × 9 = 81 pairs for each palette.
        for (const QColor& mine : local)
            for (const QColor& theirs : remote) EXPECT_NE(mine, theirs) << mine.name().toStdString();
        // Within a side each diarized speaker has a colour of its own too.
        std::set<QRgb> distinct;
        // Equal colours fall together in the set, so its size matches the list's only if all nine
        // differ. This also keeps "You" apart from the numbered speakers.
        for (const QColor& colour : local) distinct.insert(colour.rgb());
        EXPECT_EQ(distinct.size(), local.size());
    }
}

TEST(MeetingSegmentRow, LinesAndTimes) {
    test::ScopedLanguage english(QLocale::English);
    // 65 seconds read as 1:05, with the minutes not padded. An empty translation builds no label
    // at all, rather than an empty one that would take up room in the row.
    MeetingSegmentRow plain({Channel::microphone, QStringLiteral("You"), 65, QStringLiteral("hi"), QString()});
    EXPECT_EQ(plain.translationLabel(), nullptr);
    EXPECT_EQ(plain.timeLabel()->text(), QStringLiteral("1:05"));
    EXPECT_EQ(plain.speakerLabel()->text(), qtTrId("meeting.speaker_you").toUpper());
    // 3725.9 seconds are 3600 + 120 + 5.9: the hour appears only once it is reached, the minutes
    // are then padded, and the fraction is dropped rather than rounded up to 1:02:06.
    MeetingSegmentRow translated({Channel::systemAudio, QStringLiteral("Speaker B"), 3725.9, QStringLiteral("hola"),
                                  QStringLiteral("hello")});
    ASSERT_NE(translated.translationLabel(), nullptr);
    EXPECT_EQ(translated.translationLabel()->text(), QStringLiteral("hello"));
    EXPECT_EQ(translated.timeLabel()->text(), QStringLiteral("1:02:05"));
}

TEST(MeetingController, FormatsElapsedTimeAndExportTimes) {
    // The running clock pads its hours to two digits but does not wrap or cut them: 360000 seconds
    // are exactly 100 hours. The export times below follow the shorter form of the rows, in
    // brackets.
    EXPECT_EQ(MeetingController::formatElapsed(3725.9), QStringLiteral("01:02:05"));
    EXPECT_EQ(MeetingController::formatElapsed(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(MeetingController::formatElapsed(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(exportTimestamp(75.4), QStringLiteral("[1:15]"));
    EXPECT_EQ(exportTimestamp(3725), QStringLiteral("[1:02:05]"));
    // Month, day, hour and minute are padded and the time has no colon, so 9:05 on 7 March becomes
    // 2025-03-07_0905.
    EXPECT_EQ(exportFileName(QStringLiteral("meeting_"), QDateTime(QDate(2025, 3, 7), QTime(9, 5))),
              QStringLiteral("meeting_2025-03-07_0905.txt"));
}

// Runs the chosen task to its end and returns its result, so that the cases can compare plain
// lists. The app must have been started, because the state is read through it.
std::vector<LiveEngineOption> options(test::TestApp& app, bool all) {
    AppState& state = *app.state;
    return velory::test::waitForTask(all ? state.liveEngineOptions() : state.nonAppleLiveEngineOptions());
}

TEST(LiveEnginePicker, OptionsFollowTheTranscriberTheAssetAndTheNetwork) {
    using Reason = LiveEngineOption::UnavailableReason;
    struct Case {
        const char* name;
        bool transcriber;
        std::vector<std::string> installed;
        bool online;
        std::vector<LiveEngineOption> all;
    };
    // A missing transcriber is reported ahead of anything else, as the first case has its ja-JP
    // asset installed. In the second an installed en-US does not help, since the language asked
    // for is ja-JP. In the third the network decides only about Whisper, and the native engine
    // stays available offline.
    const std::vector<Case> cases{
        {"noTranscriber", false, {"ja-JP"}, true,
         {{LiveEngineKind::appleNative, false, Reason::requiresMacOS26}, {LiveEngineKind::whisperChunked, true, std::nullopt}}},
        {"assetMissing", true, {"en-US"}, true,
         {{LiveEngineKind::appleNative, false, Reason::speechAssetNotInstalled},
          {LiveEngineKind::whisperChunked, true, std::nullopt}}},
        {"assetInstalledOffline", true, {"ja-JP"}, false,
         {{LiveEngineKind::appleNative, true, std::nullopt},
          {LiveEngineKind::whisperChunked, false, Reason::offlineAndNoLocalModel}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp app;
        auto speech = std::make_shared<SimulatedSpeechRecognitionService>();
        speech->setAvailable(c.transcriber);
        speech->setSupportedLocales({"ja-JP", "en-US"});
        speech->setInstalledLocales(c.installed);
        // The simulated service and the reachability factory are put in place before start, so
        // that the state is built with them.
        app.services.speechRecognition = speech;
        NetworkReachability::Handler path;
        // The scripted monitor is given the address of path, through which the test gets hold of
        // the handler and plays the network's part; it is expected to be filled once start
        // returns.
        app.services.makeNetworkReachability = [&path] {
            return std::make_unique<velory::test::ScriptedReachability>(&path);
        };
        app.start();
        ASSERT_TRUE(path);
        path(c.online ? Reachability::online : Reachability::disconnected);
        // The report may reach the monitor only through the event loop, so the options are asked
        // for after the monitor agrees with the case.
        processEventsUntil([&] { return app.state->networkMonitor().isConnected() == c.online; });
        EXPECT_EQ(options(app, true), c.all);
        // The native engine comes first in each list, so the list without it is the second option
        // alone.
        EXPECT_EQ(options(app, false), std::vector<LiveEngineOption>{c.all[1]});
    }
}

TEST(LiveEnginePicker, MenusListEnginesAndLanguages) {
    test::ScopedLanguage english(QLocale::English);
    using Reason = LiveEngineOption::UnavailableReason;
    // The native engine is chosen although it is unavailable, and the list of its locales is left
    // empty, which sets up two edge cases at once.
    LiveEnginePickerInputs inputs{{{LiveEngineKind::appleNative, false, Reason::requiresMacOS26},
                                   {LiveEngineKind::whisperChunked, true, std::nullopt}},
                                  LiveEngineKind::appleNative, {}, "ja-JP", ""};
    const auto engines = enginePickerItems(inputs);
    ASSERT_EQ(engines.size(), 2U);
    // The reason is joined to the engine's name in the menu entry only; the button's own label,
    // checked below, stays the bare name.
    EXPECT_EQ(engines[0].title, qtTrId("engine.apple_native") + QStringLiteral(" — ") + qtTrId("engine.requires_macos26"));
    EXPECT_FALSE(engines[0].enabled);
    EXPECT_TRUE(engines[0].checked) << "an unavailable choice is still shown as chosen";
    EXPECT_EQ(engineMenuLabel(inputs), qtTrId("engine.apple_native"));
    EXPECT_EQ(engines[1].title, qtTrId("engine.whisper"));
    EXPECT_TRUE(engines[1].enabled);

    const auto locales = languagePickerItems(inputs);
    ASSERT_EQ(locales.size(), 1U) << "no locale list: the chosen one alone";
    EXPECT_EQ(locales[0].value, "ja-JP");
    EXPECT_TRUE(locales[0].checked);

    // The language menu belongs to the selected engine: the same inputs now give Whisper's
    // languages in place of the native locales.
    inputs.selected = LiveEngineKind::whisperChunked;
    EXPECT_EQ(languageMenuLabel(inputs), qtTrId("engine.language_auto"));
    auto languages = languagePickerItems(inputs);
    // The checked automatic entry is at index 0 and a separator at index 1, so the language codes
    // begin at index 2. The indices used below rest on this order.
    ASSERT_EQ(languages.size(), 12U);
    EXPECT_TRUE(languages[0].checked);
    EXPECT_TRUE(languages[1].separator);
    EXPECT_EQ(languages[2].value, "ja");
    EXPECT_EQ(languages[5].value, "yue");
    inputs.whisperLanguage = "yue";
    EXPECT_EQ(languageMenuLabel(inputs), QStringLiteral("Cantonese"));
    // The items are a snapshot of the inputs, so they are built again after the change; the check
    // mark moves from index 0 to index 5.
    languages = languagePickerItems(inputs);
    EXPECT_FALSE(languages[0].checked);
    EXPECT_TRUE(languages[5].checked);

    // The three callbacks write to one list, with a prefix for locales and languages, so a choice
    // sent to the wrong callback or sent twice would change the result.
    std::vector<std::string> chosen;
    LiveEnginePicker picker({[&](LiveEngineKind kind) { chosen.push_back(std::string(kind.rawValue())); },
                             [&](const std::string& id) { chosen.push_back("locale " + id); },
                             [&](const std::string& code) { chosen.push_back("language " + code); }});
    picker.update(inputs);
    picker.engineButton()->menu()->actions()[1]->trigger();
    // The separator is an action of the menu too, so action 2 is the item at index 2, "ja", just
    // as in the item list.
    picker.languageButton()->menu()->actions()[2]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"whisperChunked", "language ja"}));
}

// A meeting window on simulated parts, for the view tests and the pictures.
struct ViewRig {
    // The devices, the speech locales and the microphone's permission are set before the app
    // starts and the view is made, so a test can ask for a start at once. The sink names
    // speakers.monitor as its monitor, which ties the playback side to the first source.
    ViewRig() {
        app.audio().addSource({1, "speakers.monitor", "Monitor of Speakers", true, kMono16k});
        app.audio().addSource({3, "mic", "Microphone", false, kMono16k});
        app.audio().setDefaultSource("mic");
        app.audio().addSink({0, "speakers", "speakers.monitor"});
        app.audio().setDefaultSink("speakers");
        speech->setSupportedLocales({"en-US"});
        speech->setInstalledLocales({"en-US"});
        microphone->authorization = MicrophoneAuthorization::authorized;
        AppState& state = app.start();
        // With consent already stored, requestStart goes on to recording without waiting for a
        // person's answer.
        state.settings().setValue(MeetingController::kConsentKey, true);
        view = std::make_unique<MeetingView>(state, ports());
        view->resize(640, 680);
    }
    // The functions made here capture the rig and use its members when they are called, so a view
    // built on these ports must be gone before the rig is. It can be called more than once: the
    // quit test makes a second view with it.
    MeetingController::Ports ports() {
        MeetingController::Ports ports;
        ports.makeManager = [this](const MeetingManagerRequest&) {
            // Each channel gets a transcriber of its own, but both share the one speech service
            // and its reservations. That is why a test can reach either channel's analyzer through
            // rig.speech by number.
            return MeetingSessionManager::make(
                [this](Channel) { return std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations); },
                SessionEnvironment{app.audio(), app.clock(), spool}, diarization->factory());
        };
        ports.microphonePermission = microphone;
        ports.hasScreenRecordingPermission = [] { return true; };
        ports.requestScreenRecordingPermission = [] {};
        ports.now = [] { return QDateTime::currentDateTime(); };
        return ports;
    }
    // The view goes first, so nothing new is started from it; then the pool's remaining work is
    // waited for while the simulated parts it may use still exist. When a test has released the
    // view, the reset does nothing.
    ~ViewRig() {
        view.reset();
        app.services.pool->waitForDone();
    }

    // The order of the members matters: spool is made from spoolDir and the reservations from
    // speech, and members are destroyed from the last to the first.
    test::TestApp app;
    velory::test::TempDir spoolDir;
    // This only composes a path inside the temporary folder; it creates nothing on disk.
    std::filesystem::path spool = spoolDir / "spool";
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<SimulatedDiarizationEngine> diarization = SimulatedDiarizationEngine::make();
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    std::unique_ptr<MeetingView> view;
};

TEST(MeetingView, ShowsTheEmptyStateThenTheLiveRows) {
    test::ScopedLanguage english(QLocale::English);
    ViewRig rig;
    rig.view->show();
    EXPECT_TRUE(rig.view->emptyState()->isVisible());
    EXPECT_FALSE(rig.view->list()->isVisible());
    EXPECT_FALSE(rig.view->errorRow()->isVisible());
    EXPECT_TRUE(rig.view->enginePicker()->isVisible());

    MeetingController& c = rig.view->controller();
    c.requestStart();
    processEventsUntil([&] { return c.meetingState().kind == Kind::recording; });
    EXPECT_FALSE(rig.view->emptyState()->isVisible()) << "no rows while recording: the empty list";
    EXPECT_TRUE(rig.view->list()->isVisible());
    EXPECT_FALSE(rig.view->enginePicker()->isVisible());
    EXPECT_TRUE(rig.view->statusIndicator()->isVisible());

    // The fields are the text, its start and end in seconds, and whether it is final. A final
    // result becomes a row, while one that is not stays a volatile text, as the pictures test
    // shows.
    rig.speech->waitForAnalyzer(0)->emit({"good morning everyone", 0.5, 2.0, true});
    processEventsUntil([&] { return rig.view->rowWidgets().size() == 1; });
    auto* row = static_cast<MeetingSegmentRow*>(rig.view->rowWidgets()[0]);
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("good morning everyone"));

    rig.view->controller().dismissError();
    c.stopMeeting();
    // Idle is also the state before a meeting, so the result of the session is waited for as well,
    // which shows that the stop has run through.
    processEventsUntil([&] { return c.meetingState().kind == Kind::idle && c.lastSessionResult(); });
    EXPECT_TRUE(rig.view->enginePicker()->isVisible());
}

// The sound server goes away mid-meeting: the header says the audio is lost in place of REC
// and the running clock, the transcribing line goes, the popover's state says so, and no
// error is shown; when it is back the live status returns and capture records again.
TEST(MeetingView, ALostSoundServerReplacesTheLiveStatusUntilItIsBack) {
    test::ScopedLanguage english(QLocale::English);
    ViewRig rig;
    rig.view->show();
    MeetingController& c = rig.view->controller();
    c.requestStart();
    processEventsUntil([&] { return c.meetingState().kind == Kind::recording; });
    // The label is looked up afresh each time because it exists only while the audio is lost; a
    // pointer kept from an earlier call could outlive it.
    auto lostLabel = [&] { return rig.view->statusIndicator()->findChild<QLabel*>(QStringLiteral("audioLostStatus")); };
    EXPECT_EQ(lostLabel(), nullptr);

    rig.app.audio().stopServer();
    processEventsUntil([&] { return c.isAudioLost(); });
    QLabel* label = lostLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), qtTrId("session.audio_lost"));
    EXPECT_EQ(label->text(), QStringLiteral("Audio lost, reconnecting…"));
    EXPECT_EQ(label->accessibleName(), label->text());
    // Hidden labels may keep their old text, so only the visible ones are held against the
    // recording wording.
    for (QLabel* shown : rig.view->statusIndicator()->findChildren<QLabel*>()) {
        if (shown->isVisible()) {
            EXPECT_NE(shown->text(), qtTrId("meeting.recording_indicator"));
        }
    }
    EXPECT_TRUE(rig.app.state->sessionAudioLost());
    EXPECT_FALSE(rig.view->errorRow()->isVisible());
    // A lost server is not a state of its own: the meeting goes on counting as recording, and the
    // loss is told by isAudioLost alone.
    EXPECT_EQ(c.meetingState().kind, Kind::recording);

    rig.app.audio().startServer();
    processEventsUntil([&] { return !c.isAudioLost(); });
    // The controller's flag may change before the view has redrawn its header, so the label's
    // disappearance is waited for separately.
    processEventsUntil([&] { return lostLabel() == nullptr; });
    EXPECT_FALSE(rig.app.state->sessionAudioLost());
    bool recordingShown = false;
    for (QLabel* shown : rig.view->statusIndicator()->findChildren<QLabel*>())
        if (shown->isVisible() && shown->text() == qtTrId("meeting.recording_indicator")) recordingShown = true;
    EXPECT_TRUE(recordingShown);
    int open = 0;
    // The list also holds streams that have been closed, such as those from before the loss, so
    // the open ones are counted instead of taking its size. Two are expected, one for the
    // microphone and one for the speakers' monitor.
    for (const auto& stream : rig.app.audio().openedStreams()) open += stream.open ? 1 : 0;
    EXPECT_EQ(open, 2);
    c.stopMeeting();
    processEventsUntil([&] { return c.meetingState().kind == Kind::idle && c.lastSessionResult(); });
}

// Without a sound server the start says that the server is what is missing.
TEST(MeetingView, AStartWithoutASoundServerNamesTheCause) {
    test::ScopedLanguage english(QLocale::English);
    ViewRig rig;
    rig.view->show();
    // The server stops after the view is made but before the start, so the failure comes from the
    // start itself and not from a running meeting.
    rig.app.audio().stopServer();
    MeetingController& c = rig.view->controller();
    c.requestStart();
    processEventsUntil([&] { return c.errorMessage().has_value(); });
    EXPECT_EQ(*c.errorMessage(), qtTrId("error.no_sound_server"));
    EXPECT_TRUE(c.errorMessage()->startsWith(QStringLiteral("No sound server is running or reachable.")));
    // The message is set on the controller first; the view's row is given time to follow.
    processEventsUntil([&] { return rig.view->errorRow()->isVisible(); });
}

TEST(MeetingView, AClosedWindowIsHeldUntilTheMeetingIsSaved) {
    test::ScopedLanguage english(QLocale::English);
    ViewRig rig;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The layout makes the window the view's parent and so its owner, which is why the rig has to
    // let go of it; two owners would delete it twice. The window is declared after the rig and is
    // destroyed before it, so the view never outlives the parts it uses.
    MeetingView* view = rig.view.release();
    layout->addWidget(view);
    window.show();
    MeetingController& c = view->controller();
    c.requestStart();
    processEventsUntil([&] { return c.meetingState().kind == Kind::recording; });
    rig.speech->waitForAnalyzer(0)->emit({"kept", 0.5, 1.0, true});
    processEventsUntil([&] { return c.segments().size() == 1; });

    EXPECT_FALSE(window.close()) << "held while recording";
    EXPECT_TRUE(window.isVisible());
    // Nothing closes the window a second time here: the refused close has to be finished by the
    // view once the meeting is stopped and saved.
    processEventsUntil([&] { return !window.isVisible(); });
    // The store is read only after the window has gone, so finding the session with its one
    // segment shows that the saving came before the closing.
    const auto sessions = rig.app.state->transcriptStore()->fetchSessions(std::nullopt, 10).get();
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].segmentCount, 1);
    for (const auto& stream : rig.app.audio().openedStreams()) EXPECT_FALSE(stream.open);
}

TEST(MeetingView, QuitWaitsForTheRunningMeetingToBeSaved) {
    test::ScopedLanguage english(QLocale::English);
    ViewRig rig;
    WindowManager windows;
    // The manager builds the window's content through this factory, so it has to be set before
    // showMeeting. The view made here is separate from rig.view, which stays idle, and both work
    // on the same app state.
    windows.setContentFactory(WindowKind::meeting,
                              [&rig](AppState& state) { return new MeetingView(state, rig.ports()); });
    windows.showMeeting(*rig.app.state);
    auto* view = windows.window(WindowKind::meeting)->findChild<MeetingView*>();
    ASSERT_NE(view, nullptr);
    MeetingController& c = view->controller();
    c.requestStart();
    processEventsUntil([&] { return c.meetingState().kind == Kind::recording; });

    bool quit = false;
    // The callback must not run inside this call while a meeting is recording; it comes later,
    // from the event loop.
    windows.closeSessionWindowsThen([&] { quit = true; });
    EXPECT_FALSE(quit) << "the meeting is still being stopped and saved";
    processEventsUntil([&] { return quit; });
    const ManagedWindow* closed = windows.window(WindowKind::meeting);
    // Both outcomes are right, since the window may already be deleted or only hidden when the
    // callback runs.
    EXPECT_TRUE(closed == nullptr || !closed->isVisible()) << "closed, and deleted a turn later";
    EXPECT_EQ(rig.app.state->transcriptStore()->fetchSessions(std::nullopt, 10).get().size(), 1U);

    bool again = false;
    // With no session window left, the callback has to run before the call returns, so no events
    // are processed before the check.
    windows.closeSessionWindowsThen([&] { again = true; });
    EXPECT_TRUE(again) << "nothing open: at once";
}

// The window as the user sees it, in both languages and both palettes.
TEST(MeetingView, Pictures) {
    // Without a folder every step still runs and only the saving is left out, so the test also
    // covers the states in an ordinary run. With one, two languages and two palettes at four
    // pictures each make 16 files.
    const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
    for (QLocale::Language language : {QLocale::English, QLocale::Japanese}) {
        for (bool dark : {false, true}) {
            // The language is set before the rig is built, so texts chosen while the view is
            // constructed are already in it. Both are made anew in each round, and no meeting
            // carries over into the next picture.
            test::ScopedLanguage strings(language);
            ViewRig rig;
            rig.view->setPalette(dark ? test::darkPalette() : test::lightPalette());
            // Makes the view fill its own background from the palette just set, so the dark
            // pictures get a dark ground.
            rig.view->setAutoFillBackground(true);
            rig.view->show();
            MeetingController& c = rig.view->controller();
            const QImage empty = rig.view->grab().toImage();
            c.requestStart();
            processEventsUntil([&] { return c.meetingState().kind == Kind::recording; });
            rig.speech->waitForAnalyzer(0)->emit({"Good morning, shall we start with the roadmap?", 1.5, 4.0, true});
            // Analyzers 0 and 1 belong to the two channels, so the picture has rows from both
            // sides. The third text is not final and appears as words still being transcribed.
            rig.speech->waitForAnalyzer(1)->emit({"Yes. The first milestone moved to March.", 4.5, 8.0, true});
            rig.speech->waitForAnalyzer(1)->emit({"and the second one", 8.5, 9.0, false});
            // Two finished rows and a volatile text are needed together; grabbing the view earlier
            // could miss one of them.
            processEventsUntil([&] { return rig.view->rowWidgets().size() == 2 && !c.volatileTexts().empty(); });
            // For example "ja-dark" or "en-light"; it keeps the four rounds from overwriting one
            // another's files.
            const QString tag = QStringLiteral("%1-%2").arg(language == QLocale::Japanese ? "ja" : "en", dark ? "dark" : "light");
            const QImage recording = rig.view->grab().toImage();
            EXPECT_FALSE(recording.isNull());
            rig.app.audio().stopServer();
            processEventsUntil([&] { return c.isAudioLost(); });
            // The picture is taken while the server is down. It is started again afterwards, so
            // that the meeting is stopped from its normal recording state.
            const QImage lost = rig.view->grab().toImage();
            rig.app.audio().startServer();
            processEventsUntil([&] { return !c.isAudioLost(); });
            c.stopMeeting();
            processEventsUntil([&] { return c.meetingState().kind == Kind::idle && c.lastSessionResult(); });
            // A result and the idle state may be there before the controller has finished its
            // work, so the last picture waits for that too.
            processEventsUntil([&] { return !c.isRunning(); });
            const QImage stopped = rig.view->grab().toImage();
            if (!folder.isEmpty()) {
                // Creates missing parent folders as well and does no harm when the folder exists,
                // so it can be repeated in each round.
                QDir().mkpath(folder);
                empty.save(folder + QStringLiteral("/meeting-empty-%1.png").arg(tag));
                recording.save(folder + QStringLiteral("/meeting-recording-%1.png").arg(tag));
                lost.save(folder + QStringLiteral("/meeting-audio-lost-%1.png").arg(tag));
                stopped.save(folder + QStringLiteral("/meeting-stopped-%1.png").arg(tag));
            }
        }
    }
}

}  // namespace
}  // namespace velory::app
