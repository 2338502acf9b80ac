// SegmentTranslationCoordinator: translates the finished segments of a meeting or monologue
// one at a time, first in first out, through a translator its owner installs, and keeps the
// results in a table keyed by segment. It knows nothing of languages or translation
// sessions: the live translation service owns one, installs a translator when a session is
// ready, removes it when the session is lost, and turns the two callbacks into what the
// user sees.
//
// The rules that matter:
// - Strictly one translator call at a time, on the coordinator's own drain thread. The
//   thread is started with the first drain and waits for work between drains; whether a
//   drain runs is the `isDraining` flag, set by whoever finds work and a translator, and
//   cleared by the drain itself in the same locked step in which it finds nothing to do, so
//   a segment handed in at that moment always starts the next drain.
// - Every reset() starts a new generation. A call that was in flight across a reset is
//   allowed to finish, but its result or failure is dropped unseen; the same drain then
//   goes on with whatever the new generation has (a new translator, new segments).
// - A failed call of the current generation is reported once through onError, removes the
//   installed translator and puts its segment back at the head of the queue, so the next
//   translator installed tries it first. The coordinator never retries on its own.
//
// Ownership: the owner holds it as a plain member. The destructor requests stop on the
// drain thread's token (a translator must honour it: a stalled call ends when stop is
// requested) and joins it; a call may therefore still be reported through onError while the
// destructor runs, so the callbacks' target must outlive the coordinator.
//
// Threads: every member may be called from any thread at any time. The translator,
// onTranslated and onError run on the drain thread, never under the coordinator's lock;
// they must not destroy the coordinator. Nothing here throws to its callers.
#pragma once

#include "VeloryCore/sessions/SegmentTranslationKey.h"
#include "VeloryCore/support/CallbackSlot.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace velory {

class SegmentTranslationCoordinator final {
public:
    // Text in, translated text out; may throw. Blocks for the length of one translation and
    // must return (or throw) soon after `stop` is requested.
    using Translator = std::function<std::string(const std::string& text, std::stop_token stop)>;
    using Table = std::unordered_map<SegmentTranslationKey, std::string>;
    // An immutable table shared with the coordinator until its next change: cheap to take
    // as often as a display likes, and never changes under its reader.
    using Translations = std::shared_ptr<const Table>;

    SegmentTranslationCoordinator();
    ~SegmentTranslationCoordinator();
    SegmentTranslationCoordinator(const SegmentTranslationCoordinator&) = delete;
    SegmentTranslationCoordinator& operator=(const SegmentTranslationCoordinator&) = delete;

    // Hands in one finished segment. The text is trimmed of white space and line breaks; a
    // blank one is ignored. No duplicate check: a key handed in twice is translated twice
    // and the later result replaces the earlier one. Returns at once.
    void enqueue(const SegmentTranslationKey& key, std::string_view text);

    // Installs a translator (draining starts if segments wait) or removes it (empty
    // function). A call already running finishes with the translator it started with.
    void setTranslator(Translator translator);

    // Drops the waiting segments, the table and the translator, and starts a new generation.
    void reset();

    // The finished translations of the current generation.
    Translations translations() const;
    std::size_t pendingCount() const;
    bool hasTranslator() const;

    // After each stored translation: its key and its text.
    CallbackSlot<void(const SegmentTranslationKey& key, const std::string& text)> onTranslated;
    // Once per failed call of the current generation, with the translator's exception.
    CallbackSlot<void(std::exception_ptr error)> onError;

private:
    struct Entry {
        SegmentTranslationKey key;
        std::string text;
    };

    void startDrainingIfNeeded();
    void runDrainThread(std::stop_token stop);
    // One drain: translates until the queue is empty or no translator is installed.
    void drain(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;  // the drain thread waits here between drains
    std::deque<Entry> pending_;
    Translations translations_;
    Translator translator_;
    bool isDraining_ = false;
    std::int64_t generation_ = 0;
    std::jthread drainThread_;  // started with the first drain, under mutex_; last: joined first
};

}  // namespace velory
