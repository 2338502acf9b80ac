// The reference for LanguageModelBench: llama's C API driven alone, as llama-bench drives
// it (whisper.cpp's tree has no llama-bench, and talk-llama is a voice chat): load the
// model, then a prompt of 512 tokens on a fresh context in batches, then 128 tokens
// generated one at a time on another fresh context, greedy.
//
//   LlamaReferenceBench --run MODEL THREADS   key=value lines: load_ms, rss_load_mib,
//                                             prompt_tps, gen_tps, rss_exchange_mib
//   LlamaReferenceBench --exchange MODEL THREADS PROMPT ANSWER [ROUNDS]
//                                             exchange_ms: the median of ROUNDS (9) exchanges of
//                                             PROMPT tokens in one batch and ANSWER tokens
//                                             generated, greedy, each on a cleared context
#include "bench/ProcessStatus.h"

#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velory::bench::secondsSince;
using velory::bench::statusMiB;

void quiet(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

llama_context* freshContext(llama_model* model, int threads) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 8192;  // as the engine's contexts
    params.n_batch = 512;
    params.n_ubatch = 512;
    params.n_seq_max = 1;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    params.no_perf = true;
    return llama_init_from_model(model, params);
}

}  // namespace

int exchange(const char* file, int threads, int promptTokens, int answerTokens, int rounds) {
    llama_log_set(&quiet, nullptr);
    llama_backend_init();
    llama_model* model = llama_model_load_from_file(file, llama_model_default_params());
    if (model == nullptr) return 1;
    llama_context* context = freshContext(model, threads);
    llama_sampler* greedy = llama_sampler_init_greedy();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        std::vector<llama_token> prompt(static_cast<std::size_t>(promptTokens));
        for (std::size_t i = 0; i < prompt.size(); ++i)
            prompt[i] = static_cast<llama_token>((i * 7919 + static_cast<std::size_t>(round) * 31) % 256);
        llama_memory_clear(llama_get_memory(context), true);
        const auto t = Clock::now();
        if (llama_decode(context, llama_batch_get_one(prompt.data(), promptTokens)) != 0) return 1;
        for (int i = 0; i < answerTokens; ++i) {
            llama_token token = llama_sampler_sample(greedy, context, -1);
            if (i + 1 < answerTokens && llama_decode(context, llama_batch_get_one(&token, 1)) != 0) return 1;
        }
        times.push_back(secondsSince(t) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::printf("exchange_ms=%.1f\n", times[times.size() / 2]);
    llama_sampler_free(greedy);
    llama_free(context);
    llama_model_free(model);
    llama_backend_free();
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--exchange")
        return exchange(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                        argc == 7 ? std::max(1, std::atoi(argv[6])) : 9);
    if (argc != 4 || std::string(argv[1]) != "--run") {
        std::fprintf(stderr, "usage: LlamaReferenceBench --run MODEL THREADS\n");
        return 2;
    }
    const int threads = std::atoi(argv[3]);
    llama_log_set(&quiet, nullptr);
    const auto start = Clock::now();
    llama_backend_init();
    llama_model_params modelParams = llama_model_default_params();
    llama_model* model = llama_model_load_from_file(argv[2], modelParams);
    if (model == nullptr) return 1;
    std::printf("load_ms=%.1f\nrss_load_mib=%.1f\n", secondsSince(start) * 1000.0, statusMiB("VmRSS"));
    const llama_vocab* vocab = llama_model_get_vocab(model);
    const int vocabulary = llama_vocab_n_tokens(vocab);

    // Prompt processing: 512 tokens spread over the vocabulary.
    std::vector<llama_token> prompt(512);
    for (std::size_t i = 0; i < prompt.size(); ++i) prompt[i] = static_cast<llama_token>((i * 7919) % 256);
    llama_context* context = freshContext(model, threads);
    auto t = Clock::now();
    if (llama_decode(context, llama_batch_get_one(prompt.data(), static_cast<int32_t>(prompt.size()))) != 0) return 1;
    std::printf("prompt_tps=%.2f\n", 512.0 / secondsSince(t));
    llama_free(context);

    // Generation: 128 tokens one at a time, greedy.
    context = freshContext(model, threads);
    llama_sampler* greedy = llama_sampler_init_greedy();
    llama_token token = prompt[0] % vocabulary;
    t = Clock::now();
    for (int i = 0; i < 128; ++i) {
        if (llama_decode(context, llama_batch_get_one(&token, 1)) != 0) return 1;
        token = llama_sampler_sample(greedy, context, -1);
    }
    std::printf("gen_tps=%.2f\nrss_exchange_mib=%.1f\n", 128.0 / secondsSince(t), statusMiB("VmRSS"));
    llama_sampler_free(greedy);
    llama_free(context);
    llama_model_free(model);
    llama_backend_free();
    return 0;
}
