// LinuxLanguageModelService: the language-model port on Linux desktops, which ship no
// system language model. It reports the device as not eligible, so on-device correction is
// explained as unavailable instead of being faked; an exchange fails. Stateless; any thread.
#pragma once

#include "VeloryCore/platform/LanguageModelService.h"

namespace velory {

class LinuxLanguageModelService final : public LanguageModelService {
public:
    bool hasOnDeviceModel() const override { return false; }
    LanguageModelAvailability availability() const override { return LanguageModelAvailability::deviceNotEligible; }
    bool supportsLocale(std::string_view) const override { return false; }
    void prewarm() override {}
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const LanguageModelGenerationOptions& options, std::stop_token stop) override;
};

}  // namespace velory
