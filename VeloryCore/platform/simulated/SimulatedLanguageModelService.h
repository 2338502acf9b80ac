// SimulatedLanguageModelService: a language-model backend that tests drive. It reports the
// availability and locales it is given, answers each exchange through a responder the test
// sets (by default it echoes the prompt), records every exchange, and keeps the generation
// number of the prewarm it holds, so a test can see that a later prewarm replaced an
// earlier one.
//
// Every member may be called from any thread; the responder runs outside the lock, so
// exchanges overlap as they would on a real model.
#pragma once

#include "VeloryCore/platform/LanguageModelService.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velory {

class SimulatedLanguageModelService final : public LanguageModelService {
public:
    struct Exchange {
        std::string instructions;
        std::string prompt;
        LanguageModelGenerationOptions options;

        bool operator==(const Exchange&) const = default;
    };
    // Returns the model's answer or throws (LanguageModelError for a model failure).
    using Responder = std::function<std::string(const Exchange&)>;

    explicit SimulatedLanguageModelService(LanguageModelAvailability availability = LanguageModelAvailability::available);

    void setAvailability(LanguageModelAvailability availability);
    // Whether the desktop has an on-device model at all; true unless set.
    void setHasOnDeviceModel(bool has);
    void setSupportedLocales(std::vector<std::string> localeIdentifiers);
    void setResponder(Responder responder);

    // Every exchange so far, in the order they began.
    std::vector<Exchange> exchanges() const;
    // How many prewarms loaded the model, and the generation (1, 2, ...) of the one kept;
    // 0 when none was.
    int prewarmCount() const;
    int keptPrewarm() const;

    bool hasOnDeviceModel() const override;
    LanguageModelAvailability availability() const override;
    bool supportsLocale(std::string_view localeIdentifier) const override;
    void prewarm() override;
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const LanguageModelGenerationOptions& options, std::stop_token stop) override;

private:
    mutable std::mutex mutex_;
    LanguageModelAvailability availability_;
    bool hasOnDeviceModel_ = true;
    std::vector<std::string> supportedLocales_;
    Responder responder_;
    std::vector<Exchange> exchanges_;
    int prewarmCount_ = 0;
    int keptPrewarm_ = 0;
};

}  // namespace velory
