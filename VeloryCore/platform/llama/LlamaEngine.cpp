#include "VeloryCore/platform/llama/LlamaEngine.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/llama/GgufModelFile.h"
#include "VeloryCore/platform/llama/LlamaHandles.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

namespace velory {
namespace {

// Stand-ins for the instructions and the prompt while the template is applied: the text
// between them is the template's own, which may hold control tokens. Control characters,
// which no template writes.
constexpr std::string_view kSystemMarker = "\x1e\x1f" "0" "\x1f\x1e";
constexpr std::string_view kUserMarker = "\x1e\x1f" "1" "\x1f\x1e";
constexpr float kDefaultTemperature = 0.8f;
constexpr int kSmallestContext = 2048;

LanguageModelError modelError(const std::string& what) { return LanguageModelError(what); }

// One line of /proc/self/maps.
struct Mapping {
    std::uintptr_t start = 0, end = 0;
    bool writable = false, shared = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool named = false;  // a file, or a kernel name such as [heap] or [stack]
};

std::vector<Mapping> processMappings() {
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0, inode = 0;
        unsigned long long offset = 0;
        unsigned int major = 0, minor = 0;
        char permissions[5] = {};
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %llx %x:%x %lu%n", &start, &end, permissions, &offset, &major,
                        &minor, &inode, &consumed) != 7)
            continue;
        Mapping mapping;
        mapping.start = start;
        mapping.end = end;
        mapping.writable = permissions[1] == 'w';
        mapping.shared = permissions[3] == 's';
        mapping.device = makedev(major, minor);
        mapping.inode = inode;
        mapping.named = line.find_first_not_of(' ', static_cast<std::size_t>(consumed)) != std::string::npos;
        mappings.push_back(mapping);
    }
    return mappings;
}

// The loader maps the whole file and faults all of it in, and the CPU backend copies the
// matrices it repacks out of that mapping: kept, the file's pages would stay in this process
// beside the copy for as long as the model is loaded (all day while the on-device engine is
// chosen). They are given back once the load is done; the weights that are used from the
// mapping come back from the page cache on their first use, so the weights are held once.
// Only read-only mappings of the file are touched: there is nothing in them to lose.
void releaseMappedPages(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return;
    for (const Mapping& mapping : processMappings())
        if (mapping.inode == status.st_ino && mapping.device == status.st_dev && !mapping.writable)
            ::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED);
}

// The CPU backend writes the repacked weights, most of the model, into memory the loader has
// just allocated. In 4 KiB pages a 1.5B model's are about 250,000 page faults, which took most
// of the load here, and as many translation entries for every pass over the weights; in
// transparent huge pages (2 MiB) they are a few hundred. The system gives them only to memory
// that asks, and the allocation is llama's: the loader reports its progress for the first time
// after it allocated its buffers and before it wrote into them, so that is when the anonymous
// mappings the load has made are advised, and faulted in. Advice, not a demand: without huge
// pages to give the kernel uses small ones, as before.
class LoadBuffers {
public:
    explicit LoadBuffers(int threads) : threads_(std::max(1, threads)), before_(processMappings()) {}

    static bool onProgress(float, void* data) {
        auto& self = *static_cast<LoadBuffers*>(data);
        if (!std::exchange(self.advised_, true)) self.populate(self.advise());
        return true;
    }

private:
    // A range this long holds a whole huge page wherever it lies.
    static constexpr std::uintptr_t kSmallest = std::uintptr_t{4} << 20;

    struct Range {
        std::uintptr_t start, end;
    };

    // Neighbouring anonymous mappings merge, so a buffer may have grown an older mapping: what
    // is advised is the memory that was not mapped before, not whole mappings.
    std::vector<Range> advise() const {
        std::vector<Range> advised;
        const auto adviseRange = [&](std::uintptr_t start, std::uintptr_t end) {
            if (end - start < kSmallest) return;
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
            advised.push_back({start, end});
        };
        for (const Mapping& mapping : processMappings()) {
            if (mapping.named || mapping.shared || !mapping.writable) continue;
            std::uintptr_t from = mapping.start;
            for (const Mapping& old : before_) {  // both in address order
                if (old.end <= from || old.start >= mapping.end) continue;
                if (old.start > from) adviseRange(from, old.start);
                from = std::max(from, old.end);
            }
            if (from < mapping.end) adviseRange(from, mapping.end);
        }
        return advised;
    }

    // The system clears every page before its first use, and the repacking, one thread, would
    // wait for each: the pages are faulted in here first, by as many threads as the engine
    // computes with, a piece at a time. The repacking writes all of them, so nothing is made
    // resident that would not be. Ranges under a piece are left to fault on their own: a
    // thread started elsewhere meanwhile has a stack of 8 MiB that it mostly never touches.
    void populate(const std::vector<Range>& ranges) const {
        constexpr std::uintptr_t kPiece = std::uintptr_t{32} << 20;
        std::vector<Range> pieces;
        for (const Range& range : ranges) {
            if (range.end - range.start < kPiece) continue;
            for (std::uintptr_t at = range.start; at < range.end; at += kPiece)
                pieces.push_back({at, std::min(range.end, at + kPiece)});
        }
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> workers;
        for (int i = 0; i < std::min<int>(threads_, static_cast<int>(pieces.size())); ++i)
            workers.emplace_back([&] {
                for (std::size_t n = next++; n < pieces.size(); n = next++)
                    ::madvise(reinterpret_cast<void*>(pieces[n].start), pieces[n].end - pieces[n].start,
                              MADV_POPULATE_WRITE);
            });
    }

    int threads_;
    std::vector<Mapping> before_;
    bool advised_ = false;
};

// The conversation as the template writes it, with the markers in place of the texts.
std::string applyTemplate(const char* chatTemplate, bool withInstructions) {
    std::vector<llama_chat_message> messages;
    const std::string system(kSystemMarker), user(kUserMarker);
    if (withInstructions) messages.push_back({"system", system.c_str()});
    messages.push_back({"user", user.c_str()});
    std::string formatted(256, '\0');
    int32_t length = llama_chat_apply_template(chatTemplate, messages.data(), messages.size(), true, formatted.data(),
                                               static_cast<int32_t>(formatted.size()));
    if (length > static_cast<int32_t>(formatted.size())) {
        formatted.resize(static_cast<std::size_t>(length));
        length = llama_chat_apply_template(chatTemplate, messages.data(), messages.size(), true, formatted.data(),
                                           length);
    }
    if (length < 0) throw modelError("The model's chat template is not one this build can apply.");
    formatted.resize(static_cast<std::size_t>(length));
    const auto count = [&](std::string_view marker) {
        std::size_t n = 0;
        for (auto at = formatted.find(marker); at != std::string::npos; at = formatted.find(marker, at + 1)) ++n;
        return n;
    };
    if (count(kUserMarker) != 1 || count(kSystemMarker) != (withInstructions ? 1u : 0u))
        throw modelError("The model's chat template does not place the conversation as expected.");
    return formatted;
}

std::vector<llama_token> tokenize(const llama_vocab* vocab, std::string_view text, bool addSpecial,
                                  bool parseSpecial) {
    std::vector<llama_token> tokens(text.size() + 8);
    int32_t n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                               static_cast<int32_t>(tokens.size()), addSpecial, parseSpecial);
    if (n < 0 && n != INT32_MIN) {
        tokens.resize(static_cast<std::size_t>(-n));
        n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                           static_cast<int32_t>(tokens.size()), addSpecial, parseSpecial);
    }
    if (n < 0) throw modelError("The text could not be tokenized.");
    tokens.resize(static_cast<std::size_t>(n));
    return tokens;
}

// The text of a token as the answer shows it: control tokens render as nothing.
void appendPiece(const llama_vocab* vocab, llama_token token, std::string& out) {
    std::array<char, 256> buffer{};
    int32_t n = llama_token_to_piece(vocab, token, buffer.data(), static_cast<int32_t>(buffer.size()), 0, false);
    if (n >= 0) {
        out.append(buffer.data(), static_cast<std::size_t>(n));
        return;
    }
    std::string large(static_cast<std::size_t>(-n), '\0');
    n = llama_token_to_piece(vocab, token, large.data(), static_cast<int32_t>(large.size()), 0, false);
    if (n > 0) out.append(large.data(), static_cast<std::size_t>(n));
}

// An answer cut at its budget may end inside a UTF-8 sequence; that partial character goes.
void dropIncompleteCharacter(std::string& text) {
    std::size_t i = text.size();
    int continuation = 0;
    while (i > 0 && continuation < 4 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) return;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const int expected = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (expected > continuation) text.resize(i - 1);
}

bool abortRequested(void* data);

// What the opening-mark ban covers: quotation marks and opening brackets, in the forms
// models write them. An answer that opens with one the text did not is wrapping or
// labelling the text, not rendering it.
constexpr std::string_view kOpeningMarks[] = {
    "\"", "'", "`", "\u201C", "\u201D", "\u2018", "\u2019", "\u201E", "\u201A",
    "\u00AB", "\u00BB", "\u2039", "\u203A", "\u300C", "\u300E", "\uFF02", "\uFF07", "(",
    "[", "{", "\uFF08", "\uFF3B", "\uFF5B", "\u3010", "\u3008", "\u300A", "\u3014"};

}  // namespace

// The token classes that bans name, found once per model from its vocabulary.
struct LlamaEngine::Vocabulary {
    std::vector<llama_token> lineBreaks;
    std::vector<llama_token> ends;  // end of generation and the other control tokens
    std::vector<std::pair<std::string_view, llama_token>> openings;  // (mark, token)

    explicit Vocabulary(const llama_vocab* vocab) {
        const int32_t count = llama_vocab_n_tokens(vocab);
        std::string piece;
        for (llama_token token = 0; token < count; ++token) {
            if (llama_vocab_is_eog(vocab, token) || llama_vocab_is_control(vocab, token)) {
                ends.push_back(token);
                continue;
            }
            piece.clear();
            appendPiece(vocab, token, piece);
            if (piece.find_first_of("\r\n") != std::string::npos) lineBreaks.push_back(token);
            const std::string_view opening = std::string_view(piece).substr(
                std::min(piece.size(), piece.find_first_not_of(" \t")));
            for (const std::string_view mark : kOpeningMarks)
                if (opening.starts_with(mark)) {
                    openings.emplace_back(mark, token);
                    break;
                }
        }
    }
};

// One llama context and what its cache holds. `stop` is the running exchange's token, read
// by llama's abort callback on its compute threads.
struct LlamaEngine::Context {
    llama::ContextPtr context;
    std::vector<llama_token> cached;
    std::atomic<const std::stop_token*> stop{nullptr};
};

namespace {
bool abortRequested(void* data) {
    const auto* stop = static_cast<std::atomic<const std::stop_token*>*>(data)->load();
    return stop != nullptr && stop->stop_requested();
}
}  // namespace

// A loaded model and its pool of contexts. Contexts are declared after the model, so they
// are freed before it.
struct LlamaEngine::Model {
    std::filesystem::path file;
    llama::ModelPtr model;
    std::string chatTemplate;
    std::mutex poolMutex;
    std::condition_variable_any poolChanged;
    std::vector<std::unique_ptr<Context>> idle;
    int created = 0;
    std::once_flag vocabularyScanned;
    std::unique_ptr<const Vocabulary> vocabulary;

    const Vocabulary& tokenClasses() {
        std::call_once(vocabularyScanned,
                       [&] { vocabulary = std::make_unique<Vocabulary>(llama_model_get_vocab(model.get())); });
        return *vocabulary;
    }

    // Borrows the idle context whose cache shares the longest beginning with `tokens`; makes
    // one instead while fewer than `maximum` exist and that would give up most of its cache.
    // The context holds at least `positions` (the prompt and the answer's budget).
    std::unique_ptr<Context> borrow(const Options& options, const std::vector<llama_token>& tokens, int positions,
                                    const std::stop_token& stop) {
        std::unique_lock lock(poolMutex);
        if (!poolChanged.wait(lock, stop, [&] { return !idle.empty() || created < options.maximumContexts; }))
            throw CancellationError();
        const auto shared = [&](const Context& context) {
            const auto limit = std::min(context.cached.size(), tokens.size());
            return static_cast<std::size_t>(
                std::mismatch(context.cached.begin(), context.cached.begin() + static_cast<std::ptrdiff_t>(limit),
                              tokens.begin())
                    .first -
                context.cached.begin());
        };
        auto best = idle.end();
        std::size_t bestShared = 0;
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            const std::size_t n = shared(**it);
            if (best == idle.end() || n > bestShared) {
                best = it;
                bestShared = n;
            }
        }
        // While the pool may grow, a context that would lose most of its cache is left for
        // the caller whose beginning it holds, and a fresh one is made.
        if (best != idle.end() && (2 * bestShared >= (*best)->cached.size() || created >= options.maximumContexts)) {
            auto slot = std::move(*best);
            idle.erase(best);
            lock.unlock();
            if (!slot->context || static_cast<int>(llama_n_ctx(slot->context.get())) < positions) {
                // Too small for this exchange: made again at the size it needs, its cache lost.
                // On failure the slot goes back empty, for the next exchange to make.
                slot->context.reset();
                slot->cached.clear();
                try {
                    slot->context = make(options, positions, slot->stop);
                } catch (...) {
                    giveBack(std::move(slot));
                    throw;
                }
            }
            return slot;
        }
        ++created;
        lock.unlock();
        try {
            auto slot = std::make_unique<Context>();
            slot->context = make(options, positions, slot->stop);
            return slot;
        } catch (...) {
            lock.lock();
            --created;
            poolChanged.notify_one();
            throw;
        }
    }

    void giveBack(std::unique_ptr<Context> context) {
        {
            std::lock_guard lock(poolMutex);
            idle.push_back(std::move(context));
        }
        poolChanged.notify_one();
    }

    // The key-value cache is as large as the context and is cleared when made, so all of it is
    // resident: the context is sized to the exchange, in powers of two from 2048 tokens up to
    // options.contextTokens, rather than always to the longest dictation's.
    llama::ContextPtr make(const Options& options, int positions, std::atomic<const std::stop_token*>& stop) const {
        int size = std::min(kSmallestContext, options.contextTokens);
        while (size < positions && size < options.contextTokens) size = std::min(2 * size, options.contextTokens);
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(size);
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_seq_max = 1;
        params.n_threads = options.threads;
        params.n_threads_batch = options.threads;
        params.no_perf = true;
        params.abort_callback = &abortRequested;
        params.abort_callback_data = &stop;
        llama::ContextPtr context(llama_init_from_model(model.get(), params));
        if (!context) throw modelError("The language model could not set up a context.");
        return context;
    }
};

int LlamaEngine::defaultThreadCount() {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(hardware / 2, 1, 8);
}

// The backend starts with the first load: an engine that never loads a model (the idle
// application's) leaves the engine library out of the process.
LlamaEngine::LlamaEngine(Options options) : options_(options) {}

LlamaEngine::~LlamaEngine() = default;

void LlamaEngine::load(const std::filesystem::path& file) {
    llama::initializeBackend();
    const auto logger = log::logger("LlamaCpp");
    if (const auto problem = GgufModelFile::problem(file)) {
        logger->error("Refusing the language model at {}: {}", SecretRedactor::redact(file.string()), *problem);
        throw modelError("The language model file is damaged: " + *problem + ".");
    }
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    // Mapped rather than read: reading copies the whole file once more on every load (about
    // two seconds of a 1.3 GB model's load here); the mapping's pages are given back below.
    params.use_mmap = true;
    LoadBuffers buffers(options_.threads);
    params.progress_callback = &LoadBuffers::onProgress;
    params.progress_callback_user_data = &buffers;
    auto model = std::make_shared<Model>();
    model->file = file;
    model->model.reset(llama_model_load_from_file(file.c_str(), params));
    if (!model->model) throw modelError("The language model could not be loaded.");
    releaseMappedPages(file);
    const char* chatTemplate = llama_model_chat_template(model->model.get(), nullptr);
    if (chatTemplate == nullptr) throw modelError("The language model has no chat template.");
    model->chatTemplate = chatTemplate;
    applyTemplate(model->chatTemplate.c_str(), true);
    applyTemplate(model->chatTemplate.c_str(), false);
    logger->info("Loaded language model {}", SecretRedactor::redact(file.string()));
    ++loadsCompleted_;
    std::shared_ptr<Model> released;
    {
        std::lock_guard lock(mutex_);
        released = std::exchange(model_, std::move(model));
    }
    // `released` frees the old model here, outside the lock, unless an exchange holds it.
}

bool LlamaEngine::loadUnlessLoaded(const std::filesystem::path& file) {
    std::lock_guard lock(loadMutex_);
    if (loadedFile() == file) return false;
    load(file);
    return true;
}

void LlamaEngine::unload() {
    std::shared_ptr<Model> released;
    {
        std::lock_guard lock(mutex_);
        released = std::exchange(model_, nullptr);
    }
}

bool LlamaEngine::isLoaded() const {
    std::lock_guard lock(mutex_);
    return model_ != nullptr;
}

std::optional<std::filesystem::path> LlamaEngine::loadedFile() const {
    std::lock_guard lock(mutex_);
    if (!model_) return std::nullopt;
    return model_->file;
}

int LlamaEngine::tokenCount(std::string_view text) const {
    std::shared_ptr<Model> model;
    {
        std::lock_guard lock(mutex_);
        model = model_;
    }
    if (!model) throw modelError("The on-device language model is not loaded.");
    return static_cast<int>(tokenize(llama_model_get_vocab(model->model.get()), text, false, false).size());
}

std::string LlamaEngine::respond(std::string_view instructions, std::string_view prompt,
                                 const LanguageModelGenerationOptions& options, std::stop_token stop) {
    return respond(instructions, prompt, options, Bans{}, std::move(stop));
}

std::string LlamaEngine::respond(std::string_view instructions, std::string_view prompt,
                                 const LanguageModelGenerationOptions& options, const Bans& bans,
                                 std::stop_token stop) {
    std::shared_ptr<Model> model;
    {
        std::lock_guard lock(mutex_);
        model = model_;
    }
    if (!model) throw modelError("The on-device language model is not loaded.");
    throwIfStopRequested(stop);
    const llama_vocab* vocab = llama_model_get_vocab(model->model.get());

    // The template's pieces with special parsing, the texts without: a transcript that
    // spells "<|im_end|>" must not end its turn.
    const bool withInstructions = !instructions.empty();
    const std::string formatted = applyTemplate(model->chatTemplate.c_str(), withInstructions);
    std::vector<llama_token> tokens;
    std::size_t at = 0;
    bool first = true;
    const auto appendTokens = [&](const std::vector<llama_token>& more) {
        tokens.insert(tokens.end(), more.begin(), more.end());
    };
    while (at <= formatted.size()) {
        const std::size_t system = withInstructions ? formatted.find(kSystemMarker, at) : std::string::npos;
        const std::size_t user = formatted.find(kUserMarker, at);
        const std::size_t next = std::min(system, user);
        const std::string_view piece =
            std::string_view(formatted).substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!piece.empty() || first) appendTokens(tokenize(vocab, piece, first, true));
        first = false;
        if (next == std::string::npos) break;
        appendTokens(tokenize(vocab, next == user ? prompt : instructions, false, false));
        at = next + kUserMarker.size();
    }

    const int contextTokens = options_.contextTokens;
    if (tokens.empty() || static_cast<int>(tokens.size()) >= contextTokens)
        throw modelError("The text is too long for the on-device language model.");
    const int room = contextTokens - static_cast<int>(tokens.size());
    int budget = std::min(room, 2 * static_cast<int>(tokens.size()) + 256);
    if (options.maximumResponseTokens) budget = std::clamp(*options.maximumResponseTokens, 0, room);

    const Vocabulary* classes =
        bans.lineBreaks || bans.emptyAnswer || bans.markOpenings ? &model->tokenClasses() : nullptr;

    std::unique_ptr<Context> slot =
        model->borrow(options_, tokens, static_cast<int>(tokens.size()) + budget, stop);
    struct Return {
        Model& model;
        std::unique_ptr<Context>& slot;
        ~Return() {
            slot->stop.store(nullptr);
            model.giveBack(std::move(slot));
        }
    } giveBack{*model, slot};
    slot->stop.store(&stop);
    llama_context* context = slot->context.get();
    llama_memory_t memory = llama_get_memory(context);
    const auto forget = [&] {
        llama_memory_clear(memory, true);
        slot->cached.clear();
    };

    // Keep the longest prefix the cache already holds; at least one token is evaluated, for
    // its logits.
    std::size_t kept = 0;
    while (kept < slot->cached.size() && kept < tokens.size() && slot->cached[kept] == tokens[kept]) ++kept;
    if (kept == tokens.size()) --kept;
    if (!llama_memory_seq_rm(memory, 0, static_cast<llama_pos>(kept), -1)) {
        forget();
        kept = 0;
    }
    slot->cached.resize(kept);

    const auto decode = [&](llama_token* data, int count) {
        const int32_t result = llama_decode(context, llama_batch_get_one(data, count));
        if (result == 0) {
            slot->cached.insert(slot->cached.end(), data, data + count);
            return;
        }
        forget();
        if (result == 2 || stop.stop_requested()) throw CancellationError();
        throw modelError("The on-device language model failed (code " + std::to_string(result) + ").");
    };
    const int batch = static_cast<int>(llama_n_batch(context));
    for (std::size_t i = kept; i < tokens.size();) {
        const int count = std::min(batch, static_cast<int>(tokens.size() - i));
        decode(tokens.data() + i, count);
        promptTokensEvaluated_ += count;
        i += static_cast<std::size_t>(count);
    }

    const float temperature = static_cast<float>(options.temperature.value_or(kDefaultTemperature));
    llama::SamplerPtr sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (temperature <= 0.0f) {
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());
    } else {
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_k(40));
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(0.95f, 1));
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(temperature));
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(options_.seed));
    }

    std::string answer;
    const auto ban = [&](int generated) {
        float* logits = llama_get_logits_ith(context, -1);
        if (logits == nullptr) return;
        if (bans.lineBreaks)
            for (const llama_token token : classes->lineBreaks) logits[token] = -INFINITY;
        if (generated > 0) return;
        if (bans.emptyAnswer)
            for (const llama_token token : classes->ends) logits[token] = -INFINITY;
        if (bans.markOpenings)
            for (const auto& [mark, token] : classes->openings)
                if (mark != bans.allowedOpening) logits[token] = -INFINITY;
    };
    for (int generated = 0; generated < budget && !stop.stop_requested();) {
        if (classes != nullptr) ban(generated);
        llama_token token = llama_sampler_sample(sampler.get(), context, -1);
        if (llama_vocab_is_eog(vocab, token) || llama_vocab_is_control(vocab, token)) break;
        appendPiece(vocab, token, answer);
        if (++generated == budget) break;
        decode(&token, 1);
    }
    if (stop.stop_requested()) {
        forget();
        throw CancellationError();
    }
    dropIncompleteCharacter(answer);
    return answer;
}

}  // namespace velory
