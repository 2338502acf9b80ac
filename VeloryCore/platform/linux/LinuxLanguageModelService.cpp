#include "VeloryCore/platform/linux/LinuxLanguageModelService.h"

namespace velory {

std::string LinuxLanguageModelService::respond(std::string_view, std::string_view,
                                               const LanguageModelGenerationOptions&, std::stop_token) {
    throw LanguageModelError("The on-device language model is not available on this system.");
}

}  // namespace velory
