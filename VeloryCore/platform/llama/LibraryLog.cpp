#include "VeloryCore/platform/llama/LibraryLog.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Log.h"

#include <llama.h>
#include <whisper.h>

#include <array>
#include <mutex>
#include <string>

namespace velory {
namespace {

enum Source : std::size_t { whisperSource, llamaSource, sourceCount };
constexpr std::array<const char*, sourceCount> kCategories{"WhisperCpp", "LlamaCpp"};
std::array<Source, sourceCount> kSources{whisperSource, llamaSource};

// The libraries report every step at their info level (whisper.cpp writes four lines per VAD
// call, which on a meeting's two channels would be hundreds of thousands of lines an hour):
// that is debug detail here. Warnings and errors keep their level.
spdlog::level::level_enum levelFor(ggml_log_level level) {
    switch (level) {
        case GGML_LOG_LEVEL_ERROR: return spdlog::level::err;
        case GGML_LOG_LEVEL_WARN: return spdlog::level::warn;
        default: return spdlog::level::debug;
    }
}

// The libraries write a line in pieces (GGML_LOG_LEVEL_CONT continues the previous one), so
// each thread gathers text per source until a line break and logs whole lines.
void forward(ggml_log_level level, const char* text, void* user) {
    struct Pending {
        std::string text;
        spdlog::level::level_enum level = spdlog::level::info;
    };
    thread_local std::array<Pending, sourceCount> pendingBySource;
    if (text == nullptr || user == nullptr) return;
    const Source source = *static_cast<const Source*>(user);
    Pending& pending = pendingBySource[source];
    if (level != GGML_LOG_LEVEL_CONT && pending.text.empty()) pending.level = levelFor(level);
    pending.text += text;
    std::size_t end;
    while ((end = pending.text.find('\n')) != std::string::npos) {
        const std::string line = pending.text.substr(0, end);
        pending.text.erase(0, end + 1);
        if (line.empty()) continue;
        const auto logger = log::logger(kCategories[source]);
        // Redacting costs more than the line is worth when nobody keeps it.
        if (logger->should_log(pending.level)) logger->log(pending.level, "{}", SecretRedactor::redact(line));
    }
}

}  // namespace

void installLibraryLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(&forward, &kSources[llamaSource]);
        // Last, so ggml's own lines keep going where they went before llama was linked in.
        whisper_log_set(&forward, &kSources[whisperSource]);
    });
}

}  // namespace velory
