// RAII holders for llama's C objects. A model holds the weights and vocabulary and is only
// read once loaded; a context holds the key-value cache and buffers of one conversation at
// a time, so every concurrent exchange needs its own; a sampler chain is per exchange.
// Destroying a holder frees the object; moves are noexcept.
#pragma once

#include <llama.h>

#include <memory>

namespace velory::llama {

struct ModelDeleter {
    void operator()(llama_model* model) const noexcept { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context* context) const noexcept { llama_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const noexcept { llama_sampler_free(sampler); }
};

using ModelPtr = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// llama_backend_init, once per process, with the library's log routed first. Safe from any
// thread.
void initializeBackend();

}  // namespace velory::llama
