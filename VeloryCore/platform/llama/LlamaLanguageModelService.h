// LlamaLanguageModelService: the language-model port's backend on Linux, running the
// selected model of the LanguageModelManager in a LlamaEngine.
//
// availability() answers from cached state, so the GUI thread may ask: deviceNotEligible
// when the processor lacks what the ggml build assumes or memory is below the model's
// minimum; modelNotReady while the file is absent, downloading or failed its check;
// unavailable when llama refused the file; else available. prewarm() returns at once and
// loads on the service's own thread; a file that is loaded is not loaded again, a new
// selection swaps the model, and deleting the model's file unloads it (exchanges in flight
// finish on the model they took). respond() loads the selection first when needed.
//
// The application builds one beside the engine and the manager and shares it; both must
// outlive it. Every member may be called from any thread.
#pragma once

#include "VeloryCore/correction/LanguageModelManager.h"
#include "VeloryCore/platform/LanguageModelService.h"
#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "VeloryCore/support/SerialWorker.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace velory {

class LlamaLanguageModelService final : public LanguageModelService {
public:
    // What eligibility depends on, passed in so tests can vary it.
    struct Device {
        bool isX86 = false;
        std::set<std::string, std::less<>> cpuFlags;  // as /proc/cpuinfo names them
        std::uint64_t memoryBytes = 0;
    };
    // This machine: /proc/cpuinfo's flags and the physical memory.
    static Device thisDevice();
    // On x86-64 the ggml build assumes AVX, AVX2, FMA, F16C, BMI2 and SSE 4.2.
    static bool isEligible(const Device& device, std::uint64_t minimumMemoryBytes);
    // Whether `languages` (as in LanguageModelManager::Entry) covers the locale's language;
    // Chinese by script ("zh-Hant", "zh-TW" → traditional; "zh", "zh-CN" → simplified).
    static bool covers(const std::vector<std::string>& languages, std::string_view localeIdentifier);

    LlamaLanguageModelService(std::shared_ptr<LlamaEngine> engine, LanguageModelManager& manager,
                              Device device = thisDevice());
    ~LlamaLanguageModelService() override;
    LlamaLanguageModelService(const LlamaLanguageModelService&) = delete;
    LlamaLanguageModelService& operator=(const LlamaLanguageModelService&) = delete;

    bool hasOnDeviceModel() const override { return true; }
    LanguageModelAvailability availability() const override;
    bool supportsLocale(std::string_view localeIdentifier) const override;
    void prewarm() override;
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const LanguageModelGenerationOptions& options, std::stop_token stop) override;

    // Blocks until every prewarm posted so far has run. For tests and orderly shutdown.
    void waitForPrewarm();
    // How many times a model file was handed to llama.
    int loadCount() const;

private:
    // Loads the selection unless it is loaded. Throws LanguageModelError when it cannot.
    void ensureLoaded();

    const std::shared_ptr<LlamaEngine> engine_;
    LanguageModelManager& manager_;
    const Device device_;

    std::mutex loadMutex_;  // one load at a time; held across the load
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> refused_;  // ids llama refused since their last download
    int loadCount_ = 0;

    std::uint64_t selectionConnection_ = 0, deletionConnection_ = 0, modelsConnection_ = 0;
    SerialWorker worker_;  // last: stopped first, while the rest is still there
};

}  // namespace velory
