#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"

namespace velory {

namespace {

[[noreturn]] void throwUnavailable() {
    throw SpeechRecognitionServiceError("On-device speech recognition is not available on this system.");
}

}  // namespace

bool LinuxSpeechRecognitionService::reserveLocale(const std::string&) {
    throwUnavailable();
}

std::shared_ptr<SpeechAssetInstallation> LinuxSpeechRecognitionService::assetInstallationRequest(
    const std::string&) {
    throwUnavailable();
}

std::shared_ptr<SpeechAnalyzer> LinuxSpeechRecognitionService::makeAnalyzer(const std::string&) {
    throwUnavailable();
}

}  // namespace velory
