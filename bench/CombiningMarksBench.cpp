// Time of the glossary replacement and the prompt builder over one run of combining marks:
// "a" followed by U+0301 U+0316 repeated to 64, 128 and 256 KB. The two marks have
// different combining classes, so canonical ordering must move every second one; done as
// one sorted run, that is quadratic in the run's length. The times here should double with
// the size, not quadruple. Bytes per second are reported, so equal rates mean linear time.
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/domain/WhisperPromptBuilder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace velory;

std::string markRun(std::size_t bytes) {
    std::string text = "a";
    while (text.size() < bytes) text += "\u0301\u0316";
    return text;
}

void BM_GlossaryOverMarkRun(benchmark::State& state) {
    const std::string text = "gpt " + markRun(static_cast<std::size_t>(state.range(0)) * 1024) + " gpt";
    // A literal term (the canonical search) and an ASCII word (the word search).
    const std::vector<GlossaryEntry> glossary{{"a\u0301", "á"}, {"gpt", "GPT"}, {"\u0316\u0301", "x"}};
    for (auto _ : state) benchmark::DoNotOptimize(GlossaryEntry::apply(glossary, text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_PromptBuilderOverMarkRun(benchmark::State& state) {
    const std::vector<std::string> terms{markRun(static_cast<std::size_t>(state.range(0)) * 1024), "Velory",
                                         markRun(static_cast<std::size_t>(state.range(0)) * 1024)};
    for (auto _ : state) benchmark::DoNotOptimize(WhisperPromptBuilder::build("Style.", terms, "en"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * state.range(0) * 1024);
}

BENCHMARK(BM_GlossaryOverMarkRun)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PromptBuilderOverMarkRun)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
