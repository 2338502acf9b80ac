// LinuxTranslationBackend: the translation port on Linux desktops until an on-device engine
// is wired in. It reports translation as unavailable, so the session windows show no
// translation controls instead of offering something that cannot work: no languages, every
// pair unsupported, no language-pack place, and a session that fails. Stateless; any thread.
#pragma once

#include "VeloryCore/platform/TranslationBackend.h"

namespace velory {

class LinuxTranslationBackend final : public TranslationBackend {
public:
    bool isAvailable() const override { return false; }
    std::vector<std::string> supportedLanguages() const override { return {}; }
    TranslationPairStatus status(const std::string&, const std::string&) const override {
        return TranslationPairStatus::unsupported;
    }
    std::shared_ptr<TranslationSession> makeSession(const TranslationConfiguration& configuration) override;
    std::optional<std::string> languagePackLocation() const override { return std::nullopt; }
};

}  // namespace velory
