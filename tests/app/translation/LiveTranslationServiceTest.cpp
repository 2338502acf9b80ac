// ctest-labels: concurrency
// The live translation service with its session bridge, on the simulated translation engine:
// sessions, preparation, recovery after failures, the table, and the supported languages.
#include "velory/translation/LiveTranslationService.h"

#include "velory/translation/TranslationSessionBridge.h"

#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "tests/fixtures/EventWaiting.h"
#include "tests/app/EventLoopWaiting.h"

#include <QLocale>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velory::app {
namespace {

using test::processEventsUntil;
using Call = SimulatedTranslationBackend::Call;

// All keys here are on the microphone channel, so the index alone tells segments apart: mic(0) and
// mic(1) are two segments.
SegmentTranslationKey mic(std::int64_t index) { return {DualAudioCapture::Channel::microphone, index}; }

// A window's translation parts: the service and its bridge over a simulated engine.
class Rig {
public:
    // The locale is set before anything is built, so names do not depend on the machine's
    // language. The service comes before the bridge, which takes a reference to it.
    Rig() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service = std::make_unique<LiveTranslationService>(pool);
        bridge = std::make_unique<TranslationSessionBridge>(*service, backend);
        // Recording each change, and not just the final value, lets a test prove that no message
        // flashed up and vanished in between. The service is also the connection's context, so the
        // connection ends with it.
        QObject::connect(service.get(), &LiveTranslationService::errorMessageChanged, service.get(),
                         [this] { messages.push_back(service->errorMessage()); });
        // The count returns to 0 after a success, so its peak has to be caught while it changes.
        QObject::connect(service.get(), &LiveTranslationService::recoveryAttemptsChanged, service.get(),
                         [this] { mostAttempts = std::max(mostAttempts, service->recoveryAttempts()); });
    }
    // The wait runs the event loop rather than blocking, so work posted to this thread can still
    // finish the attaches. A test that has already reset the bridge skips it.
    ~Rig() {
        // Every attach has returned, so no coroutine is left waiting on the pool.
        if (bridge) processEventsUntil([&] { return bridge->finishedAttachCount() == bridge->attachCount(); });
        // The bridge was built on a reference to the service, so it goes first. The pool is
        // drained last, while the backend its tasks may use is still a live member.
        bridge.reset();
        service.reset();
        pool.waitForDone();
    }

    void enqueue(std::int64_t index, const std::string& text) { service->coordinator().enqueue(mic(index), text); }
    // The optional is dereferenced without a check, so this relies on the wait ending with the
    // segment in the table. A segment that is expected to fail needs waitForMessage instead.
    QString waitForTranslation(std::int64_t index) {
        processEventsUntil([&] { return service->translation(mic(index)).has_value(); });
        return *service->translation(mic(index));
    }
    // Returns at once if the message is already showing. To wait for the same text a second time,
    // a test must first see it cleared.
    void waitForMessage(const QString& message) {
        processEventsUntil([&] { return service->errorMessage() == message; });
    }
    // Gives a snapshot in the order of the backend's log, so back() is the latest call of that
    // kind. Calls made afterwards do not appear in it.
    std::vector<Call> calls(Call::Kind kind) const {
        std::vector<Call> out;
        for (const Call& call : backend->calls())
            if (call.kind == kind) out.push_back(call);
        return out;
    }
    // Counts the sessions made so far, including those already replaced: four failures and then a
    // success give 5.
    std::size_t sessions() const { return backend->sessionsMade().size(); }

    // Members are destroyed in reverse order, so the pool, declared first, outlives the service
    // that was given a reference to it.
    QThreadPool pool;
    // Shared with the bridge, so a test can still read the call log and the held counts after the
    // bridge is gone.
    std::shared_ptr<SimulatedTranslationBackend> backend = SimulatedTranslationBackend::make();
    std::unique_ptr<LiveTranslationService> service;
    std::unique_ptr<TranslationSessionBridge> bridge;
    std::vector<std::optional<QString>> messages;  // every change of errorMessage
    qint64 mostAttempts = 0;
};

TEST(LiveTranslationService, EdgeCases) {
    // qtTrId returns the id itself when no catalogue is loaded, so the two messages stay distinct
    // either way.
    const QString startFailed = qtTrId("translation.start_failed");
    const QString failed = qtTrId("translation.failed");
    // The lambdas that compare messages capture the two strings above by reference. That holds
    // because the table is run inside this same test body.
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
    };
    const std::vector<Case> cases{
        {"withoutASourceThereIsNoPreparation",
         [](Rig& r) {
             r.service->configure(QStringLiteral("de"), std::nullopt);
             // A failed ASSERT leaves just this lambda. It guards the dereferences below, and the
             // loop still goes on to the next case.
             ASSERT_TRUE(r.service->configuration());
             EXPECT_EQ(r.service->configuration()->source(), std::nullopt);
             EXPECT_EQ(r.service->configuration()->target(), "de");
             // Nothing waits for the session before the segment is handed in. The coordinator has
             // to keep it until a translator arrives.
             r.enqueue(0, "hello");
             // The simulated engine puts its target in brackets before the text, so the result
             // also shows which configuration produced it.
             EXPECT_EQ(r.waitForTranslation(0), QStringLiteral("[de] hello"));
             EXPECT_TRUE(r.calls(Call::prepare).empty());
             EXPECT_EQ(r.sessions(), 1u);
             EXPECT_EQ(r.bridge->attachCount(), 1);
         }},
        {"withASourceTheSessionIsPreparedFirstOffTheGuiThread",
         [](Rig& r) {
             r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
             r.enqueue(0, "hello");
             EXPECT_EQ(r.waitForTranslation(0), QStringLiteral("[de] hello"));
             const auto prepared = r.calls(Call::prepare);
             ASSERT_EQ(prepared.size(), 1u);
             EXPECT_EQ(prepared[0].source, "en");
             // The test body runs on the GUI thread, so a different thread id proves that
             // preparation did not block it. The translate call is checked in the same way below.
             EXPECT_NE(prepared[0].thread, std::this_thread::get_id());
             ASSERT_EQ(r.calls(Call::translate).size(), 1u);
             EXPECT_NE(r.calls(Call::translate)[0].thread, std::this_thread::get_id());
         }},
        {"aPreparationFailureShowsStartFailedAndSegmentsWait",
         [&](Rig& r) {
             // Set before configure, which may start the preparation straight away.
             r.backend->failPreparations(1);
             r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
             r.enqueue(0, "hello");
             r.waitForMessage(startFailed);
             EXPECT_FALSE(r.service->hasActiveSession());
             EXPECT_FALSE(r.service->coordinator().hasTranslator());
             // The segment is kept, not dropped, although no translator is left to take it.
             EXPECT_EQ(r.service->coordinator().pendingCount(), 1u);
             // A failed preparation is not counted as a recovery attempt. The start message
             // appears at the first failure, unlike failed translations, which are retried first.
             EXPECT_EQ(r.service->recoveryAttempts(), 0);
             EXPECT_TRUE(r.calls(Call::translate).empty());
         }},
        {"changingTheTargetDropsWaitingAndInFlightResults",
         [](Rig& r) {
             // The hold must be in place before a segment is handed in, or the first call could
             // finish before the target changes.
             r.backend->holdTranslations(true);
             r.service->configure(QStringLiteral("de"), std::nullopt);
             r.enqueue(0, "in flight");
             r.enqueue(1, "waiting");
             // Segments go to the engine one at a time, so once the first is held, the second is
             // surely still waiting in the queue. Both situations exist when the target changes.
             r.backend->waitUntilHeld(Call::translate, 1);
             const qint64 version = r.service->translationsVersion();
             r.service->configure(QStringLiteral("fr"), std::nullopt);
             // The table and the queue are emptied within configure itself, so these checks need
             // no event loop.
             EXPECT_GT(r.service->translationsVersion(), version);
             EXPECT_TRUE(r.service->coordinator().translations()->empty());
             EXPECT_EQ(r.service->coordinator().pendingCount(), 0u);
             // Lets the old German call run to its end. Its late result must not land in the table
             // that now belongs to French.
             r.backend->holdTranslations(false);
             r.enqueue(2, "after");
             EXPECT_EQ(r.waitForTranslation(2), QStringLiteral("[fr] after"));
             EXPECT_EQ(r.service->translation(mic(0)), std::nullopt);
             EXPECT_EQ(r.service->translation(mic(1)), std::nullopt);
             // The two calls are "in flight" and "after".
             EXPECT_EQ(r.calls(Call::translate).size(), 2u) << "the waiting segment was never translated";
         }},
        {"fourFailuresThenASuccessShowNothing",
         [](Rig& r) {
             // One below the limit: the count climbs 1, 2, 3, 4, and the fifth call succeeds
             // before any message is due.
             r.backend->failTranslations(4);
             r.service->configure(QStringLiteral("de"), std::nullopt);
             r.enqueue(0, "hello");
             EXPECT_EQ(r.waitForTranslation(0), QStringLiteral("[de] hello"));
             EXPECT_EQ(r.mostAttempts, 4);
             // The success reaches the service on the GUI thread after the coordinator has
             // published the translation.
             processEventsUntil([&] { return r.service->recoveryAttempts() == 0; });
             EXPECT_EQ(r.service->recoveryAttempts(), 0);
             // A change that reports an empty message is allowed here; a text, however brief, is
             // not.
             for (const auto& message : r.messages) EXPECT_EQ(message, std::nullopt);
             EXPECT_EQ(r.sessions(), 5u) << "a new session after each failure";
             const auto translated = r.calls(Call::translate);
             ASSERT_EQ(translated.size(), 5u);
             for (const Call& call : translated) EXPECT_EQ(call.text, "hello") << "the failed segment retried";
         }},
        {"theFifthFailureShowsFailedAndAsksForNoNewSession",
         [&](Rig& r) {
             // The first four failures each bring a new session, which makes 1 + 4 = 5. The fifth
             // shows the message and leaves the last session in place.
             r.backend->failTranslations(5);
             r.service->configure(QStringLiteral("de"), std::nullopt);
             r.enqueue(0, "hello");
             r.waitForMessage(failed);
             EXPECT_EQ(r.service->recoveryAttempts(), 5);
             EXPECT_EQ(r.sessions(), 5u);
             EXPECT_TRUE(r.service->hasActiveSession()) << "the session stays";
             EXPECT_EQ(r.service->coordinator().pendingCount(), 1u) << "paused with the segment at its head";
             EXPECT_FALSE(r.service->coordinator().hasTranslator());
             // Chosen again, the count goes on: the next failure shows the message at once.
             r.backend->failTranslations(1);
             r.service->configure(QStringLiteral("de"), std::nullopt);
             // configure clears the message before it returns. Without that, the wait below would
             // end at once on the old text.
             EXPECT_EQ(r.service->errorMessage(), std::nullopt);
             r.enqueue(1, "again");
             r.waitForMessage(failed);
             // Choosing the target again does not reset the count, so this failure takes it from 5
             // to 6.
             EXPECT_EQ(r.service->recoveryAttempts(), 6);
             EXPECT_EQ(r.sessions(), 6u);
         }},
        {"restartWithTranslationOffOnlyEmptiesTheTable",
         [](Rig& r) {
             const qint64 version = r.service->translationsVersion();
             r.service->restart();
             // Exactly one step: emptying the table counts as a change even when it held nothing.
             EXPECT_EQ(r.service->translationsVersion(), version + 1);
             EXPECT_EQ(r.service->configuration(), std::nullopt);
             EXPECT_EQ(r.sessions(), 0u);
             EXPECT_EQ(r.bridge->attachCount(), 0) << "no configuration, no session";
         }},
        {"restartWithATargetBringsANewSession",
         [](Rig& r) {
             r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
             r.enqueue(0, "first");
             r.waitForTranslation(0);
             r.service->restart();
             // The old translation is gone as soon as restart returns, while the target stays
             // chosen.
             EXPECT_EQ(r.service->translation(mic(0)), std::nullopt);
             EXPECT_EQ(r.service->targetLanguageCode(), QStringLiteral("de"));
             r.enqueue(1, "second");
             EXPECT_EQ(r.waitForTranslation(1), QStringLiteral("[de] second"));
             EXPECT_EQ(r.sessions(), 2u);
             // The last call carries session number 2, so the second segment ran on the new
             // session and not on the one from before the restart.
             EXPECT_EQ(r.calls(Call::translate).back().session, 2);
         }},
        {"choosingTheCurrentTargetAgainBringsANewSession",
         [](Rig& r) {
             r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
             r.enqueue(0, "first");
             r.waitForTranslation(0);
             // The same pair is not treated as "nothing changed": the table is emptied and a
             // second attach follows, as with restart.
             r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
             EXPECT_EQ(r.service->translation(mic(0)), std::nullopt);
             r.enqueue(1, "second");
             EXPECT_EQ(r.waitForTranslation(1), QStringLiteral("[de] second"));
             EXPECT_EQ(r.sessions(), 2u);
             EXPECT_EQ(r.bridge->attachCount(), 2);
         }},
        {"turningTranslationOffDropsTheConfiguration",
         [](Rig& r) {
             r.service->configure(QStringLiteral("de"), std::nullopt);
             // Without a target the source is of no use, so no configuration is kept. The attach
             // count stays at the 1 from the first configure.
             r.service->configure(std::nullopt, QStringLiteral("en"));
             EXPECT_EQ(r.service->configuration(), std::nullopt);
             EXPECT_EQ(r.service->targetLanguageCode(), std::nullopt);
             EXPECT_FALSE(r.service->hasActiveSession());
             EXPECT_EQ(r.bridge->attachCount(), 1);
         }},
        {"aKeyNeverHandedInHasNoTranslation",
         [](Rig& r) { EXPECT_EQ(r.service->translation(mic(42)), std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case keeps planned failures, holds and attempt counts from leaking
        // into the next. Its destructor also finishes the case's background work before the next
        // one starts.
        Rig rig;
        c.run(rig);
    }
}

TEST(LiveTranslationService, ASessionPreparedForAReplacedConfigurationIsDropped) {
    Rig r;
    // Keeps both preparations open at once, so that they overlap.
    r.backend->holdPreparations(true);
    r.service->configure(QStringLiteral("de"), QStringLiteral("en"));
    r.backend->waitUntilHeld(Call::prepare, 1);
    r.service->configure(QStringLiteral("fr"), QStringLiteral("en"));
    // A count of 2 means the German preparation is still held when the French one arrives.
    // Changing the target did not end it.
    r.backend->waitUntilHeld(Call::prepare, 2);
    // Releases both together, and either may finish first. The result must not depend on which.
    r.backend->holdPreparations(false);
    r.enqueue(0, "hello");
    EXPECT_EQ(r.waitForTranslation(0), QStringLiteral("[fr] hello"));
    // Let the other attach finish too; it must not put the German session back.
    processEventsUntil([&] { return r.bridge->finishedAttachCount() == 2; });
    // A second segment is needed because the first may have been translated before the German
    // attach finished.
    r.enqueue(1, "more");
    EXPECT_EQ(r.waitForTranslation(1), QStringLiteral("[fr] more"));
}

TEST(LiveTranslationService, DestroyedWhileATranslationIsHeldItStopsTheCallAndJoins) {
    Rig r;
    r.backend->holdTranslations(true);
    r.service->configure(QStringLiteral("de"), std::nullopt);
    r.enqueue(0, "held");
    // Makes sure the call is really inside the engine, so destruction has something to stop rather
    // than an empty queue.
    r.backend->waitUntilHeld(Call::translate, 1);
    // Same order as in the Rig's destructor, which then finds both pointers empty and has only the
    // pool left to drain.
    r.bridge.reset();
    r.service.reset();  // returns although nothing releases the hold
    EXPECT_EQ(r.backend->heldCount(Call::translate), 0u) << "the call ended through its stop token";
    QCoreApplication::processEvents();  // the failure report finds no service: nothing happens
}

TEST(LiveTranslationService, SupportedLanguagesOnePerMinimalIdentifierSortedByName) {
    // Names, and with them the sort order, follow the default locale, so it is fixed before the
    // list is requested.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QThreadPool pool;
    auto backend = SimulatedTranslationBackend::make();
    // Seven identifiers give five entries: "en-US" and "en" share "en", "zh-Hant" and "zh-TW"
    // share "zh-TW", and "ja-JP" shortens to "ja".
    backend->setSupportedLanguages({"en-US", "en", "de", "zh-Hant", "zh-TW", "ja-JP", "qaa"});
    const auto languages = velory::test::waitForTask(LiveTranslationService::supportedLanguages(backend, pool));
    std::vector<std::string> codes;
    for (const auto& language : languages) codes.push_back(language.code);
    // Chinese (Taiwan), English, German, Japanese, and "qaa", which has no name.
    EXPECT_EQ(codes, (std::vector<std::string>{"zh-TW", "en", "de", "ja", "qaa"}));
    EXPECT_EQ(languages[1].language, TranslationLanguage::fromIdentifier("en"));

    // The name is looked up in the default locale at the time of the call, so a change of locale
    // takes effect at once. A code without a name is shown as it is.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(LiveTranslationService::displayName(QStringLiteral("de")), QStringLiteral("ドイツ語"));
    EXPECT_EQ(LiveTranslationService::displayName(QStringLiteral("qaa")), QStringLiteral("qaa"));
    // The default locale belongs to the whole process, so it is put back for tests that run later.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace
}  // namespace velory::app
