// LinuxSpeechRecognitionService: the speech recognition port on Linux desktops, backed by
// whisper.cpp. Every language whisper.cpp knows is a locale (WhisperLocales); one set of
// assets (LiveSpeechAssets: the Whisper base model and the Silero VAD model) serves them
// all, so a locale is installed exactly when both files are.
//
// Reserving a locale loads the model, one whisper.cpp context for every locale; releasing
// the last reserved locale gives it up, and it is freed once no analyzer uses it any more.
// A load that fails throws from reserveLocale(); a reservation is never refused. Each
// analyzer decodes in a whisper_state of its own on the service's one LiveDecodeScheduler.
//
// Every member may be called from any thread; one lock guards the model slot and the
// reservations, and is never held while loading or decoding.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/LiveSpeechAssets.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace velory {

namespace whisper {
class LiveDecodeScheduler;
class WhisperDecoder;
class WhisperModel;
}  // namespace whisper

class LinuxSpeechRecognitionService final : public SpeechRecognitionService {
public:
    struct Settings {
        whisper::WhisperSpeechAnalyzer::Settings analyzer;
        int threads = 0;  // decoding threads; 0: the on-device provider's default
    };
    // Lets tests stand between an analyzer and its decoder (to hold or fail a decode).
    using DecoderWrapper =
        std::function<std::unique_ptr<whisper::WhisperDecoder>(std::unique_ptr<whisper::WhisperDecoder>)>;

    // The assets in the default models folder, from the default hubs.
    LinuxSpeechRecognitionService();
    LinuxSpeechRecognitionService(std::shared_ptr<whisper::LiveSpeechAssets> assets, Settings settings,
                                  DecoderWrapper wrapDecoder = {});
    ~LinuxSpeechRecognitionService() override;

    bool isAvailable() const override { return true; }

    std::vector<std::string> supportedLocales() override;
    std::vector<std::string> installedLocales() override;
    std::vector<std::string> reservedLocales() override;
    bool reserveLocale(const std::string& localeIdentifier) override;
    void releaseLocale(const std::string& localeIdentifier) override;

    std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(
        const std::string& localeIdentifier) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& localeIdentifier) override;

    const whisper::LiveSpeechAssets& assets() const { return *assets_; }
    // Whether a model context is alive (reserved, or still used by an analyzer).
    bool isModelLoaded() const;

private:
    std::shared_ptr<const whisper::WhisperModel> model();

    const std::shared_ptr<whisper::LiveSpeechAssets> assets_;
    const Settings settings_;
    const DecoderWrapper wrapDecoder_;
    const std::shared_ptr<whisper::LiveDecodeScheduler> scheduler_;

    mutable std::mutex mutex_;
    std::mutex loadMutex_;  // one load at a time, so two reservations load the model once
    std::set<std::string> reserved_;
    std::shared_ptr<const whisper::WhisperModel> held_;  // while any locale is reserved
    std::weak_ptr<const whisper::WhisperModel> loaded_;  // while anything uses it
};

}  // namespace velory
