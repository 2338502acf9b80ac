#include "VeloryCore/platform/whisper/WhisperDecoding.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/llama/LibraryLog.h"
#include "VeloryCore/platform/whisper/WhisperModelFile.h"
#include "VeloryCore/support/IcuText.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/LocalWhisperError.h"

namespace velory::whisper {
namespace {

bool abortRequested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested(); }

}  // namespace

ContextPtr loadContext(const std::filesystem::path& file) {
    installLibraryLogging();
    // A damaged file never reaches whisper.cpp in this process: it keeps the weights of a
    // load that fails part-way and aborts the process on some damaged headers.
    if (const auto problem = ModelFile::verify(file))
        throw WhisperEngineError("The Whisper model at " + SecretRedactor::redact(file.string()) +
                                 " could not be loaded: " + *problem + ".");
    whisper_context_params params = whisper_context_default_params();
    ContextPtr context(whisper_init_from_file_with_params_no_state(file.c_str(), params));
    if (!context)
        throw WhisperEngineError("The Whisper model at " + SecretRedactor::redact(file.string()) +
                                 " could not be loaded.");
    log::logger("WhisperCpp")->info("Loaded model {}", SecretRedactor::redact(file.string()));
    return context;
}

whisper_full_params fullParams(const LocalWhisperProvider::DecodingOptions& o, int threads,
                               const std::stop_token* stop) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = threads;
    p.translate = o.translate;
    // "auto" makes whisper.cpp detect the language and then transcribe; its detect_language
    // flag would stop after the detection.
    p.language = o.detectLanguage ? "auto" : o.language.c_str();
    p.detect_language = false;
    p.temperature = o.temperature;
    p.temperature_inc = o.temperatureIncrement;
    p.greedy.best_of = o.bestOfAboveZero;
    p.entropy_thold = o.entropyThreshold;
    p.logprob_thold = o.logProbabilityThreshold;
    p.no_speech_thold = o.noSpeechThreshold;
    p.suppress_blank = o.suppressBlank;
    p.suppress_nst = false;
    p.no_timestamps = o.withoutTimestamps;
    p.token_timestamps = o.wordTimestamps;
    p.max_initial_ts = o.maxInitialTimestampSeconds;
    p.no_context = true;
    p.initial_prompt = nullptr;
    p.prompt_tokens = nullptr;
    p.prompt_n_tokens = 0;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.print_special = false;
    p.abort_callback = &abortRequested;
    p.abort_callback_user_data = const_cast<std::stop_token*>(stop);
    return p;
}

std::string recognisedText(whisper_state* state) {
    std::string text;
    const int segments = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < segments; ++i) {
        if (const char* segment = whisper_full_get_segment_text_from_state(state, i)) text += segment;
    }
    return icutext::toUtf8(icutext::trimmed(icutext::fromUtf8(text)));
}

}  // namespace velory::whisper
