#include "VeloryCore/platform/llama/LlamaTranslationBackend.h"

#include "VeloryCore/platform/llama/TranslationPrompt.h"
#include "VeloryCore/sessions/TranslationLanguage.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/SerialWorker.h"
#include "VeloryCore/transcription/RepetitionFilter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace velory {

using FileState = LanguageModelManager::FileState;

struct LlamaTranslationBackend::Shared {
    // A translation pair as the selected model names its languages.
    struct Pair {
        LanguageModelManager::Entry entry;
        std::optional<std::string> source;
        std::string target;
    };
    // A download the backend runs for its waiters.
    struct Pending {
        std::string id;
        bool done = false;
        std::exception_ptr error;
    };

    Shared(std::shared_ptr<LlamaEngine> engine, LanguageModelManager& manager, Device device)
        : engine(std::move(engine)), manager(manager), device(std::move(device)) {}
    ~Shared() {
        downloads.request_stop();
        worker.stop();
    }

    std::optional<LanguageModelManager::Entry> eligibleSelection() const {
        auto entry = manager.entry(manager.selectedVariant());
        if (!entry || !LlamaLanguageModelService::isEligible(device, entry->minimumMemoryBytes)) return std::nullopt;
        return entry;
    }

    // The model's name for the language of `identifier`, none when it has none.
    static std::optional<std::string> languageOf(const LanguageModelManager::Entry& entry,
                                                 const std::string& identifier) {
        const TranslationLanguage wanted = TranslationLanguage::fromIdentifier(identifier);
        if (!wanted.languageCode) return std::nullopt;
        for (const std::string& code : entry.languages)
            if (TranslationLanguage::fromIdentifier(code) == wanted) return code;
        return std::nullopt;
    }

    std::optional<Pair> pair(const std::optional<std::string>& source, const std::string& target) const {
        auto entry = eligibleSelection();
        if (!entry) return std::nullopt;
        auto to = languageOf(*entry, target);
        if (!to) return std::nullopt;
        std::optional<std::string> from;
        if (source) {
            from = languageOf(*entry, *source);
            if (!from || *from == *to) return std::nullopt;
        }
        return Pair{std::move(*entry), std::move(from), std::move(*to)};
    }

    Pair requirePair(const TranslationConfiguration& configuration) const {
        auto found = pair(configuration.source(), configuration.target());
        if (!found) throw TranslationError("The on-device model does not translate this pair of languages.");
        return std::move(*found);
    }

    // Returns once the model's file is present: at once, or after a download on the
    // backend's thread, which this call starts or joins.
    void download(const std::string& id, const std::stop_token& stop) {
        std::shared_ptr<Pending> waited;
        {
            std::unique_lock lock(mutex);
            if (manager.state(id) == FileState::present) return;
            if (!pending || pending->done || pending->id != id) {
                pending = std::make_shared<Pending>();
                pending->id = id;
                worker.post([this, running = pending, id] {
                    std::exception_ptr error;
                    try {
                        // Joins a download the settings started, too.
                        manager.download(id, downloads.get_token());
                    } catch (...) {
                        error = std::current_exception();
                    }
                    {
                        std::lock_guard done(mutex);
                        running->done = true;
                        running->error = error;
                    }
                    ended.notify_all();
                });
            }
            waited = pending;
            if (!ended.wait(lock, stop, [&] { return waited->done; })) throw CancellationError();
        }
        if (!waited->error) return;
        try {
            std::rethrow_exception(waited->error);
        } catch (const CancellationError&) {
            throw TranslationError("The download of the language model was stopped.");
        } catch (const std::exception& error) {
            throw TranslationError(std::string("The language model could not be downloaded: ") + error.what());
        }
    }

    // Loads the model unless it is loaded; throws when its file is not there.
    void load(const std::string& id) const {
        const auto file = manager.modelFile(id);
        if (!file) throw TranslationError("The on-device language model is not downloaded.");
        try {
            engine->loadUnlessLoaded(*file);
        } catch (const LanguageModelError& error) {
            throw TranslationError(error.what());
        }
    }

    const std::shared_ptr<LlamaEngine> engine;
    LanguageModelManager& manager;
    const Device device;

    std::mutex mutex;
    std::condition_variable_any ended;
    std::shared_ptr<Pending> pending;
    std::stop_source downloads;  // stopped when the backend and its sessions are gone
    SerialWorker worker;         // last: stopped first
};

LlamaTranslationBackend::LlamaTranslationBackend(std::shared_ptr<LlamaEngine> engine, LanguageModelManager& manager,
                                                 std::optional<std::string> languagePackLocation, Device device)
    : shared_(std::make_shared<Shared>(std::move(engine), manager, std::move(device))),
      languagePackLocation_(std::move(languagePackLocation)) {}

LlamaTranslationBackend::~LlamaTranslationBackend() = default;

bool LlamaTranslationBackend::isAvailable() const { return shared_->eligibleSelection().has_value(); }

std::vector<std::string> LlamaTranslationBackend::supportedLanguages() const {
    const auto entry = shared_->eligibleSelection();
    return entry ? entry->languages : std::vector<std::string>{};
}

TranslationPairStatus LlamaTranslationBackend::status(const std::string& source, const std::string& target) const {
    const auto found = shared_->pair(source, target);
    if (!found) return TranslationPairStatus::unsupported;
    switch (shared_->manager.state(found->entry.id)) {
        case FileState::present: return TranslationPairStatus::installed;
        case FileState::downloading: return TranslationPairStatus::downloading;
        case FileState::absent:
        case FileState::malformed: break;
    }
    return TranslationPairStatus::supported;
}

std::shared_ptr<TranslationSession> LlamaTranslationBackend::makeSession(const TranslationConfiguration& configuration) {
    return std::make_shared<LlamaTranslationSession>(shared_, configuration);
}

LlamaTranslationSession::LlamaTranslationSession(std::shared_ptr<LlamaTranslationBackend::Shared> shared,
                                                 TranslationConfiguration configuration)
    : shared_(std::move(shared)), configuration_(std::move(configuration)) {}

void LlamaTranslationSession::prepare(std::stop_token stop) {
    throwIfStopRequested(stop);
    const auto pair = shared_->requirePair(configuration_);
    // Only a pair as the user chose it downloads. The service asks again for sessions of an
    // invalidated configuration (after a failed translation, for a new recording); those
    // must not bring back a model the user deleted meanwhile.
    if (configuration_.version() == 0) shared_->download(pair.entry.id, stop);
    throwIfStopRequested(stop);
    shared_->load(pair.entry.id);
}

std::string LlamaTranslationSession::translate(const std::string& text, std::stop_token stop) {
    throwIfStopRequested(stop);
    const auto pair = shared_->requirePair(configuration_);
    shared_->load(pair.entry.id);
    LlamaEngine::Bans bans;
    bans.lineBreaks = text.find_first_of("\r\n") == std::string::npos;
    bans.emptyAnswer = true;
    bans.markOpenings = true;
    bans.allowedOpening = TranslationPrompt::openingCharacter(text);
    try {
        LanguageModelGenerationOptions options;
        options.temperature = 0.0;
        options.maximumResponseTokens = 3 * shared_->engine->tokenCount(text) + 32;
        const std::string answer = shared_->engine->respond(TranslationPrompt::instructions(pair.source, pair.target),
                                                            text, options, bans, std::move(stop));
        return TranslationPrompt::clean(text, RepetitionFilter::filter(answer));
    } catch (const LanguageModelError& error) {
        throw TranslationError(error.what());
    }
}

}  // namespace velory
