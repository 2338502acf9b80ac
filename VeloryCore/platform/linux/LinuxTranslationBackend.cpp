#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"

namespace velory {
namespace {

class UnavailableTranslationSession final : public TranslationSession {
public:
    void prepare(std::stop_token) override { fail(); }
    std::string translate(const std::string&, std::stop_token) override { fail(); }

private:
    [[noreturn]] static void fail() { throw TranslationError("Translation is not available on this computer."); }
};

}  // namespace

std::shared_ptr<TranslationSession> LinuxTranslationBackend::makeSession(const TranslationConfiguration&) {
    return std::make_shared<UnavailableTranslationSession>();
}

}  // namespace velory
