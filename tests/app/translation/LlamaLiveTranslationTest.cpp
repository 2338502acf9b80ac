// ctest-qt-platform: offscreen
// ctest-labels: llama
// Live translation on the on-device model: the service, its session bridge and the segment
// coordinator over the real llama backend, on a steered tiny model (the plan stands in for
// the translation), with the loopback model hub behind the manager.
#include "velory/translation/LanguageSettingsLink.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/translation/TranslationSessionBridge.h"
#include "velory/settings/TranslationPackRows.h"

#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"
#include "VeloryCore/platform/llama/LlamaTranslationBackend.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/net/FileDownload.h"
#include "tests/fixtures/EventWaiting.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <QDesktopServices>
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace velory::app {
namespace {

using test::processEventsUntil;
using velory::test::ModelHubServer;
using velory::test::TinyLlamaModel;

// The ull on the first factor makes the whole product 64-bit; 16 * kGiB would not fit in 32 bits.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// Must agree with the repository, revision and file name in entry() below. Otherwise the hub would
// have no file at the address the manager asks for, and the request counts would watch the wrong
// path.
constexpr const char* kHubPath = "Tiny/Tiny-GGUF/resolve/0123abcd/tiny.gguf";
// The same text is expected whatever the segment or the target, so a match shows that the model
// ran, not which language was asked for.
const QString kPlan = QStringLiteral("The plan reads out in order.");

SegmentTranslationKey mic(std::int64_t index) { return {DualAudioCapture::Channel::microphone, index}; }

// The ending decides whether the model stops after the plan or keeps producing text. Different
// endings may give different bytes, so the digest is computed from the result and not fixed.
std::string bytesOf(TinyLlamaModel::Ending ending) {
    TinyLlamaModel::Options options;
    options.ending = ending;
    return TinyLlamaModel::bytes(options);
}

// A window's translation parts over the desktop's on-device model: the manager, the engine,
// correction's service beside it (it unloads a deleted model) and the translation backend.
class Rig {
public:
    // Members are initialised in declaration order, not in the order written here. folder_, hub
    // and bytes_ must stay declared above manager, because its entry needs the hub's address and a
    // digest computed from the bytes through a file in the folder.
    explicit Rig(TinyLlamaModel::Ending ending = TinyLlamaModel::Ending::endOfTurn)
        : bytes_(bytesOf(ending)),
          manager(settings_, hub.rootUrl(), folder_ / "LanguageModels", {entry(digestOf(bytes_))}),
          engine(std::make_shared<LlamaEngine>(engineOptions())),
          correction(engine, manager, device()),
          backend(std::make_shared<LlamaTranslationBackend>(engine, manager, "velory-settings:engine-language",
                                                            device())) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Only makes the file available. Nothing is downloaded until a test causes it, so a
        // request count of 0 is meaningful.
        hub.addFile(kHubPath, bytes_);
        service = std::make_unique<LiveTranslationService>(pool);
        bridge = std::make_unique<TranslationSessionBridge>(*service, backend);
        QObject::connect(service.get(), &LiveTranslationService::recoveryAttemptsChanged, service.get(),
                         [this] { mostAttempts = std::max(mostAttempts, service->recoveryAttempts()); });
    }
    // The attaches finish while the event loop still runs. Then the bridge goes before the service
    // it refers to, and the pool is drained while engine, manager and backend still exist.
    ~Rig() {
        if (bridge) processEventsUntil([&] { return bridge->finishedAttachCount() == bridge->attachCount(); });
        bridge.reset();
        service.reset();
        pool.waitForDone();
    }

    // Puts the model on disk without the hub, so later requests can only come from the code under
    // test. The temporary stream closes at the end of its statement, so the file is complete
    // before refresh looks at it. ofstream creates no folders, so LanguageModels must already
    // exist.
    void place() {
        std::ofstream(folder_ / "LanguageModels" / "tiny.gguf", std::ios::binary) << bytes_;
        manager.refresh();
    }
    bool translated(std::int64_t index) const { return service->translation(mic(index)).has_value(); }
    // Looks at indexes from 0 up to but not including count. The set is sorted, so its last
    // element is the highest translated index.
    std::set<std::int64_t> translatedKeys(std::int64_t count) const {
        std::set<std::int64_t> keys;
        for (std::int64_t i = 0; i < count; ++i)
            if (translated(i)) keys.insert(i);
        return keys;
    }
    // Hands in segments from a worker thread, as the session pipelines do.
    void enqueueFromWorker(std::int64_t first, std::int64_t count, const std::string& text = "Guten Morgen") {
        std::thread([&] {
            for (std::int64_t i = first; i < first + count; ++i) service->coordinator().enqueue(mic(i), text);
        }).join();
    }

    velory::test::TempDir folder_;
    ModelHubServer hub;
    std::string bytes_;
    InMemorySettingsStore settings_;
    LanguageModelManager manager;
    // One engine is shared by correction and translation, so both work on the same loaded model
    // and its load count covers both.
    std::shared_ptr<LlamaEngine> engine;
    LlamaLanguageModelService correction;
    std::shared_ptr<LlamaTranslationBackend> backend;
    QThreadPool pool;
    std::unique_ptr<LiveTranslationService> service;
    std::unique_ptr<TranslationSessionBridge> bridge;
    qint64 mostAttempts = 0;

private:
    // Goes through a file because digestOf reads from a path. The file lies beside LanguageModels,
    // not in it, so it cannot pass for a model.
    std::string digestOf(const std::string& bytes) const {
        std::ofstream(folder_ / "digest", std::ios::binary) << bytes;
        return FileDownload::digestOf(folder_ / "digest", FileDownload::Digest::Algorithm::sha256);
    }
    // The languages are borrowed from the first model of the real catalogue, so the tiny model
    // offers the same targets. The digest is that of the bytes the hub serves.
    static LanguageModelManager::Entry entry(std::string digest) {
        return {"tiny", "Tiny", "~1 MB", "Tiny/Tiny-GGUF", "0123abcd", "tiny.gguf", std::move(digest),
                "Apache-2.0", 0, LanguageModelManager::catalogue().front().languages};
    }
    static LlamaEngine::Options engineOptions() {
        LlamaEngine::Options options;
        options.threads = 2;
        return options;
    }
    static LlamaTranslationBackend::Device device() { return {false, {}, 16 * kGiB}; }
};

TEST(LlamaLiveTranslation, SupportedLanguagesListEachLanguageOnce) {
    Rig rig;
    const auto targets = velory::test::waitForTask(LiveTranslationService::supportedLanguages(rig.backend, rig.pool));
    std::set<std::string> codes;
    // insert reports false for a code already present, so a duplicate fails here and is named in
    // the output.
    for (const auto& target : targets) EXPECT_TRUE(codes.insert(target.code).second) << target.code;
    EXPECT_EQ(codes.size(), 14u);
    // Chinese in both scripts, under their minimal identifiers.
    EXPECT_TRUE(codes.contains("zh") && codes.contains("zh-TW") && codes.contains("ja"));
}

TEST(LlamaLiveTranslation, TranslatesSegmentsFromAWorkerInOrderAndRestartsOnTheLoadedModel) {
    Rig rig;
    rig.place();
    // Each change of the table holds a beginning of the segments handed in: first in, first out.
    constexpr std::int64_t kCount = 5;
    // Stays false once broken, so a gap that is filled later still fails the test.
    bool inOrder = true;
    QObject::connect(rig.service.get(), &LiveTranslationService::translationsVersionChanged, rig.service.get(), [&] {
        // With keys 0, 1, 2 the highest plus one is 3, equal to the size. With 0 and 2 it is 3
        // against a size of 2, which means segment 1 was overtaken. An empty table, as after a
        // restart, is skipped.
        const auto keys = rig.translatedKeys(kCount);
        if (!keys.empty() && *keys.rbegin() + 1 != static_cast<std::int64_t>(keys.size())) inOrder = false;
    });
    rig.service->configure(QStringLiteral("ja"), QStringLiteral("de"));
    rig.enqueueFromWorker(0, kCount);
    processEventsUntil([&] { return rig.translatedKeys(kCount).size() == kCount; });
    EXPECT_TRUE(inOrder);
    for (std::int64_t i = 0; i < kCount; ++i) EXPECT_EQ(rig.service->translation(mic(i)), kPlan);

    const int attached = rig.bridge->attachCount();
    rig.service->restart();
    EXPECT_FALSE(rig.translated(0));
    // Index 10 lies outside the range the order check looks at, so it cannot be taken for a gap.
    rig.enqueueFromWorker(10, 1);
    processEventsUntil([&] { return rig.translated(10); });
    EXPECT_EQ(rig.bridge->attachCount(), attached + 1);
    // The new session after the restart reuses the loaded model: two sessions, one load.
    EXPECT_EQ(rig.engine->loadsCompleted(), 1);
    EXPECT_EQ(rig.hub.requestCount(kHubPath), 0);
}

TEST(LlamaLiveTranslation, ATargetChangeDropsAResultInFlight) {
    Rig rig(TinyLlamaModel::Ending::loop);
    rig.place();
    rig.service->configure(QStringLiteral("ja"), std::nullopt);
    // A long segment on the looping model answers for seconds: still in flight below.
    std::string longSegment;
    // 80 times 11 characters make 880, a prompt long enough to keep the engine busy.
    for (int i = 0; i < 80; ++i) longSegment += "qwrtz plkj ";
    rig.service->coordinator().enqueue(mic(0), longSegment);
    // Waits until the engine has begun to read the prompt. Changing the target earlier might just
    // drop a waiting segment, which is a different case.
    processEventsUntil([&] { return rig.engine->promptTokensEvaluated() > 0; });
    rig.service->configure(QStringLiteral("fr"), std::nullopt);
    rig.enqueueFromWorker(1, 1, "go");
    processEventsUntil([&] { return rig.translated(1); });
    // The stale call has ended once the coordinator is idle again; its result never landed.
    processEventsUntil([&] { return rig.service->coordinator().pendingCount() == 0; });
    // The negative check below means something only once no pool task is left that could still
    // deliver a result.
    rig.pool.waitForDone();
    EXPECT_FALSE(rig.translated(0));
    // The looping model goes on after the plan, so just the beginning of the answer is fixed.
    EXPECT_TRUE(rig.service->translation(mic(1))->startsWith(kPlan));
}

TEST(LlamaLiveTranslation, AModelDeletedMidMeetingFailsTheNextSegmentsWithoutADownload) {
    Rig rig;
    rig.place();
    rig.service->configure(QStringLiteral("ja"), std::nullopt);
    // The first translation proves that the session works and the model is loaded before it is
    // taken away.
    rig.enqueueFromWorker(0, 1);
    processEventsUntil([&] { return rig.translated(0); });

    rig.manager.deleteModel("tiny");
    rig.enqueueFromWorker(1, 3);
    const QString failed = qtTrId("translation.failed");
    processEventsUntil([&] { return rig.service->errorMessage() == failed; });
    // The message comes with the failure after the last permitted recovery, so the count ends one
    // above the maximum.
    EXPECT_EQ(rig.service->recoveryAttempts(), LiveTranslationService::maximumRecoveryAttempts + 1);
    EXPECT_FALSE(rig.translated(1));
    EXPECT_EQ(rig.hub.requestCount(kHubPath), 0);
    // The pair falls back from installed to supported: it can still be chosen, but its model is no
    // longer on disk.
    EXPECT_EQ(rig.backend->status("de", "ja"), TranslationPairStatus::supported);
}

TEST(LlamaLiveTranslation, WithASourceADeletedModelIsNotDownloadedAgainByRecovery) {
    Rig rig;
    rig.place();
    // Giving a source adds a preparation step to each new session. That is what sets this test
    // apart from the one before, which has none.
    rig.service->configure(QStringLiteral("ja"), QStringLiteral("de"));
    rig.enqueueFromWorker(0, 1);
    processEventsUntil([&] { return rig.translated(0); });

    rig.manager.deleteModel("tiny");
    rig.enqueueFromWorker(1, 1);
    // Recovery after the failed translation has to prepare again, and that fails without the
    // model. So the start message appears here, not the one for failed translations.
    processEventsUntil([&] { return rig.service->errorMessage() == qtTrId("translation.start_failed"); });
    EXPECT_EQ(rig.hub.requestCount(kHubPath), 0);
}

TEST(LlamaLiveTranslation, ChoosingAPairOfAnAbsentModelDownloadsIt) {
    Rig rig;
    // place() is not called, so the model is absent. A fresh choice with a source may download it,
    // whereas recovery after a deletion may not.
    rig.service->configure(QStringLiteral("ja"), QStringLiteral("de"));
    rig.enqueueFromWorker(0, 1);
    // This one wait covers the download, loading the model and the translation. The segment stays
    // queued throughout.
    processEventsUntil([&] { return rig.translated(0); });
    EXPECT_EQ(rig.service->translation(mic(0)), kPlan);
    EXPECT_EQ(rig.hub.requestCount(kHubPath), 1);
    EXPECT_EQ(rig.backend->status("de", "ja"), TranslationPairStatus::installed);
}

TEST(LanguageSettingsLink, RoutesItsAddressToTheSettingsAndNothingElse) {
    int opened = 0;
    LanguageSettingsLink link([&] { ++opened; });
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(LanguageSettingsLink::address())));
    // Qt picks a handler by scheme alone, so this address reaches the link too, and the link has
    // to tell the two apart. Its return value is left unchecked; what counts is that the callback
    // did not run again.
    QDesktopServices::openUrl(QUrl(LanguageSettingsLink::scheme() + QStringLiteral(":elsewhere")));
    EXPECT_EQ(opened, 1);
}

// The engine tab's pack rows over the real backend: a pack of the model's languages offers
// its download while the model is absent; pressing it downloads the model from the hub, and
// every pack then shows ready.
TEST(LlamaLiveTranslation, APackRowsDownloadButtonInstallsTheModel) {
    Rig rig;
    TranslationPackRows rows(rig.backend, rig.pool);
    rows.appeared();
    // Both conditions are needed: before any row has been built, having no pending task would not
    // show that the list is ready.
    processEventsUntil([&] { return rows.pendingTasks() == 0 && !rows.rows().empty(); });
    const auto english = std::find_if(rows.rows().begin(), rows.rows().end(),
                                      [](const AssetRowList::Row& row) { return row.key == "en"; });
    // Stops the test before the iterator is dereferenced. The button is checked for the same
    // reason before the click.
    ASSERT_NE(english, rows.rows().end());
    EXPECT_EQ(english->badge->status().kind(), AssetStatus::Kind::downloadRequired);
    ASSERT_TRUE(english->button);

    // From here on the checks read rows() afresh instead of using the iterator found before the
    // download.
    english->button->click();
    processEventsUntil([&] { return rows.pendingTasks() == 0; });
    EXPECT_EQ(rig.hub.requestCount(kHubPath), 1);
    EXPECT_EQ(rig.manager.state("tiny"), LanguageModelManager::FileState::present);
    // One model file serves all the languages, so a single download has to turn each row ready,
    // not just the one pressed.
    for (const auto& row : rows.rows()) EXPECT_EQ(row.badge->status().kind(), AssetStatus::Kind::ready) << row.key;
    rows.disappeared();
}

}  // namespace
}  // namespace velory::app
