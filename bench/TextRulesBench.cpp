// Time per call of each text rule over one 2,000-character transcript that mixes Japanese
// and English, the size of a long dictation. The transcript holds something for every rule
// to act on: a key and a user path, a loop, glossary terms and a closing phrase.
#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/HallucinationFilter.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/transcription/RepetitionFilter.h"

#include <benchmark/benchmark.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace {

using namespace velory;

constexpr int kCharacters = 2000;

std::string transcript() {
    const char* const sentences[] = {
        "今日はgptの新しいモデルについて話します。",
        "The latency of the API is about 300 ms, which is fine for dictation. ",
        "くらうど側の設定は /home/taro/.config/velory にあります。",
        "Next, we'll review the roadmap for Q3 and the release schedule. ",
        "えーと、はいはいはいはいはい、そうですね。",
        "Please rotate key-abcdef1234567890 before Friday, and check https://example.com/status. ",
        "議事録はopen aiのツールでまとめて、来週の会議で共有します。",
    };
    const icu::UnicodeString closing(u" ご視聴ありがとうございました。");
    icu::UnicodeString text;
    for (int i = 0; text.countChar32() < kCharacters; ++i) {
        text += icu::UnicodeString::fromUTF8(sentences[i % std::size(sentences)]);
    }
    // Cut to leave room for the closing phrase, then end with it: exactly kCharacters.
    const int32_t keep = text.moveIndex32(0, kCharacters - closing.countChar32());
    text.truncate(keep);
    text += closing;
    std::string out;
    return text.toUTF8String(out);
}

const std::string& text() {
    static const std::string t = transcript();
    return t;
}

const std::vector<GlossaryEntry>& glossary() {
    static const std::vector<GlossaryEntry> g = {
        {"gpt", "GPT"}, {"api", "API"}, {"くらうど", "クラウド"}, {"open ai", "OpenAI"},
        {"議事録", "議事メモ"}, {"roadmap", "road map"},
    };
    return g;
}

void setCounters(benchmark::State& state) {
    state.counters["chars"] = kCharacters;
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters, benchmark::Counter::kIsRate);
}

void BM_HallucinationFilter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(HallucinationFilter::filter(text(), "ja"));
    setCounters(state);
}

void BM_RepetitionFilter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RepetitionFilter::filter(text()));
    setCounters(state);
}

void BM_SecretRedactor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SecretRedactor::redact(text()));
    setCounters(state);
}

void BM_GlossaryApply(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GlossaryEntry::apply(glossary(), text()));
    setCounters(state);
}

// The prompt does not read the transcript; it is timed with the glossary that goes with it.
void BM_CorrectionSystemPrompt(benchmark::State& state) {
    const CorrectionMode mode = CorrectionMode::cleanup;
    for (auto _ : state) benchmark::DoNotOptimize(mode.systemPrompt("", "ja", glossary()));
}

BENCHMARK(BM_HallucinationFilter);
BENCHMARK(BM_RepetitionFilter);
BENCHMARK(BM_SecretRedactor);
BENCHMARK(BM_GlossaryApply);
BENCHMARK(BM_CorrectionSystemPrompt);

}  // namespace
