// SimulatedTranslationBackend: a translation engine that tests script. They set its
// availability, languages, pair statuses and language-pack place; how a session translates
// (by default "[target] text"); failures of the next translations or preparations; and
// holds, which keep calls waiting until the test releases them or their stop token is
// requested. It records every session made, every call and the thread each ran on, so a
// test can see that nothing blocking ran on the GUI thread.
//
// Every member may be called from any thread. Sessions share the backend's state and may
// outlive it only if the test keeps the backend alive too (they hold it by shared_ptr).
#pragma once

#include "VeloryCore/platform/TranslationBackend.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velory {

class SimulatedTranslationBackend final : public TranslationBackend,
                                          public std::enable_shared_from_this<SimulatedTranslationBackend> {
public:
    struct Call {
        enum Kind : std::uint8_t { prepare, translate, status };
        Kind kind = translate;
        int session = 0;  // 1, 2, ... in the order sessions were made; 0 for status
        std::optional<std::string> source;
        std::string target;
        std::string text;  // what was to be translated
        std::thread::id thread;
    };
    // The target text for `text` in a session of `configuration`, or a throw.
    using Output = std::function<std::string(const TranslationConfiguration& configuration, const std::string& text)>;

    static std::shared_ptr<SimulatedTranslationBackend> make() {
        return std::shared_ptr<SimulatedTranslationBackend>(new SimulatedTranslationBackend());
    }

    void setAvailable(bool available);
    void setSupportedLanguages(std::vector<std::string> identifiers);
    // Pairs not set report `fallback` (installed unless changed).
    void setStatus(const std::string& source, const std::string& target, TranslationPairStatus status);
    void setFallbackStatus(TranslationPairStatus status);
    void setLanguagePackLocation(std::optional<std::string> location);
    void setOutput(Output output);
    // The next `count` translations (or preparations) throw TranslationError(message).
    void failTranslations(int count, std::string message = "The translation failed.");
    void failPreparations(int count, std::string message = "The languages could not be prepared.");
    // While held, translations (or preparations) wait until released or stopped; a stopped
    // call throws CancellationError.
    void holdTranslations(bool hold);
    void holdPreparations(bool hold);
    // The next `count` status queries wait until releaseStatusQueries(), then answer what is
    // set at that moment (so a test can make an earlier query finish last).
    void holdStatusQueries(std::size_t count);
    void releaseStatusQueries();
    // Blocks until `count` calls of that kind are waiting in a hold. Throws
    // std::runtime_error after a minute, far above what any load needs, so a call that never
    // comes fails the test with a message instead of hanging it.
    void waitUntilHeld(Call::Kind kind, std::size_t count);
    std::size_t heldCount(Call::Kind kind) const;

    std::vector<Call> calls() const;
    std::vector<TranslationConfiguration> sessionsMade() const;

    bool isAvailable() const override;
    std::vector<std::string> supportedLanguages() const override;
    TranslationPairStatus status(const std::string& source, const std::string& target) const override;
    std::shared_ptr<TranslationSession> makeSession(const TranslationConfiguration& configuration) override;
    std::optional<std::string> languagePackLocation() const override;

private:
    class Session;

    SimulatedTranslationBackend() = default;
    std::size_t heldCountLocked(Call::Kind kind) const;
    // Records the call, then waits out a hold and throws a scripted failure.
    void enter(Call call, bool& failed, std::string& message, std::stop_token stop);

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool available_ = true;
    std::vector<std::string> languages_;
    std::map<std::pair<std::string, std::string>, TranslationPairStatus> statuses_;
    TranslationPairStatus fallback_ = TranslationPairStatus::installed;
    std::optional<std::string> languagePackLocation_;
    Output output_;
    std::deque<std::string> translationFailures_;
    std::deque<std::string> preparationFailures_;
    bool holdTranslations_ = false;
    bool holdPreparations_ = false;
    std::size_t heldTranslations_ = 0;
    std::size_t heldPreparations_ = 0;
    mutable std::size_t statusHoldsLeft_ = 0;
    mutable std::size_t heldStatuses_ = 0;
    mutable std::uint64_t statusReleases_ = 0;
    mutable std::vector<Call> calls_;
    std::vector<TranslationConfiguration> sessions_;
};

}  // namespace velory
