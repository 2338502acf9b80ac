// ctest-qt-platform: offscreen
// The monologue window's pieces: what fills the content area and which header items show in
// each state, the elapsed time, the live list's rows and scrolling, and the view over its
// controller (the error row, the held close, the quit, the toolkit's own save dialog).
#include "velory/sessions/MonologueView.h"

#include "velory/app/AppState.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/sessions/MeetingControlBar.h"
#include "velory/sessions/MonologueLiveList.h"
#include "velory/app/WindowManager.h"

#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using Kind = SessionStateData::Kind;
using test::processEventsUntil;
using Content = MonologueContent;

// The one format the rig's microphone source offers. With a single channel, interleaving leaves
// the sample order as it is.
constexpr AudioFormat kMonologueMono16k{16000, 1, SampleLayout::interleaved};

// The recordingOrPaused flag outranks the two empty flags: while it is true the live list shows,
// even before the first segment. Only when it is false does the choice fall between the empty
// state and the assembled text. In the table the flag is also true for preparing, stopping and
// error, so it covers more than its name says.
TEST(MonologueContent, TheEmptyStateOnlyWhenIdleWithNothingToShow) {
    struct Case {
        const char* name;
        bool segmentsEmpty;
        bool mergedEmpty;
        Kind state;
        bool recordingOrPaused;
        Content content;
    };
    // In the idle rows both empty flags agree: both true gives the empty state, both false gives
    // the assembled text.
    const std::vector<Case> cases{
        {"nothingRecorded", true, true, Kind::idle, false, Content::emptyState},
        {"stoppedWithEmptyText", true, true, Kind::idle, false, Content::emptyState},
        {"stoppedWithText", false, false, Kind::idle, false, Content::assembledText},
        {"preparing", true, true, Kind::preparing, true, Content::liveList},
        {"recordingBeforeTheFirstSegment", true, true, Kind::recording, true, Content::liveList},
        {"recording", false, true, Kind::recording, true, Content::liveList},
        {"paused", false, true, Kind::paused, true, Content::liveList},
        {"stopping", false, true, Kind::stopping, true, Content::liveList},
        {"errorWhileRecording", false, true, Kind::error, true, Content::liveList},
        {"idleWithLiveSegmentsOfAStop", false, false, Kind::idle, false, Content::assembledText},
        {"noProviderKeepsThePreviousText", false, false, Kind::idle, false, Content::assembledText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monologueContent(c.segmentsEmpty, c.mergedEmpty, c.state, c.recordingOrPaused), c.content);
    }
}

// The engine picker and the engine name exclude each other: the picker shows in idle, the fixed
// name in the other states. Preparing, stopping and error show neither the recording indicator nor
// the paused text.
TEST(MonologueHeaderItems, FollowTheState) {
    struct Case {
        Kind state;
        bool picker;
        bool recording;
        bool paused;
    };
    const std::vector<Case> cases{
        {Kind::idle, true, false, false},      {Kind::preparing, false, false, false},
        {Kind::recording, false, true, false}, {Kind::paused, false, false, true},
        {Kind::stopping, false, false, false}, {Kind::error, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        // Both flag values run against the six states, twelve combinations in all, to prove that
        // the translation picker depends on the flag alone.
        for (bool translation : {false, true}) {
            const MonologueHeaderItems items = MonologueHeaderItems::forState(c.state, translation);
            EXPECT_EQ(items.enginePicker, c.picker);
            EXPECT_EQ(items.engineName, !c.picker);
            EXPECT_EQ(items.recordingIndicator, c.recording);
            EXPECT_EQ(items.pausedText, c.paused);
            EXPECT_EQ(items.translationPicker, translation);
            EXPECT_TRUE(items.elapsed);
        }
    }
}

TEST(MonologueController, FormatsElapsedTimeAndTheExportName) {
    // 3725.9 s is one hour (3600), two minutes (120) and 5.9 s; the fraction is cut off, not
    // rounded up to 06.
    EXPECT_EQ(MonologueController::formatElapsed(3725.9), QStringLiteral("01:02:05"));
    // 360000 / 3600 is 100 hours: the hours field grows to three digits and does not wrap into
    // days.
    EXPECT_EQ(MonologueController::formatElapsed(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(MonologueController::formatElapsed(0), QStringLiteral("00:00:00"));
    // A negative time is shown as zero, so the label never carries a minus sign.
    EXPECT_EQ(MonologueController::formatElapsed(-4), QStringLiteral("00:00:00"));
    // The name is prefix, date, then hours and minutes. The 59 seconds are dropped, giving 0905
    // and not 0906.
    EXPECT_EQ(exportFileName(QStringLiteral("monologue_"), QDateTime(QDate(2026, 3, 3), QTime(9, 5, 59))),
              QStringLiteral("monologue_2026-03-03_0905.txt"));
}

// One Inputs value is changed step by step and handed to the same list, and scrolls() keeps its
// entries between updates. The steps therefore depend on each other: moving or adding an update
// changes the scroll counts expected later.
TEST(MonologueLiveList, RowsGrowInPlaceAndScrollByTheirRules) {
    test::ScopedLanguage english(QLocale::English);
    MonologueLiveList list;
    // The small height matters: the ten rows added up to the middle of the test must overflow it,
    // or the scroll bar would stay at 0.
    list.resize(400, 120);
    // The list has to be shown, because isVisible() is false for children of a hidden widget.
    list.show();
    using Scroll = MonologueLiveList::Scroll;
    MonologueLiveList::Inputs inputs;
    inputs.rows.push_back({Uuid::random(), QStringLiteral("first"), std::nullopt});
    list.update(inputs);
    // Kept so that a later update can be checked for reusing this very widget and not building an
    // equal one.
    QWidget* firstRow = list.rowWidgets().at(0);
    EXPECT_EQ(list.scrolls(), std::vector<Scroll>{Scroll::toSegment});
    EXPECT_EQ(list.scrollAnimation()->duration(), 200);
    EXPECT_EQ(list.scrollAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(list.textLabel(0)->textInteractionFlags() & Qt::TextSelectableByMouse);

    // An empty volatile text: no line and no scroll.
    inputs.volatileText = QString();
    // The indicator follows this flag alone; it shows although there is no volatile text.
    inputs.transcribing = true;
    list.update(inputs);
    EXPECT_FALSE(list.volatileLine()->isVisible());
    EXPECT_TRUE(list.transcribingIndicator()->isVisible());
    EXPECT_EQ(list.scrolls().size(), 1U);

    inputs.volatileText = QStringLiteral("on the way");
    list.update(inputs);
    EXPECT_TRUE(list.volatileLine()->isVisible());
    EXPECT_EQ(list.volatileLine()->text(), QStringLiteral("on the way"));
    EXPECT_TRUE(list.volatileLine()->font().italic());
    list.update(inputs);  // unchanged: nothing new
    // Two updates with the same volatile text add a single toVolatileLine entry: the change of
    // text triggers the scroll, not the call.
    EXPECT_EQ(list.scrolls(), (std::vector<Scroll>{Scroll::toSegment, Scroll::toVolatileLine}));

    // Clearing the volatile text in the same update that adds rows mirrors a text becoming final,
    // so the last scroll must aim at a segment.
    inputs.volatileText.clear();
    inputs.rows.push_back({Uuid::random(), QStringLiteral("second"), std::nullopt});
    // The first row keeps its id and only gains a translation, which must appear inside the
    // existing row widget.
    inputs.rows[0].translation = QStringLiteral("erste");
    for (int i = 0; i < 8; ++i) inputs.rows.push_back({Uuid::random(), QStringLiteral("more words"), std::nullopt});
    list.update(inputs);
    EXPECT_EQ(list.rowWidgets().at(0), firstRow) << "the existing row is kept";
    ASSERT_NE(list.translationLabel(0), nullptr);
    EXPECT_EQ(list.translationLabel(0)->text(), QStringLiteral("erste"));
    // A row without a translation has no label at all, so callers get null and must check for it.
    EXPECT_EQ(list.translationLabel(1), nullptr);
    EXPECT_FALSE(list.volatileLine()->isVisible());
    EXPECT_EQ(list.scrolls().back(), Scroll::toSegment);
    // Stopped is also the state before an animation begins. Waiting for Running first keeps the
    // next wait from ending before the scroll has started.
    processEventsUntil([&] { return list.scrollAnimation()->state() == QAbstractAnimation::Running; });
    processEventsUntil([&] { return list.scrollAnimation()->state() == QAbstractAnimation::Stopped; });
    QWidget* last = list.rowWidgets().back();
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    // The bottom edge of the last row is mapped into viewport coordinates. If the viewport is 120
    // high, the edge must land at exactly 120: a larger value means the row is cut off, a smaller
    // one that the scroll went too far.
    EXPECT_EQ(last->mapTo(list.viewport(), QPoint(0, last->height())).y(), list.viewport()->height())
        << "the last row's bottom edge in view";

    // Another session's list is made again.
    inputs.rows = {{Uuid::random(), QStringLiteral("new session"), std::nullopt}};
    // None of the earlier ids is in the new rows, so the ten old widgets must go and one remain.
    list.update(inputs);
    ASSERT_EQ(list.rowWidgets().size(), 1U);
    EXPECT_EQ(list.textLabel(0)->text(), QStringLiteral("new session"));
}

// A monologue window on simulated parts.
struct MonologueViewRig {
    // The source, locales and permission are set before the view exists, and the view comes last
    // because it needs app.state and the ports. The simulated parts are shared pointers, so a test
    // can still change them afterwards.
    MonologueViewRig() {
        app.audio().addSource({3, "mic", "Microphone", false, kMonologueMono16k});
        app.audio().setDefaultSource("mic");
        speech->setSupportedLocales({"en-US"});
        speech->setInstalledLocales({"en-US"});
        microphone->authorization = MicrophoneAuthorization::authorized;
        app.start();
        view = std::make_unique<MonologueView>(*app.state, ports());
        view->resize(640, 680);
    }
    // Builds a fresh set of ports on each call, so a test can make a second view on the same
    // simulated parts. The lambdas capture this, so the rig must outlive each view that uses them.
    MonologueController::Ports ports() {
        MonologueController::Ports ports;
        // The request is ignored: whatever engine is asked for, the manager runs on the simulated
        // speech service. Each call makes a new transcriber but shares the service and the locale
        // reservations.
        ports.makeManager = [this](const MonologueManagerRequest&) {
            return MonologueSessionManager::make(std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations),
                                                 SessionEnvironment{app.audio(), app.clock(), spool});
        };
        ports.makeProvider = [](AppState& state) { return state.makeSessionTranscriptionProvider(); };
        ports.microphonePermission = microphone;
        ports.chooseExportFile = defaultExportFileChooser(app.services.settings);
        // A fixed clock makes the proposed export name predictable: monologue_2026-03-03_0905.txt.
        ports.now = [] { return QDateTime(QDate(2026, 3, 3), QTime(9, 5)); };
        return ports;
    }
    // The view goes first, while the app it refers to is still alive; then the pool is drained, so
    // no job is running when the members are destroyed. When a test has released the view, the
    // reset does nothing.
    ~MonologueViewRig() {
        view.reset();
        app.services.pool->waitForDone();
    }
    // Starting is asynchronous, so this returns after the state has reached recording. Tests call
    // it before they reach for the analyzer.
    void startRecording(MonologueController& c) {
        c.startMonologue();
        processEventsUntil([&] { return c.monologueState().kind == Kind::recording; });
    }

    // Declaration order counts: spool is built from spoolDir and reservations from speech, so each
    // must stay below the member it uses.
    test::TestApp app;
    velory::test::TempDir spoolDir;
    std::filesystem::path spool = spoolDir / "spool";
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    std::unique_ptr<MonologueView> view;
};

TEST(MonologueView, ShowsTheEmptyStateThenTheLiveListThenTheAssembledText) {
    test::ScopedLanguage english(QLocale::English);
    MonologueViewRig rig;
    MonologueView& view = *rig.view;
    view.show();
    MonologueController& c = view.controller();
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.liveList()->isVisible());
    EXPECT_FALSE(view.assembledView()->isVisible());
    EXPECT_FALSE(view.errorRow()->isVisible());
    EXPECT_TRUE(view.enginePicker()->isVisible());
    EXPECT_FALSE(view.engineName()->isVisible());
    EXPECT_TRUE(view.elapsedText()->isVisible());
    EXPECT_EQ(view.elapsedText()->text(), QStringLiteral("00:00:00"));
    EXPECT_NE(view.controlBar()->widgetFor(ControlBarItemKind::start), nullptr);

    rig.startRecording(c);
    EXPECT_TRUE(view.liveList()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.enginePicker()->isVisible());
    EXPECT_TRUE(view.engineName()->isVisible());
    // The expected label is the engine.whisper text although the rig's manager is built on another
    // transcriber, so this check says nothing about which engine produces the words.
    EXPECT_EQ(view.engineName()->text(), qtTrId("engine.whisper"));
    EXPECT_TRUE(view.recordingIndicator()->isVisible());
    EXPECT_TRUE(view.liveList()->transcribingIndicator()->isVisible());
    EXPECT_NE(view.controlBar()->widgetFor(ControlBarItemKind::pause), nullptr);

    // The last flag sorts the result: true makes it a row of the list, false, as in the next emit,
    // puts it in the volatile line.
    rig.speech->waitForAnalyzer(0)->emit({"Good morning.", 0.5, 2.0, true});
    processEventsUntil([&] { return view.liveList()->rowWidgets().size() == 1; });
    EXPECT_EQ(view.liveList()->textLabel(0)->text(), QStringLiteral("Good morning."));
    rig.speech->waitForAnalyzer(0)->emit({"today we", 2.5, 3.0, false});
    processEventsUntil([&] { return view.liveList()->volatileLine()->isVisible(); });

    c.pauseMonologue();
    processEventsUntil([&] { return c.monologueState().kind == Kind::paused; });
    EXPECT_TRUE(view.pausedText()->isVisible());
    EXPECT_FALSE(view.recordingIndicator()->isVisible());
    EXPECT_NE(view.controlBar()->widgetFor(ControlBarItemKind::resume), nullptr);
    // Export is already offered while paused, before the session has been stopped.
    EXPECT_NE(view.controlBar()->widgetFor(ControlBarItemKind::exportText), nullptr);

    c.stopMonologue();
    // Stopping finishes later, so both the idle state and the result are awaited before the
    // content is checked.
    processEventsUntil([&] { return c.monologueState().kind == Kind::idle && c.lastSessionResult(); });
    EXPECT_TRUE(view.assembledView()->isVisible());
    EXPECT_FALSE(view.liveList()->isVisible());
    // The words "today we" were never emitted as final, so they are absent from the assembled
    // text.
    EXPECT_EQ(view.assembledText()->text(), QStringLiteral("Good morning."));
    EXPECT_TRUE(view.assembledText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view.enginePicker()->isVisible());
}

TEST(MonologueView, TheErrorRowShowsTheMessageUntilItsCloseButton) {
    test::ScopedLanguage english(QLocale::English);
    MonologueViewRig rig;
    rig.view->show();
    MonologueController& c = rig.view->controller();
    // The port holds the same shared object, so the denial takes effect although the view is
    // already built.
    rig.microphone->authorization = MicrophoneAuthorization::denied;
    c.startMonologue();
    processEventsUntil([&] { return c.errorMessage().has_value() && c.monologueState().kind == Kind::idle; });
    EXPECT_TRUE(rig.view->errorRow()->isVisible());
    EXPECT_EQ(rig.view->errorText()->text(), qtTrId("error.mic_permission_denied"));
    // The failed start recorded nothing, so the content area falls back to the empty state below
    // the error.
    EXPECT_TRUE(rig.view->emptyState()->isVisible());
    EXPECT_EQ(rig.view->errorCloseButton()->text(), QString(QChar(0x2715)));
    rig.view->errorCloseButton()->click();
    EXPECT_FALSE(rig.view->errorRow()->isVisible());
    // The button clears the controller's message as well as hiding the row.
    EXPECT_EQ(c.errorMessage(), std::nullopt);
}

TEST(MonologueView, AClosedWindowIsHeldUntilTheSessionIsSaved) {
    test::ScopedLanguage english(QLocale::English);
    MonologueViewRig rig;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Adding the view to the layout makes the window its parent and owner. The rig must give up
    // its pointer, or the view would be deleted twice.
    MonologueView* view = rig.view.release();
    layout->addWidget(view);
    window.show();
    MonologueController& c = view->controller();
    rig.startRecording(c);
    rig.speech->waitForAnalyzer(0)->emit({"kept", 0.5, 1.0, true});
    processEventsUntil([&] { return c.segments().size() == 1; });

    // The refused close also begins the stop: nothing else in this test calls stopMonologue, yet
    // the window later closes by itself.
    EXPECT_FALSE(window.close()) << "held while recording";
    EXPECT_TRUE(window.isVisible());
    processEventsUntil([&] { return !window.isVisible(); });
    // The limit of 10 is above the one session expected, so a session saved twice would be
    // noticed.
    const auto sessions = rig.app.state->transcriptStore()->fetchSessions(std::nullopt, 10).get();
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].sourceType, "monologue");
    // The session was given no title here; the stored one matches its only segment.
    EXPECT_EQ(sessions[0].title, std::optional<std::string>("kept"));
    // Closing must also have released the microphone, so no stream opened by the session may still
    // be open.
    for (const auto& stream : rig.app.audio().openedStreams()) EXPECT_FALSE(stream.open);
}

TEST(MonologueView, QuitWaitsForTheRunningSessionToBeSaved) {
    test::ScopedLanguage english(QLocale::English);
    MonologueViewRig rig;
    WindowManager windows;
    // The factory makes a second view on the rig's state; the rig's own view stays idle. The
    // manager is declared after the rig and so is destroyed before it, which keeps the captured
    // reference valid.
    windows.setContentFactory(WindowKind::monologue,
                              [&rig](AppState& state) { return new MonologueView(state, rig.ports()); });
    windows.showMonologue(*rig.app.state);
    auto* view = windows.window(WindowKind::monologue)->findChild<MonologueView*>();
    ASSERT_NE(view, nullptr);
    MonologueController& c = view->controller();
    rig.startRecording(c);

    bool quit = false;
    // The callback must wait for the save. Running it at once would let the application quit with
    // the session unsaved.
    windows.closeSessionWindowsThen([&] { quit = true; });
    EXPECT_FALSE(quit) << "the session is still being stopped and saved";
    processEventsUntil([&] { return quit; });
    // The window is looked up again because an earlier pointer could dangle; null and merely
    // hidden both count as closed.
    const ManagedWindow* closed = windows.window(WindowKind::monologue);
    EXPECT_TRUE(closed == nullptr || !closed->isVisible()) << "closed, and deleted a turn later";
    EXPECT_EQ(rig.app.state->transcriptStore()->fetchSessions(std::nullopt, 10).get().size(), 1U);
}

TEST(MonologueView, ExportsThroughTheToolkitsSaveDialog) {
    test::ScopedLanguage english(QLocale::English);
    // With native dialogs off, the save dialog is made of Qt widgets, so the test can find and
    // drive it. The attribute applies to the whole application, not just this test.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    velory::test::TempDir dir;
    MonologueViewRig rig;
    rig.view->show();
    MonologueController& c = rig.view->controller();
    rig.startRecording(c);
    rig.speech->waitForAnalyzer(0)->emit({"Exported words.", 0.5, 1.0, true});
    processEventsUntil([&] { return c.segments().size() == 1; });
    c.stopMonologue();
    processEventsUntil([&] { return c.lastSessionResult().has_value(); });

    bool written = false;
    // The signal's flag is stored, so a failed export leaves written false and does not satisfy
    // the wait below.
    QObject::connect(&c, &MonologueController::exportFinished, [&](bool ok) { written = ok; });
    static_cast<QPushButton*>(rig.view->controlBar()->widgetFor(ControlBarItemKind::exportText))->click();
    QFileDialog* dialog = nullptr;
    processEventsUntil([&] {
        // The list of top-level widgets includes hidden ones, so a dialog counts only once it is
        // visible.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    });
    EXPECT_FALSE(dialog->isModal()) << "the window stays usable";
    // Taking the part after the last slash compares the bare name, whether or not the dialog
    // reports a full path.
    EXPECT_EQ(dialog->selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("monologue_2026-03-03_0905.txt"));
    const QString path = QString::fromStdString((dir / "chosen.txt").string());
    dialog->selectFile(path);
    // QFileDialog declares accept() protected, while it is public in QDialog. The cast opens
    // access, and the virtual call still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    processEventsUntil([&] { return written; });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Exported words."));
}

}  // namespace
}  // namespace velory::app
