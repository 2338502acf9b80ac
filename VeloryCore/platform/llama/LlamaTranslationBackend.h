// LlamaTranslationBackend: the translation port's backend on Linux, translating with the
// on-device language model that correction uses. One model file serves both: the same
// LlamaEngine runs it and the same LanguageModelManager keeps it, so the "language pack" of
// every pair is the selected model, downloaded and deleted with it.
//
// - isAvailable(): this machine can run the selected model (the language-model service's
//   eligibility test). When it cannot, no languages are offered and every pair is
//   unsupported.
// - supportedLanguages(): the selected model's languages. A language is its subtag, with
//   the script for Chinese, compared the way the translation target filter compares them
//   ("pt-BR" is Portuguese, "zh-TW" Traditional Chinese).
// - status(): unsupported for a language outside the list or a pair of one language;
//   installed while the model's file is present and passed its check; downloading while
//   its download runs; supported otherwise. From the manager's cached state: never a load.
// - languagePackLocation(): the address the application routes to its own settings
//   window, given at construction.
//
// Sessions (LlamaTranslationSession) share the engine's contexts. A download asked for by
// prepare() runs on the backend's own thread, so the stop of one waiter ends only its wait.
// Only the first session of a chosen pair downloads; translate() and the sessions the
// service asks for again after a failure never do, so a deleted model stays deleted.
//
// Every member may be called from any thread. The manager must outlive the backend and
// every session it made; the engine is shared.
#pragma once

#include "VeloryCore/correction/LanguageModelManager.h"
#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velory {

class LlamaTranslationBackend final : public TranslationBackend {
public:
    using Device = LlamaLanguageModelService::Device;

    LlamaTranslationBackend(std::shared_ptr<LlamaEngine> engine, LanguageModelManager& manager,
                            std::optional<std::string> languagePackLocation,
                            Device device = LlamaLanguageModelService::thisDevice());
    ~LlamaTranslationBackend() override;
    LlamaTranslationBackend(const LlamaTranslationBackend&) = delete;
    LlamaTranslationBackend& operator=(const LlamaTranslationBackend&) = delete;

    bool isAvailable() const override;
    std::vector<std::string> supportedLanguages() const override;
    TranslationPairStatus status(const std::string& source, const std::string& target) const override;
    std::shared_ptr<TranslationSession> makeSession(const TranslationConfiguration& configuration) override;
    std::optional<std::string> languagePackLocation() const override { return languagePackLocation_; }

    // What the backend and its sessions share; the sessions keep it alive.
    struct Shared;

private:
    const std::shared_ptr<Shared> shared_;
    const std::optional<std::string> languagePackLocation_;
};

// A session of one configuration. prepare() and translate() block; both may run from any
// thread and throw TranslationError when the model is missing, refused or failed, and
// CancellationError once their stop is requested.
class LlamaTranslationSession final : public TranslationSession {
public:
    LlamaTranslationSession(std::shared_ptr<LlamaTranslationBackend::Shared> shared,
                            TranslationConfiguration configuration);

    // Throws for a pair the model does not translate. When the model is absent, downloads
    // it (joining a download that runs) for a configuration as chosen (version 0) and
    // throws for an invalidated one; then loads it.
    void prepare(std::stop_token stop) override;
    // Loads the model when it is present but not loaded, and throws when it is absent: a
    // translation never downloads. One exchange at temperature 0 within 3 × the segment's
    // tokens + 32, with line breaks banned for a one-line segment and, at the first step,
    // the end and any quotation mark or bracket the segment does not open with. An answer
    // cut at the budget is kept, its loop collapsed.
    std::string translate(const std::string& text, std::stop_token stop) override;

private:
    const std::shared_ptr<LlamaTranslationBackend::Shared> shared_;
    const TranslationConfiguration configuration_;
};

}  // namespace velory
