// The dictation road from the release to the paste keystroke for a 30 s recording, the
// provider's own time left out, side by side with the same steps done by command-line tools
// on the same audio:
//   BM_DictationRoad     AppState::stopRecordingAndTranscribe on 30 s of 48 kHz stereo from
//                        the simulated capture backend, a provider that answers at once,
//                        the real paste service posting into the paste target program.
//                        The time is the summary line's total less its transcribe stage
//                        and the paste's fixed 0.05 s keystroke delay (the modifier wait
//                        returns at once): capture stop, conversion, WAV, cleaning,
//                        record, clipboard and keystroke.
//   BM_CommandLineTools  sox converts the same audio to a 16 kHz mono WAV, xclip sets the
//                        clipboard, `xdotool key ctrl+v` pastes; until the target reports
//                        the paste.
// Needs an X server with XTEST ($DISPLAY); bench/compare-dictation.sh starts one.
#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/DesktopServices.h"
#include "velory/app/DictationController.h"
#include "velory/platform/PlatformServices.h"

#include "bench/PasteTargetBenchMain.h"
#include "tests/programs/PasteTargetProcess.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <regex>

namespace {

using namespace velory;
using namespace velory::app;

const std::string kText = "the dictated text, a sentence of ordinary length.";
constexpr double kSeconds = 30.0;
constexpr std::uint32_t kRateHz = 48000;
constexpr std::uint16_t kChannels = 2;

test::PasteTarget* target = nullptr;

class ImmediateProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t>, const WhisperConfiguration&, std::stop_token) override {
        return kText;
    }
};

// 30 s of a quiet two-tone signal in the capture format, interleaved.
const std::vector<float>& recording() {
    static const std::vector<float> samples = [] {
        std::vector<float> out(static_cast<std::size_t>(kSeconds * kRateHz) * kChannels);
        for (std::size_t frame = 0; frame < out.size() / kChannels; ++frame) {
            const double t = static_cast<double>(frame) / kRateHz;
            out[frame * 2] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t));
            out[frame * 2 + 1] = static_cast<float>(0.2 * std::sin(2 * M_PI * 330 * t));
        }
        return out;
    }();
    return samples;
}

// "total=…ms" less "transcribe=…" of a summary line, in milliseconds; -1 when unreadable.
double roadMilliseconds(const std::string& line) {
    std::smatch total, transcribe;
    if (!std::regex_search(line, total, std::regex("total=(-?[0-9]+)ms")) ||
        !std::regex_search(line, transcribe, std::regex(" transcribe=(-?[0-9]+)")))
        return -1;
    return std::stod(total[1]) - std::stod(transcribe[1]);
}

void BM_DictationRoad(benchmark::State& state) {
    PlatformServices platform;
    AppServices services = AppServices::simulated();
    services.clock = std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {});
    services.taskClock = std::make_shared<TaskClock>(*services.clock);
    services.desktop = DesktopServices::fromPlatform(platform, *services.taskClock);
    auto& audio = static_cast<SimulatedAudioBackend&>(*services.audio);
    audio.addSource({1, "bench-mic", "Bench Microphone", false, {kRateHz, kChannels, SampleLayout::interleaved}});
    audio.setDefaultSource("bench-mic");
    services.settings->set("offlineFallbackEnabled", false);
    services.settings->set("transcriptionMode", std::string("cloud"));
    services.openTranscriptStore = [](Clock&) -> std::unique_ptr<TranscriptStore> {
        throw std::runtime_error("no store in the benchmark");
    };
    auto logs = std::make_shared<log::CaptureLogSink>();
    log::addSink(logs);
    {
        AppState app(services);
        app.setApiKey("bench-key");
        auto provider = std::make_shared<ImmediateProvider>();
        app.dictation().setProviderFactory([provider](TranscriptionMode) { return provider; });
        auto* paste = services.desktop.pasteService.get();

        for (auto _ : state) {
            app.startRecording();
            const auto& samples = recording();
            for (std::size_t at = 0; at < samples.size(); at += 4096 * kChannels)
                audio.deliver(std::span<const float>(samples).subspan(at, std::min<std::size_t>(4096 * kChannels,
                                                                                             samples.size() - at)));
            app.setRecordingStartTime(services.clock->wallNow() - std::chrono::seconds(30));
            logs->clear();

            QCoro::Task<> road = app.stopRecordingAndTranscribe();
            if (target->pasted() != QString::fromStdString(kText)) state.SkipWithError("the target pasted something else");
            test::processEventsUntil([&] { return !app.isTranscribing() && !paste->hasPendingRestore(); });
            double ms = -1;
            for (const auto& entry : logs->entries())
                if (entry.category == "Latency") ms = roadMilliseconds(entry.message);
            if (ms < 0) {
                state.SkipWithError("no summary line");
                break;
            }
            state.SetIterationTime((ms - 50.0) / 1000.0);
        }
    }
    log::removeSink(logs);
}

void BM_CommandLineTools(benchmark::State& state) {
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("recording.f32"));
    const QString wav = dir.filePath(QStringLiteral("recording.wav"));
    {
        std::ofstream out(raw.toStdString(), std::ios::binary);
        const auto& samples = recording();
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    auto run = [](const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        process.waitForStarted();
        if (!input.isNull()) {
            process.write(input);
            process.closeWriteChannel();
        }
        test::processEventsUntil([&] { return process.state() == QProcess::NotRunning; });
        return process.exitCode() == 0;
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = run(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                                              QString::number(kRateHz), QStringLiteral("-c"),
                                              QString::number(kChannels), raw, QStringLiteral("-r"),
                                              QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                              QStringLiteral("-b"), QStringLiteral("16"), wav});
        // xclip stays in the foreground serving the clipboard; it says so once it owns it.
        QProcess xclip;
        xclip.setProcessChannelMode(QProcess::MergedChannels);
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard")});
        xclip.waitForStarted();
        xclip.write(QByteArray::fromStdString(kText));
        xclip.closeWriteChannel();
        QByteArray said;
        test::processEventsUntil([&] {
            said += xclip.readAll();
            return said.contains("Waiting for selection") || xclip.state() == QProcess::NotRunning;
        });
        ok = ok && run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        if (!ok || target->pasted() != QString::fromStdString(kText)) state.SkipWithError("a tool failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        xclip.kill();
        test::processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; });
    }
}

BENCHMARK(BM_DictationRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_CommandLineTools)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return velory::bench::runWithPasteTarget(argc, argv, target); }
