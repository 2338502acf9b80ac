// EngineFunctions: every function of the on-device engines that the core calls (whisper.cpp,
// llama and their ggml, FFTW, CLD2), listed once with its signature. The engines live in a
// library of their own that the program loads when a feature first needs one (EngineLibrary):
// the list makes both the table that library hands over and the core's definitions that
// forward each call through it, so a function the core starts to use is added here alone.
#pragma once

// CLD2's public header uses NULL and size_t without including what defines them.
#include <cstddef>
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <fftw3.h>
#include <ggml.h>
#include <llama.h>
#include <whisper.h>

#include <cstdint>
#include <vector>

// X(return type, name, (parameters), (arguments)): the C functions, by their own names.
#define VELORY_ENGINE_C_FUNCTIONS(X) \
    X(void, fftwf_destroy_plan, (fftwf_plan a0), (a0)) \
    X(void, fftwf_execute_dft_r2c, (fftwf_plan a0, float* a1, fftwf_complex* a2), (a0, a1, a2)) \
    X(void, fftwf_free, (void* a0), (a0)) \
    X(void*, fftwf_malloc, (size_t a0), (a0)) \
    X(fftwf_plan, fftwf_plan_dft_r2c_1d, (int a0, float* a1, fftwf_complex* a2, unsigned int a3), (a0, a1, a2, a3)) \
    X(int64_t, ggml_blck_size, (ggml_type a0), (a0)) \
    X(size_t, ggml_type_size, (ggml_type a0), (a0)) \
    X(void, llama_backend_init, (), ()) \
    X(llama_batch, llama_batch_get_one, (int* a0, int a1), (a0, a1)) \
    X(int, llama_chat_apply_template, (const char* a0, const llama_chat_message* a1, size_t a2, bool a3, char* a4, int a5), (a0, a1, a2, a3, a4, a5)) \
    X(llama_context_params, llama_context_default_params, (), ()) \
    X(int, llama_decode, (llama_context* a0, llama_batch a1), (a0, a1)) \
    X(void, llama_free, (llama_context* a0), (a0)) \
    X(float*, llama_get_logits_ith, (llama_context* a0, int a1), (a0, a1)) \
    X(llama_memory_t, llama_get_memory, (const llama_context* a0), (a0)) \
    X(llama_context*, llama_init_from_model, (llama_model* a0, llama_context_params a1), (a0, a1)) \
    X(void, llama_log_set, (ggml_log_callback a0, void* a1), (a0, a1)) \
    X(void, llama_memory_clear, (llama_memory_t a0, bool a1), (a0, a1)) \
    X(bool, llama_memory_seq_rm, (llama_memory_t a0, int a1, int a2, int a3), (a0, a1, a2, a3)) \
    X(const char*, llama_model_chat_template, (const llama_model* a0, const char* a1), (a0, a1)) \
    X(llama_model_params, llama_model_default_params, (), ()) \
    X(void, llama_model_free, (llama_model* a0), (a0)) \
    X(const llama_vocab*, llama_model_get_vocab, (const llama_model* a0), (a0)) \
    X(llama_model*, llama_model_load_from_file, (const char* a0, llama_model_params a1), (a0, a1)) \
    X(unsigned int, llama_n_batch, (const llama_context* a0), (a0)) \
    X(unsigned int, llama_n_ctx, (const llama_context* a0), (a0)) \
    X(void, llama_sampler_chain_add, (llama_sampler* a0, llama_sampler* a1), (a0, a1)) \
    X(llama_sampler_chain_params, llama_sampler_chain_default_params, (), ()) \
    X(llama_sampler*, llama_sampler_chain_init, (llama_sampler_chain_params a0), (a0)) \
    X(void, llama_sampler_free, (llama_sampler* a0), (a0)) \
    X(llama_sampler*, llama_sampler_init_dist, (unsigned int a0), (a0)) \
    X(llama_sampler*, llama_sampler_init_greedy, (), ()) \
    X(llama_sampler*, llama_sampler_init_temp, (float a0), (a0)) \
    X(llama_sampler*, llama_sampler_init_top_k, (int a0), (a0)) \
    X(llama_sampler*, llama_sampler_init_top_p, (float a0, size_t a1), (a0, a1)) \
    X(int, llama_sampler_sample, (llama_sampler* a0, llama_context* a1, int a2), (a0, a1, a2)) \
    X(int, llama_token_to_piece, (const llama_vocab* a0, int a1, char* a2, int a3, int a4, bool a5), (a0, a1, a2, a3, a4, a5)) \
    X(int, llama_tokenize, (const llama_vocab* a0, const char* a1, int a2, int* a3, int a4, bool a5, bool a6), (a0, a1, a2, a3, a4, a5, a6)) \
    X(bool, llama_vocab_is_control, (const llama_vocab* a0, int a1), (a0, a1)) \
    X(bool, llama_vocab_is_eog, (const llama_vocab* a0, int a1), (a0, a1)) \
    X(int, llama_vocab_n_tokens, (const llama_vocab* a0), (a0)) \
    X(whisper_context_params, whisper_context_default_params, (), ()) \
    X(void, whisper_free, (whisper_context* a0), (a0)) \
    X(void, whisper_free_state, (whisper_state* a0), (a0)) \
    X(whisper_full_params, whisper_full_default_params, (whisper_sampling_strategy a0), (a0)) \
    X(const char*, whisper_full_get_segment_text_from_state, (whisper_state* a0, int a1), (a0, a1)) \
    X(int, whisper_full_n_segments_from_state, (whisper_state* a0), (a0)) \
    X(int, whisper_full_with_state, (whisper_context* a0, whisper_state* a1, whisper_full_params a2, const float* a3, int a4), (a0, a1, a2, a3, a4)) \
    X(whisper_context*, whisper_init_from_file_with_params_no_state, (const char* a0, whisper_context_params a1), (a0, a1)) \
    X(whisper_state*, whisper_init_state, (whisper_context* a0), (a0)) \
    X(int, whisper_lang_max_id, (), ()) \
    X(const char*, whisper_lang_str, (int a0), (a0)) \
    X(void, whisper_log_set, (ggml_log_callback a0, void* a1), (a0, a1)) \
    X(whisper_vad_context_params, whisper_vad_default_context_params, (), ()) \
    X(bool, whisper_vad_detect_speech_no_reset, (whisper_vad_context* a0, const float* a1, int a2), (a0, a1, a2)) \
    X(void, whisper_vad_free, (whisper_vad_context* a0), (a0)) \
    X(whisper_vad_context*, whisper_vad_init_from_file_with_params, (const char* a0, whisper_vad_context_params a1), (a0, a1)) \
    X(whisper_vad_context*, whisper_vad_init_with_params, (whisper_model_loader* a0, whisper_vad_context_params a1), (a0, a1)) \
    X(int, whisper_vad_n_probs, (whisper_vad_context* a0), (a0)) \
    X(float*, whisper_vad_probs, (whisper_vad_context* a0), (a0)) \
    X(void, whisper_vad_reset_state, (whisper_vad_context* a0), (a0))

// The same for CLD2's C++ functions, in its namespace.
#define VELORY_ENGINE_CLD2_FUNCTIONS(X) \
    X(const char*, LanguageCode, (CLD2::Language a0), (a0)) \
    X(CLD2::Language, ExtDetectLanguageSummaryCheckUTF8, (const char* a0, int a1, bool a2, const CLD2::CLDHints* a3, int a4, CLD2::Language* a5, int* a6, double* a7, std::vector<CLD2::ResultChunk>* a8, int* a9, bool* a10, int* a11), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11))

namespace velory::engines {

// Raised with each change of the table's layout: a library from another build is refused.
inline constexpr std::uint32_t kTableVersion = 1;

// What the engine library hands over: its version, its size, and the address of each function.
struct Table {
    std::uint32_t version;
    std::size_t size;
#define VELORY_ENGINE_C_SLOT(returnType, name, parameters, arguments) decltype(&::name) name;
    VELORY_ENGINE_C_FUNCTIONS(VELORY_ENGINE_C_SLOT)
#undef VELORY_ENGINE_C_SLOT
#define VELORY_ENGINE_CLD2_SLOT(returnType, name, parameters, arguments) decltype(&CLD2::name) cld2_##name;
    VELORY_ENGINE_CLD2_FUNCTIONS(VELORY_ENGINE_CLD2_SLOT)
#undef VELORY_ENGINE_CLD2_SLOT
};

// The one symbol the engine library exports: a function without arguments returning its table.
inline constexpr const char* kTableSymbol = "velory_engine_table";

}  // namespace velory::engines
