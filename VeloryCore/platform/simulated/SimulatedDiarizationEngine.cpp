#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"

#include "VeloryCore/support/Cancellation.h"

#include <algorithm>

namespace velory {

std::shared_ptr<SimulatedDiarizationEngine> SimulatedDiarizationEngine::make() {
    return std::shared_ptr<SimulatedDiarizationEngine>(new SimulatedDiarizationEngine());
}

void SimulatedDiarizationEngine::setScript(std::vector<Outcome> script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void SimulatedDiarizationEngine::setCreateFailure(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    createFailure_ = std::move(error);
}

DiarizationEngineFactory SimulatedDiarizationEngine::factory() {
    std::weak_ptr<SimulatedDiarizationEngine> weak = weak_from_this();
    return [weak](const DiarizationConfiguration& configuration,
                  std::stop_token stop) -> std::shared_ptr<DiarizationEngine> {
        throwIfStopRequested(stop);
        auto self = weak.lock();
        if (!self) throw std::logic_error("the simulated diarization engine is gone");
        std::lock_guard lock(self->mutex_);
        self->creations_.push_back(configuration);
        if (self->createFailure_) std::rethrow_exception(self->createFailure_);
        self->modelsLoaded_ = true;
        return self;
    };
}

DiarizationResult SimulatedDiarizationEngine::diarize(std::span<const float> samples, std::stop_token stop) {
    throwIfStopRequested(stop);
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (!script_.empty()) outcome = script_[std::min(calls_.size(), script_.size() - 1)];
        calls_.push_back({std::vector<float>(samples.begin(), samples.end()), modelsLoaded_});
        modelsLoaded_ = true;
    }
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    return std::get<DiarizationResult>(outcome);
}

void SimulatedDiarizationEngine::unloadModels() {
    std::lock_guard lock(mutex_);
    ++unloadCount_;
    modelsLoaded_ = false;
}

std::vector<DiarizationConfiguration> SimulatedDiarizationEngine::creations() const {
    std::lock_guard lock(mutex_);
    return creations_;
}

std::vector<SimulatedDiarizationEngine::DiarizeCall> SimulatedDiarizationEngine::diarizeCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int SimulatedDiarizationEngine::unloadCount() const {
    std::lock_guard lock(mutex_);
    return unloadCount_;
}

bool SimulatedDiarizationEngine::modelsLoaded() const {
    std::lock_guard lock(mutex_);
    return modelsLoaded_;
}

}  // namespace velory
