#include "VeloryCore/platform/whisper/WhisperLog.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Log.h"

#include <whisper.h>

#include <mutex>
#include <string>

namespace velory::whisper {
namespace {

// whisper.cpp reports every step at its info level (four lines per VAD call, which on a
// meeting's two channels would be hundreds of thousands of lines an hour): that is debug
// detail here. Its warnings and errors keep their level.
spdlog::level::level_enum levelFor(ggml_log_level level) {
    switch (level) {
        case GGML_LOG_LEVEL_ERROR: return spdlog::level::err;
        case GGML_LOG_LEVEL_WARN: return spdlog::level::warn;
        default: return spdlog::level::debug;
    }
}

// whisper.cpp writes a line in pieces (GGML_LOG_LEVEL_CONT continues the previous one), so
// each thread gathers text until a line break and logs whole lines.
void forward(ggml_log_level level, const char* text, void*) {
    thread_local std::string pending;
    thread_local spdlog::level::level_enum pendingLevel = spdlog::level::info;
    if (text == nullptr) return;
    if (level != GGML_LOG_LEVEL_CONT && pending.empty()) pendingLevel = levelFor(level);
    pending += text;
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.empty()) continue;
        const auto logger = log::logger("WhisperCpp");
        // Redacting costs more than the line is worth when nobody keeps it.
        if (logger->should_log(pendingLevel)) logger->log(pendingLevel, "{}", SecretRedactor::redact(line));
    }
}

}  // namespace

void installLogging() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(&forward, nullptr); });
}

}  // namespace velory::whisper
