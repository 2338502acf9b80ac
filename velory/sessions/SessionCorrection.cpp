/*
 * Works in three steps: refresh the user dictionary, run the batch correction, record what was
 * accepted. The store's calls block on get(), so they run on the thread pool while this coroutine
 * awaits them. Positions tie the steps together: item i, outcome text i and stored row i are the
 * same segment. A failed fetch or a refused update is absorbed here and does not end the
 * coroutine.
 */
#include "velory/sessions/SessionCorrection.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QCoroFuture>

#include <map>

namespace velory::app {

QCoro::Task<SessionCorrectionOutcome> correctSession(AppState& appState, const Uuid& sessionIDArgument,
                                                     const std::vector<TranscribedSegment>& segmentsArgument,
                                                     const std::string& languageCodeArgument, bool sessionStored) {
    const Uuid sessionID = sessionIDArgument;
    const std::vector<TranscribedSegment> segments = segmentsArgument;
    std::optional<std::string> language;
    // An empty code (automatic) is passed on as no language at all.
    if (!languageCodeArgument.empty()) language = languageCodeArgument;
    std::vector<CorrectableSegment> items;
    for (const TranscribedSegment& segment : segments) items.push_back({segment.text, language});

    QThreadPool& pool = *appState.services().pool;
    const std::shared_ptr<TranscriptStore> store = appState.transcriptStore();
    if (store) {
        QFuture<std::vector<DictionaryEntry>> fetch =
            runOnPool(pool, [store] { return store->fetchDictionaryEntries(false).get(); });
        std::vector<DictionaryEntry> entries;
        try {
            entries = co_await fetch;
        } catch (...) {
            entries.clear();
        }
        // Set before the batch starts. Without a store, the dictionary is left as it was.
        appState.setUserDictionary(std::move(entries));
    }

    AppState::SegmentCorrections corrections = co_await appState.correctSegmentsReportingFailure(items);
    SessionCorrectionOutcome outcome;
    outcome.texts = std::move(corrections.texts);
    outcome.finalError = corrections.finalError;

    // Unchanged segments are left out: texts {none, "b", none, "d"} give {1: "b", 3: "d"}. With
    // nothing accepted, recorded stays true.
    std::map<std::int64_t, std::string> map;
    for (std::size_t i = 0; i < outcome.texts.size(); ++i)
        if (outcome.texts[i]) map[static_cast<std::int64_t>(i)] = *outcome.texts[i];
    if (map.empty()) co_return outcome;
    outcome.recorded = false;
    if (!store || !sessionStored) co_return outcome;
    QFuture<void> update = runOnPool(pool, [store, sessionID, map] { store->updateCorrectedTexts(sessionID, map).get(); });
    try {
        co_await update;
        outcome.recorded = true;
    } catch (...) {
        outcome.recorded = false;
    }
    co_return outcome;
}

}  // namespace velory::app
