#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"

#include "VeloryCore/support/Cancellation.h"

#include <algorithm>
#include <utility>

namespace velory {

SimulatedLanguageModelService::SimulatedLanguageModelService(LanguageModelAvailability availability)
    : availability_(availability) {}

void SimulatedLanguageModelService::setAvailability(LanguageModelAvailability availability) {
    std::lock_guard lock(mutex_);
    availability_ = availability;
}

void SimulatedLanguageModelService::setSupportedLocales(std::vector<std::string> localeIdentifiers) {
    std::lock_guard lock(mutex_);
    supportedLocales_ = std::move(localeIdentifiers);
}

void SimulatedLanguageModelService::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<SimulatedLanguageModelService::Exchange> SimulatedLanguageModelService::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

int SimulatedLanguageModelService::prewarmCount() const {
    std::lock_guard lock(mutex_);
    return prewarmCount_;
}

int SimulatedLanguageModelService::keptPrewarm() const {
    std::lock_guard lock(mutex_);
    return keptPrewarm_;
}

void SimulatedLanguageModelService::setHasOnDeviceModel(bool has) {
    std::lock_guard lock(mutex_);
    hasOnDeviceModel_ = has;
}

bool SimulatedLanguageModelService::hasOnDeviceModel() const {
    std::lock_guard lock(mutex_);
    return hasOnDeviceModel_;
}

LanguageModelAvailability SimulatedLanguageModelService::availability() const {
    std::lock_guard lock(mutex_);
    return availability_;
}

bool SimulatedLanguageModelService::supportsLocale(std::string_view localeIdentifier) const {
    std::lock_guard lock(mutex_);
    return std::find(supportedLocales_.begin(), supportedLocales_.end(), localeIdentifier) != supportedLocales_.end();
}

void SimulatedLanguageModelService::prewarm() {
    std::lock_guard lock(mutex_);
    if (availability_ != LanguageModelAvailability::available) return;
    keptPrewarm_ = ++prewarmCount_;
}

std::string SimulatedLanguageModelService::respond(std::string_view instructions, std::string_view prompt,
                                                   const LanguageModelGenerationOptions& options,
                                                   std::stop_token stop) {
    throwIfStopRequested(stop);
    Exchange exchange{std::string(instructions), std::string(prompt), options};
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        if (availability_ != LanguageModelAvailability::available)
            throw LanguageModelError("The simulated language model is not available.");
        exchanges_.push_back(exchange);
        responder = responder_;
    }
    if (!responder) return exchange.prompt;
    return responder(exchange);
}

}  // namespace velory
