// LinuxSpeechRecognitionService: the speech recognition port on Linux desktops, which have
// no on-device live dictation recogniser yet. It reports the service unavailable and lists
// no locales, so the live engine is offered as unavailable instead of being faked; any
// request that would need the recogniser fails. Stateless; any thread.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"

namespace velory {

class LinuxSpeechRecognitionService final : public SpeechRecognitionService {
public:
    bool isAvailable() const override { return false; }

    std::vector<std::string> supportedLocales() override { return {}; }
    std::vector<std::string> installedLocales() override { return {}; }
    std::vector<std::string> reservedLocales() override { return {}; }
    bool reserveLocale(const std::string& localeIdentifier) override;
    void releaseLocale(const std::string&) override {}

    std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(
        const std::string& localeIdentifier) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& localeIdentifier) override;
};

}  // namespace velory
