// The monologue window's scenes: the empty window, the live list while recording (with a
// volatile line), the assembled text after a stop, and the error row over it. The sessions
// run over simulated live recognition on the simulated sound server.
#include "tests/screenshots/Scene.h"
#include "tests/screenshots/SessionSceneParts.h"

#include "velory/app/AppServices.h"
#include "velory/sessions/MonologueView.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/TempDir.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace velory::app::screenshots {
namespace {

using namespace std::chrono_literals;
using Kind = SessionStateData::Kind;
const QSize kWindow(640, 680);

using SceneParts = SessionSceneParts;

// The same sentence in both languages with its start and end, which script() passes to the
// analyzer as they are.
struct Line {
    const char* en;
    const char* ja;
    double start;
    double end;
};
// script() waits for as many segments as this list has lines, so a line can be added without
// touching the count. The volatile line there starts at 19.0, so the last end here, 18.5, has to
// stay below it.
const std::vector<Line> kLines{
    {"Today I want to walk through the plan for the spring release.", "今日は春のリリースに向けた計画を順に説明します。", 0.5, 4.0},
    {"The first milestone moved to March, so the beta starts two weeks later.",
     "最初のマイルストーンが三月にずれたので、ベータ版の開始は二週間遅れます。", 4.5, 9.0},
    {"After that we focus on the documentation and the migration guide.",
     "その後はドキュメントと移行ガイドに集中します。", 14.0, 18.5},
};

// Prepares the simulated microphone and recognizer before the view is built over them. A monologue
// needs one source, so unlike a meeting there is no monitor and no sink.
MonologueView* makeView(SceneContext& context, const std::shared_ptr<SceneParts>& parts) {
    auto& audio = static_cast<SimulatedAudioBackend&>(*context.state.services().audio);
    audio.addSource({3, "mic", "Microphone", false, AudioFormat{16000, 1, SampleLayout::interleaved}});
    audio.setDefaultSource("mic");
    parts->microphone->authorization = MicrophoneAuthorization::authorized;
    parts->speech->setSupportedLocales({"en-US"});
    parts->speech->setInstalledLocales({"en-US"});
    MonologueController::Ports ports;
    // The factory keeps these pointers for the view's lifetime, so the backend and the clock must
    // outlast the view; the parts are shared instead.
    AudioBackend* backend = &audio;
    Clock* clock = &context.clock;
    ports.makeManager = [parts, backend, clock](const MonologueManagerRequest&) {
        // One transcriber per manager, so the first session's lines all go through analyzer 0.
        return MonologueSessionManager::make(
            std::make_shared<AppleSpeechTranscriber>("en_US", parts->speech, parts->reservations),
            SessionEnvironment{*backend, *clock, parts->spool / "spool"});
    };
    ports.makeProvider = [](AppState& state) { return state.makeSessionTranscriptionProvider(); };
    ports.microphonePermission = parts->microphone;
    ports.now = [] { return QDateTime::currentDateTime(); };
    return new MonologueView(context.state, std::move(ports));
}

// Starts a session, says the lines, and (when `stop`) stops it; `done` turns true at the end.
std::function<void()> script(SceneContext& context, MonologueView* view, std::shared_ptr<SceneParts> parts,
                             std::shared_ptr<bool> done, bool stop, std::function<void()> beforeStop = {}) {
    const bool japanese = context.language == u"ja";
    ManualClock* clock = &context.clock;
    // Nothing runs until the returned function is called. It carries the language and the clock
    // rather than the context, and the view must still exist when it is called.
    return [view, parts, done, stop, japanese, clock, beforeStop] {
        MonologueController& c = view->controller();
        // A small state machine driven by the controller's changes: 0 waits for the recording, 1
        // for the lines to arrive, 2 for the stopped session's result, 3 is the end. The stage
        // goes up before each action, so changes raised from within it find the next condition.
        QObject::connect(&c, &MonologueController::changed, view, [=, &c, stage = std::make_shared<int>(0)] {
            if (*stage == 0 && c.monologueState().kind == Kind::recording) {
                *stage = 1;
                // The elapsed-time ticker sleeps on the manual clock.
                for (int i = 0; i < 41 && c.elapsed() < 200; ++i) {
                    // Forty steps of 5 s make the 200 the loop waits for; the 41st is a spare, and
                    // the bound ends the loop if the elapsed time lags behind.
                    clock->advance(5s);
                    // Lets the ticker's update reach the controller before the next step. Changes
                    // delivered here re-enter this handler, which is harmless because the stage is
                    // already 1 and no line has been said.
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                for (const Line& line : kLines)
                    parts->speech->waitForAnalyzer(0)->emit({japanese ? line.ja : line.en, line.start, line.end, true});
                // The false marks this line as not final, so it shows as volatile text and adds no
                // segment. The next stage needs both: three segments and a volatile text that
                // isn't empty.
                parts->speech->waitForAnalyzer(0)->emit(
                    {japanese ? "次に予算の話をします" : "Next I will cover the budget", 19.0, 20.0, false});
            } else if (*stage == 1 && c.segments().size() == kLines.size() && !c.volatileText().isEmpty()) {
                *stage = 2;
                // Without a stop the script ends here with the session still running, which keeps
                // the volatile line and the recording header in the picture.
                if (!stop) {
                    *done = true;
                    return;
                }
                // Runs right before the stop, so whatever it changes is in place when the session
                // is finished and saved.
                if (beforeStop) beforeStop();
                c.stopMonologue();
            } else if (*stage == 2 && c.lastSessionResult() && !c.isRunning()) {
                *stage = 3;
                *done = true;
            }
        });
        c.startMonologue();
    };
}

SceneShot sessionScene(SceneContext& context, bool stop, std::function<void(SceneContext&)> beforeStop = {}) {
    auto parts = std::make_shared<SceneParts>();
    MonologueView* view = makeView(context, parts);
    auto done = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);
    std::function<void()> hook;
    // The hook stays empty when no beforeStop was given, which script() tests before calling it.
    // Otherwise it refers to the context, which must live until the stop.
    if (beforeStop) hook = [&context, beforeStop] { beforeStop(context); };
    std::function<void()> run = script(context, view, parts, done, stop, hook);
    // True before the start, then false until the script reports its end.
    SceneShot shot{view, kWindow, [started, done] { return !*started || *done; }};
    shot.afterShown = [run, started] {
        *started = true;
        run();
    };
    return shot;
}

VELORY_SCREENSHOT_SCENE("monologue-empty", [](SceneContext& context) {
    auto parts = std::make_shared<SceneParts>();
    MonologueView* view = makeView(context, parts);
    // The engine list may fill after the view is built, so the shot waits for it.
    return SceneShot{view, kWindow, [view] { return !view->controller().engineOptions().empty(); }};
});

VELORY_SCREENSHOT_SCENE("monologue-recording", [](SceneContext& context) { return sessionScene(context, false); });

VELORY_SCREENSHOT_SCENE("monologue-assembled", [](SceneContext& context) { return sessionScene(context, true); });

VELORY_SCREENSHOT_SCENE("monologue-audio-lost", [](SceneContext& context) {
    // The sound server goes away after the lines were said: the header says the audio is
    // lost in place of the recording indicator.
    auto parts = std::make_shared<SceneParts>();
    MonologueView* view = makeView(context, parts);
    auto said = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);
    // The script's done flag serves here as "the lines were said": with stop false it turns true
    // while the session is still recording.
    std::function<void()> run = script(context, view, parts, said, false);
    auto* audio = static_cast<SimulatedAudioBackend*>(context.state.services().audio.get());
    // Waits for the controller to notice the loss, not for the lines, since the server is stopped
    // only after them.
    SceneShot shot{view, kWindow, [started, view] { return !*started || view->controller().isAudioLost(); }};
    shot.afterShown = [run, started, said, view, audio] {
        *started = true;
        run();
        // After the script's own handler, so it sees the lines said on the same change.
        QObject::connect(&view->controller(), &MonologueController::changed, view,
                         [said, audio, stopped = std::make_shared<bool>(false)] {
                             // Stopping the server can raise further changes, so the flag is set
                             // first and the server is stopped once.
                             if (!*said || *stopped) return;
                             *stopped = true;
                             audio->stopServer();
                         });
    };
    return shot;
});

VELORY_SCREENSHOT_SCENE("monologue-save-error", [](SceneContext& context) {
    // The store is gone by the time the session is saved.
    return sessionScene(context, true, [](SceneContext& scene) { scene.state.setTranscriptStore(nullptr); });
});

}  // namespace
}  // namespace velory::app::screenshots
