// LlamaEngine: runs a GGUF instruct model with llama's library on this machine, one
// exchange (instructions plus a prompt, answered by the model) at a time per context. It
// backs the on-device language-model service and the translation backend.
//
// The loaded model sits in a slot like LocalWhisperProvider's: an exchange holds its own
// reference while it runs, so a later load or unload never disturbs it. Each model keeps a
// small pool of contexts, made on demand up to `maximumContexts`; an exchange borrows one
// (waiting, stoppably, while all are busy) and returns it with the tokens it evaluated still
// in its cache, so the next exchange with the same beginning evaluates only what is new.
//
// Safe forms: instructions and prompt are tokenized as plain text, so text that spells a
// control token ("<|im_end|>") stays text; only the chat template's own pieces may hold
// control tokens. Answers are rendered without control-token text and end at the first
// control token. Prompts and answers are never logged.
//
// Every member may be called from any thread; respond() by many threads at once. load()
// blocks for as long as the weights take to read; call it from a worker.
#pragma once

#include "VeloryCore/platform/LanguageModelService.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velory {

class LlamaEngine {
public:
    struct Options {
        int maximumContexts = 2;
        // The longest exchange: 8192 tokens hold a 300-second dictation, its instructions and
        // the answer. Each context is only as large as the exchanges it has served need.
        int contextTokens = 8192;
        int threads = defaultThreadCount();
        std::uint32_t seed = 0x5eed;  // the draw of sampled (temperature above 0) answers
    };

    // Tokens an exchange's answer may not use, so an answer keeps the shape its caller needs
    // without a grammar (which would test every entry of the vocabulary at every step). The
    // classes are found once per model, from its vocabulary; an exchange only names them.
    struct Bans {
        bool lineBreaks = false;     // any token holding a line break
        bool emptyAnswer = false;    // at the first step, the end of generation and every control token
        bool markOpenings = false;   // at the first step, tokens opening (after spaces) with a quotation
                                     // mark or an opening bracket...
        std::string allowedOpening;  // ...other than this one (a character, UTF-8)
    };

    explicit LlamaEngine(Options options);
    LlamaEngine() : LlamaEngine(Options{}) {}
    ~LlamaEngine();
    LlamaEngine(const LlamaEngine&) = delete;
    LlamaEngine& operator=(const LlamaEngine&) = delete;

    // Checks and loads the model file and makes it the one exchanges use, replacing any
    // earlier one. Throws LanguageModelError for a file that fails GgufModelFile's check,
    // that llama refuses, or whose chat template llama cannot apply; the previous model
    // stays loaded then.
    void load(const std::filesystem::path& file);
    // load() unless `file` is the loaded model; one such load at a time, so the users of one
    // engine that ask together load the file once. True when it loaded.
    bool loadUnlessLoaded(const std::filesystem::path& file);
    // Empties the slot; exchanges in flight finish on the model they took.
    void unload();
    bool isLoaded() const;
    // The file of the loaded model; none when nothing is loaded.
    std::optional<std::filesystem::path> loadedFile() const;

    // One exchange on a fresh conversation. The answer ends at the end of generation, at any
    // other control token, at the budget (options.maximumResponseTokens, else the lower of
    // the context's room and 2 × prompt tokens + 256), or on `stop`. Greedy at temperature 0,
    // else top-k 40, top-p 0.95, the temperature and a seeded draw; absent temperature
    // means 0.8. Throws LanguageModelError when no model is loaded, the prompt does not fit
    // the context, or llama fails; CancellationError when `stop` is requested, also while
    // waiting for a context (the context is cleared before its next use).
    //
    // The exchange borrows the free context whose cached tokens share the longest beginning
    // with its own, so callers with long fixed instructions keep them evaluated while other
    // callers use the engine in between.
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const LanguageModelGenerationOptions& options, std::stop_token stop);
    // The same, with `bans` applied while sampling.
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const LanguageModelGenerationOptions& options, const Bans& bans, std::stop_token stop);

    // How many tokens `text` is, as a prompt, to the loaded model. Throws LanguageModelError
    // when no model is loaded.
    int tokenCount(std::string_view text) const;

    // Tokens evaluated for prompts since construction: what prefix reuse saves shows here.
    std::int64_t promptTokensEvaluated() const { return promptTokensEvaluated_.load(); }
    // Model files handed to llama that it accepted, since construction.
    std::int64_t loadsCompleted() const { return loadsCompleted_.load(); }

    // Half the hardware threads (about the physical cores), 1 to 8: Whisper runs beside it.
    static int defaultThreadCount();

private:
    struct Model;
    struct Context;
    struct Vocabulary;

    const Options options_;
    std::mutex loadMutex_;  // held across loadUnlessLoaded()
    mutable std::mutex mutex_;
    std::shared_ptr<Model> model_;
    std::atomic<std::int64_t> promptTokensEvaluated_{0};
    std::atomic<std::int64_t> loadsCompleted_{0};
};

}  // namespace velory
