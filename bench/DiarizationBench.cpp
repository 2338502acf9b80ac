// DiarizationBench: the clustering diarization engine on generated conversations (espeak-ng
// voices taking turns over a -50 dBFS noise floor, 10 minutes spoken and repeated).
//
//   DiarizationBench                           Google Benchmark: 10 minutes at 1, 2, 4 workers
//   DiarizationBench --prepare DIR SECONDS     writes DIR/speech.f32 (the spool format) and
//                                              DIR/speech.wav (16-bit) of that length
//   DiarizationBench --once F32 WORKERS        maps F32 as the diarization service does,
//                                              diarizes it once, logs the time per stage and
//                                              prints the total, speakers found and the peak
//                                              of anonymous memory
//   DiarizationBench --table DIR WORKERS [--hour] [--only TEXT]
//                                              the tests' cases, then the accuracy sets
//                                              (1 to 4 voices, a quieter
//                                              voice, two voices of one family, overlapping
//                                              speech; 2 and 10 minutes, two-minute sets
//                                              laid end to end eight times, a voice in one
//                                              line of twenty, and with --hour one hour):
//                                              per set the speakers spoken and
//                                              found, DER (0.25-s collar), time and peak
//                                              anonymous memory, each set mapped from a
//                                              spool-format file in DIR; --only keeps
//                                              the sets whose name holds TEXT
//
// The last two serve bench/compare-diarization.sh, which times --once beside whisper.cpp's
// own VAD program on the same audio and VAD file.
#include "VeloryCore/platform/diarization/ClusteringDiarizationEngine.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "bench/ProcessStatus.h"
#include "tests/fixtures/DiarizationConversations.h"
#include "tests/fixtures/DiarizationErrorRate.h"
#include "tests/fixtures/TinyVadModel.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velory::ClusteringDiarizationEngine;

constexpr double kSpokenSeconds = 600;

// Ten minutes spoken once, repeated to `seconds`.
std::vector<float> conversation(double seconds) {
    static const velory::test::SpokenConversation spoken(velory::test::longConversation(kSpokenSeconds), 1.0,
                                                         velory::test::diarizationNoiseFloor());
    const auto wanted = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> samples;
    samples.reserve(wanted);
    while (samples.size() < wanted) {
        const std::size_t take = std::min(spoken.samples().size(), wanted - samples.size());
        samples.insert(samples.end(), spoken.samples().begin(), spoken.samples().begin() + static_cast<std::ptrdiff_t>(take));
    }
    return samples;
}

void writeWav(const fs::path& file, const std::vector<float>& samples) {
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (float sample : samples) {
        const auto value = static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
        put16(static_cast<std::uint16_t>(value));
    }
}

ClusteringDiarizationEngine::Settings settingsWith(int workers, bool verbose) {
    ClusteringDiarizationEngine::Settings settings;
    settings.workers = workers;
    settings.verbose = verbose;
    return settings;
}

void BM_Diarize10Minutes(benchmark::State& state) {
    static const std::vector<float> samples = conversation(kSpokenSeconds);
    ClusteringDiarizationEngine engine(velory::test::sileroVadFile(), settingsWith(static_cast<int>(state.range(0)), false));
    int speakers = 0;
    for (auto _ : state) speakers = engine.diarize(samples, {}).speakerCount;
    state.counters["speakers"] = speakers;
    state.counters["audio_s"] = kSpokenSeconds;
}
BENCHMARK(BM_Diarize10Minutes)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The highest anonymous resident memory seen while `work` runs, sampled every 10 ms.
template <typename Work>
double peakAnonymousMiB(Work work) {
    std::atomic<bool> done{false};
    double peak = velory::bench::statusMiB("RssAnon");
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak, velory::bench::statusMiB("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    work();
    done = true;
    watcher.join();
    return std::max(peak, velory::bench::statusMiB("RssAnon"));
}

struct TableSet {
    velory::test::DiarizationCase set;
    int repeats = 1;  // the conversation spoken once and laid end to end this many times
};

std::vector<TableSet> tableSets(bool hour) {
    using velory::test::DiarizationCase;
    using velory::test::longConversation;
    std::vector<TableSet> sets;
    // The tests' cases: the short ones (the meeting journey's microphone among them), then
    // those of two minutes.
    for (auto& c : velory::test::diarizationCases())
        if (c.expectedSpeakers > 0) {
            c.name = "case: " + c.name;
            sets.push_back({std::move(c)});
        }
    for (auto& c : velory::test::twoMinuteCases()) sets.push_back({std::move(c)});
    sets.push_back({DiarizationCase{"3 voices, 10 min", longConversation(kSpokenSeconds), 3, 0.05}});
    // Two-minute conversations laid end to end eight times: the count must not grow with
    // the length.
    for (auto& c : velory::test::twoMinuteCases())
        if (c.name == "3 voices, 2 min" || c.name == "2 male variants, one pitch, 2 min") {
            c.name += " x 8";
            sets.push_back({std::move(c), 8});
        }
    // A voice in one line of twenty.
    auto rare = longConversation(kSpokenSeconds);
    for (std::size_t i = 7; i < rare.size(); i += 20) rare[i].voice = "en-gb+f3";
    sets.push_back({DiarizationCase{"4 voices, the 4th in 1 line of 20, 10 min", rare, 4, 0.05}});
    if (hour) sets.push_back({DiarizationCase{"3 voices, 1 h (10 min x 6)", longConversation(kSpokenSeconds), 3, 0.05}, 6});
    return sets;
}

int runTable(const fs::path& dir, int workers, bool hour, const std::string& only) {
    ClusteringDiarizationEngine engine(velory::test::sileroVadFile(), settingsWith(workers, false));
    std::printf("| set | speakers | found | DER | time | peak anonymous memory |\n|---|---|---|---|---|---|\n");
    bool allRight = true;
    for (const auto& [set, repeats] : tableSets(hour)) {
        if (set.name.find(only) == std::string::npos) continue;
        std::vector<velory::test::ReferenceTurn> reference;
        {
            const velory::test::SpokenConversation spoken = velory::test::spokenCase(set);
            const auto once = velory::test::referenceTurns(spoken);
            const double length = double(spoken.samples().size()) / 16000.0;
            std::ofstream out(dir / "set.f32", std::ios::binary);
            for (int r = 0; r < repeats; ++r) {
                out.write(reinterpret_cast<const char*>(spoken.samples().data()),
                          static_cast<std::streamsize>(spoken.samples().size() * 4));
                for (auto turn : once) {
                    turn.startSeconds += r * length;
                    turn.endSeconds += r * length;
                    reference.push_back(turn);
                }
            }
        }
        const auto mapped = velory::SpeakerDiarizationService::readSamples(dir / "set.f32", INT64_MAX / 8);
        velory::DiarizationResult result;
        const auto start = std::chrono::steady_clock::now();
        const double peak = peakAnonymousMiB([&] { result = engine.diarize(mapped.samples(), {}); });
        const double seconds = velory::bench::secondsSince(start);
        const double der = velory::test::diarizationErrorRate(reference, result).rate();
        allRight = allRight && result.speakerCount == set.expectedSpeakers;
        std::printf("| %s | %d | %d | %.1f%% | %.1f s for %.0f s | %.0f MiB |\n", set.name.c_str(), set.expectedSpeakers,
                    result.speakerCount, der * 100, seconds, double(mapped.samples().size()) / 16000.0, peak);
        std::fflush(stdout);
    }
    fs::remove(dir / "set.f32");
    return allRight ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    if (argc == 4 && std::string(argv[1]) == "--prepare") {
        const std::vector<float> samples = conversation(std::stod(argv[3]));
        std::ofstream(fs::path(argv[2]) / "speech.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        writeWav(fs::path(argv[2]) / "speech.wav", samples);
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "--table") {
        bool hour = false;
        std::string only;
        for (int i = 4; i < argc; ++i) {
            if (std::string(argv[i]) == "--hour") hour = true;
            else if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
        }
        return runTable(argv[2], std::stoi(argv[3]), hour, only);
    }
    if (argc == 4 && std::string(argv[1]) == "--once") {
        spdlog::set_level(spdlog::level::debug);
        const auto mapped = velory::SpeakerDiarizationService::readSamples(argv[2], INT64_MAX / 8);
        ClusteringDiarizationEngine engine(velory::test::sileroVadFile(), settingsWith(std::stoi(argv[3]), true));
        int speakers = 0;
        const auto start = std::chrono::steady_clock::now();
        const double peak = peakAnonymousMiB([&] { speakers = engine.diarize(mapped.samples(), {}).speakerCount; });
        std::printf("%.2f s for %.0f s of audio, %d speakers, peak anonymous memory %.0f MiB\n",
                    velory::bench::secondsSince(start), double(mapped.samples().size()) / 16000.0, speakers, peak);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
