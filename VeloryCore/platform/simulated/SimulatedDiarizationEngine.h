// SimulatedDiarizationEngine: a diarization backend that tests drive. It answers each
// diarize() with the result scripted for it (in call order, the last one repeating), or
// with a scripted failure, and can refuse to be made. Every creation, diarize() and
// unloadModels() is recorded: configurations, the samples given, and whether the models
// were loaded at the time, so a test sees that a diarize after an unload loads again.
//
// factory() hands out this very object, so the test keeps it to script and inspect.
// Every member may be called from any thread.
#pragma once

#include "VeloryCore/platform/DiarizationEngine.h"

#include <exception>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace velory {

class SimulatedDiarizationEngine final : public DiarizationEngine,
                                         public std::enable_shared_from_this<SimulatedDiarizationEngine> {
public:
    using Outcome = std::variant<DiarizationResult, std::exception_ptr>;

    static std::shared_ptr<SimulatedDiarizationEngine> make();

    // The answers of later diarize() calls; empty: no speaker found.
    void setScript(std::vector<Outcome> script);
    // When set, every creation throws it.
    void setCreateFailure(std::exception_ptr error);

    DiarizationEngineFactory factory();

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override;
    void unloadModels() override;

    struct DiarizeCall {
        std::vector<float> samples;
        bool modelsWereLoaded = false;
    };
    std::vector<DiarizationConfiguration> creations() const;
    std::vector<DiarizeCall> diarizeCalls() const;
    int unloadCount() const;
    bool modelsLoaded() const;

private:
    SimulatedDiarizationEngine() = default;

    mutable std::mutex mutex_;
    std::vector<Outcome> script_;
    std::exception_ptr createFailure_;
    std::vector<DiarizationConfiguration> creations_;
    std::vector<DiarizeCall> calls_;
    int unloadCount_ = 0;
    bool modelsLoaded_ = false;
};

}  // namespace velory
