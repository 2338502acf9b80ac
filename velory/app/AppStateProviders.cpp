// AppState's assembly of transcription providers from the settings, and the warm-up of the
// connection the next request will use.
#include "velory/app/AppState.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppStateRelay.h"
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/domain/WhisperPromptBuilder.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/FallbackTranscriptionProvider.h"
#include "VeloryCore/transcription/HybridTranscriptionProvider.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/ConnectionWarmer.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>

namespace velory::app {
namespace {

constexpr auto kProxyUploadStallTimeout = std::chrono::seconds(3);

// The local provider as the GUI thread found it, handed to the chunk worker that asked.
class ResolvedProvider {
public:
    void set(std::shared_ptr<TranscriptionProvider> provider) {
        finish([&] { provider_ = std::move(provider); });
    }
    void fail(std::exception_ptr error) {
        finish([&] { error_ = std::move(error); });
    }
    // Blocks until the answer came; a stop request ends the wait with CancellationError.
    std::shared_ptr<TranscriptionProvider> wait(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return done_; })) throw CancellationError();
        if (error_) std::rethrow_exception(error_);
        return provider_;
    }

private:
    // The first answer counts.
    template <typename Set>
    void finish(Set set) {
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            set();
            done_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool done_ = false;
    std::shared_ptr<TranscriptionProvider> provider_;
    std::exception_ptr error_;
};

// The GUI thread's side of one request. When the last holder lets go without an answer (Qt
// dropped the queued call because the AppState went, say), the worker hears modelNotLoaded
// instead of waiting for ever.
class ResolveRequest {
public:
    explicit ResolveRequest(std::shared_ptr<ResolvedProvider> answer) : answer_(std::move(answer)) {}
    ~ResolveRequest() { answer_->fail(std::make_exception_ptr(LocalWhisperError::modelNotLoaded())); }
    ResolveRequest(const ResolveRequest&) = delete;
    ResolveRequest& operator=(const ResolveRequest&) = delete;
    ResolvedProvider& answer() { return *answer_; }

private:
    std::shared_ptr<ResolvedProvider> answer_;
};

// Local mode's session provider while the model is not ready: every transcription asks
// the AppState on the GUI thread for the local provider (starting or joining the model's
// load) and waits for the answer on its own thread. Nothing is cached; the next chunk asks
// again and finds the loaded model at once. Must not be called on the GUI thread, which
// has to answer.
class OnDeviceOnlyTranscriptionProvider final : public TranscriptionProvider {
public:
    explicit OnDeviceOnlyTranscriptionProvider(std::weak_ptr<AppState::Relay> relay) : relay_(std::move(relay)) {}

    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration& configuration,
                           std::stop_token stop) override {
        std::shared_ptr<TranscriptionProvider> provider = resolve(stop);
        return provider->transcribe(audio, configuration, stop);
    }

private:
    std::shared_ptr<TranscriptionProvider> resolve(const std::stop_token& stop) const {
        auto answer = std::make_shared<ResolvedProvider>();
        auto request = std::make_shared<ResolveRequest>(answer);
        const std::shared_ptr<AppState::Relay> relay = relay_.lock();
        const bool posted = relay && relay->post([request](AppState& state) {
            [](QPointer<AppState> self, std::shared_ptr<ResolveRequest> request) -> QCoro::Task<> {
                try {
                    std::shared_ptr<TranscriptionProvider> provider = co_await self->resolveLocalProvider();
                    request->answer().set(std::move(provider));
                } catch (...) {
                    request->answer().fail(std::current_exception());
                }
            }(QPointer<AppState>(&state), request);
        });
        request.reset();  // from here on only the queued call holds it
        if (!posted) throw LocalWhisperError::modelNotLoaded();
        return answer->wait(stop);
    }

    const std::weak_ptr<AppState::Relay> relay_;
};

}  // namespace

std::shared_ptr<TranscriptionProvider> AppState::makeCloudTranscriptionProvider(
    const std::string& groqKey, const std::string& openAIKey, std::optional<Clock::Duration> requestTimeout) const {
    auto groq = std::make_shared<WhisperAPIClient>(GroqAPI::transcriptionsURL(), groqKey, std::nullopt, nullptr,
                                                   requestTimeout);
    if (openAIKey.empty()) return groq;
    auto openAI = std::make_shared<WhisperAPIClient>(OpenAIAPI::transcriptionsURL(), openAIKey,
                                                     std::string(OpenAIAPI::defaultModel), nullptr, requestTimeout);
    return std::make_shared<FallbackTranscriptionProvider>(
        std::move(groq), std::vector<std::shared_ptr<TranscriptionProvider>>{std::move(openAI)});
}

std::shared_ptr<TranscriptionProvider> AppState::wrapWithOfflineFallback(
    std::shared_ptr<TranscriptionProvider> primary) {
    if (!offlineFallbackEnabled_) return primary;
    if (localWhisperProvider_ && isLocalModelReady())
        return std::make_shared<HybridTranscriptionProvider>(std::move(primary), localWhisperProvider_);
    // This dictation goes without the fall-back; the preload readies it for a later one.
    [](QPointer<AppState> self) -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->preloadLocalModelIfDownloaded();
    }(QPointer<AppState>(this));
    return primary;
}

std::shared_ptr<TranscriptionProvider> AppState::makeProxyTranscriptionProvider(
    std::optional<Clock::Duration> requestTimeout) const {
    return std::make_shared<ProxyTranscriptionProvider>(ProxyAPI::transcribeURL(), serviceKey_, nullptr,
                                                        kProxyUploadStallTimeout, &NetworkSession::makeFresh,
                                                        requestTimeout);
}

std::shared_ptr<TranscriptionProvider> AppState::makeSessionTranscriptionProvider() {
    const bool ready = isLocalModelReady();
    const std::shared_ptr<TranscriptionProvider> local = localWhisperProvider_;
    const bool hybrid = offlineFallbackEnabled_ && ready;

    switch (selectedMode_) {
    case TranscriptionMode::cloud: {
        std::shared_ptr<TranscriptionProvider> cloud = makeCloudTranscriptionProvider(apiKey_, openaiApiKey_);
        if (hybrid && local) return std::make_shared<HybridTranscriptionProvider>(std::move(cloud), local);
        return cloud;
    }
    case TranscriptionMode::proxy: {
        std::vector<std::shared_ptr<TranscriptionProvider>> fallbacks;
        if (!apiKey_.empty()) fallbacks.push_back(makeCloudTranscriptionProvider(apiKey_, openaiApiKey_));
        if (hybrid && local) fallbacks.push_back(local);
        std::shared_ptr<TranscriptionProvider> proxy = makeProxyTranscriptionProvider();
        if (fallbacks.empty()) return proxy;
        return std::make_shared<FallbackTranscriptionProvider>(std::move(proxy), std::move(fallbacks));
    }
    case TranscriptionMode::local:
        if (ready) return local;
        // The session starts at once; its first chunk waits for the model.
        return std::make_shared<OnDeviceOnlyTranscriptionProvider>(relay_);
    }
    return nullptr;
}

QCoro::Task<std::shared_ptr<TranscriptionProvider>> AppState::resolveLocalProvider() {
    QPointer<AppState> self(this);
    // The loaded variant is not compared with the selected one here: a loaded model serves.
    if (localWhisperProvider_ && localWhisperProvider_->isModelLoaded())
        co_return std::shared_ptr<TranscriptionProvider>(localWhisperProvider_);
    if (!modelManager_->isSelectedModelDownloaded()) throw LocalWhisperError::modelNotLoaded();
    co_await ensureLocalModelLoaded();
    if (!self || !self->localWhisperProvider_) throw LocalWhisperError::modelNotLoaded();
    co_return std::shared_ptr<TranscriptionProvider>(self->localWhisperProvider_);
}

WhisperConfiguration AppState::sessionWhisperConfiguration(const std::optional<std::string>& language) const {
    const std::string lang = language ? *language : selectedLanguage_;
    return WhisperConfiguration{apiKey_, selectedModel_, lang, buildWhisperPrompt(lang), "json"};
}

std::string AppState::buildWhisperPrompt(std::string_view language) const {
    std::vector<std::string> terms;
    for (const GlossaryEntry& entry : activeDictionaryEntries()) terms.push_back(entry.to);
    return WhisperPromptBuilder::build(whisperPromptText(), terms, language);
}

void AppState::prewarmConnections() {
    if (correctionEnabled_ && correctionEngine_ == CorrectionEngine::onDevice) {
        // Loading the model takes a while; the backend checks its own availability.
        runOnPool(*services_.pool,
                  [model = services_.languageModel] { FoundationModelsCorrectionProvider::prewarm(*model); });
    }
    switch (selectedMode_) {
    case TranscriptionMode::proxy:
        // A build without the service has nothing to warm.
        if (!serviceKey_.empty() && ProxyAPI::isConfigured()) connectionWarmer_->warm(ProxyAPI::healthURL());
        break;
    case TranscriptionMode::cloud:
        if (!apiKey_.empty()) connectionWarmer_->warm(GroqAPI::baseURL());
        break;
    case TranscriptionMode::local:
        // Only cloud correction reaches the network in local mode.
        if (correctionEnabled_ && correctionEngine_ == CorrectionEngine::cloud && !apiKey_.empty())
            connectionWarmer_->warm(GroqAPI::baseURL());
        break;
    }
}

}  // namespace velory::app
