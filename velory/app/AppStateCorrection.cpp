// AppState's correction layer: which provider corrects, the user dictionary before and
// after the model, the output language, the on-device model's locale check, the time limit,
// and the guard against an answer that came back in another language. The model works on
// the pool; the GUI thread only waits.
#include "velory/app/AppState.h"

#include "velory/app/AppServices.h"
#include "velory/tasks/PoolTask.h"

#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/correction/GroqCorrectionProvider.h"
#include "VeloryCore/correction/ProxyCorrectionProvider.h"
#include "VeloryCore/domain/DictationLanguage.h"
#include "VeloryCore/platform/LanguageDetector.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <QCoroFuture>

namespace velory::app {
namespace {

std::string withEntries(const std::vector<GlossaryEntry>& entries, std::string text) {
    if (entries.empty()) return text;
    return GlossaryEntry::apply(entries, text);
}

bool sameLanguage(const LanguageDetector& detector, std::string_view before, std::string_view after) {
    const std::optional<std::string> a = detector.dominantLanguage(before);
    if (!a) return true;
    const std::optional<std::string> b = detector.dominantLanguage(after);
    return !b || *a == *b;
}

}  // namespace

std::shared_ptr<TextCorrectionProvider> AppState::makeCorrectionProvider() const {
    if (!correctionEnabled_) return nullptr;
    if (correctionEngine_ == CorrectionEngine::cloud) {
        const std::string model(GroqCorrectionProvider::defaultModel);
        if (selectedMode_ == TranscriptionMode::proxy) {
            if (serviceKey_.empty()) return nullptr;
            return std::make_shared<ProxyCorrectionProvider>(ProxyAPI::chatURL(), serviceKey_, model);
        }
        if (apiKey_.empty()) return nullptr;
        return std::make_shared<GroqCorrectionProvider>(apiKey_, model);
    }
    if (!FoundationModelsCorrectionProvider::isAvailable(*services_.languageModel)) return nullptr;
    return std::make_shared<FoundationModelsCorrectionProvider>(services_.languageModel);
}

bool AppState::sameDominantLanguage(std::string_view before, std::string_view after) const {
    return sameLanguage(*services_.languageDetector, before, after);
}

QCoro::Task<std::string> AppState::correctText(const std::string& text, Clock::Duration timeout,
                                               const std::optional<std::string>& languageArgument) {
    const std::optional<std::string> language = languageArgument;
    const std::vector<GlossaryEntry> entries = activeDictionaryEntries();
    std::string base = withEntries(entries, text);
    const std::shared_ptr<TextCorrectionProvider> provider = makeCorrectionProvider();
    if (!provider) co_return base;  // the dictionary counts also with correction off

    const CorrectionMode mode = correctionMode_;
    const std::string customPrompt = customCorrectionPrompt_;
    const std::shared_ptr<LanguageDetector> detector = services_.languageDetector;
    const bool languageFixed = language && !language->empty();
    const std::optional<std::string> sourceLanguage = languageFixed ? language : detector->dominantLanguage(base);
    const std::optional<std::string> outputLanguage =
        DictationLanguage::outputLanguage(mode, sourceLanguage, selectedLanguage_);

    if (correctionEngine_ == CorrectionEngine::onDevice) {
        // The on-device model is not asked in a language it does not speak.
        const std::optional<std::string> locale = outputLanguage ? outputLanguage : sourceLanguage;
        if (locale && !FoundationModelsCorrectionProvider::supportsLocale(*services_.languageModel, *locale))
            co_return base;
    }

    QFuture<TextCorrection> work =
        runOnPool(*services_.pool, [provider, base, mode, customPrompt, outputLanguage, entries, timeout,
                                    clock = services_.clock] {
            return withDeadline(
                timeout,
                [&](std::stop_token stop) {
                    return provider->correct(base, mode, customPrompt, outputLanguage, entries, stop);
                },
                {}, *clock);
        });
    std::optional<TextCorrection> answer;
    bool timedOut = false;
    try {
        answer = co_await work;
    } catch (const DeadlineExceededError&) {
        timedOut = true;
    } catch (...) {
        // Any other failure of the model keeps the transcript as it was, without a word.
    }
    if (timedOut) log::logger("AppState")->error("AI cleanup timed out; pasting the uncorrected transcript");
    // A reply the provider could not use comes back as the base text already.
    if (!answer || !answer->isCorrected()) co_return base;

    const bool guarded = mode != CorrectionMode::translate && mode != CorrectionMode::custom && !languageFixed &&
                         sourceLanguage.has_value();
    if (guarded) {
        const std::optional<std::string> answered = detector->dominantLanguage(answer->text);
        if (answered && *answered != *sourceLanguage) co_return base;
    }
    co_return withEntries(entries, std::move(answer->text));
}

QCoro::Task<std::vector<std::optional<std::string>>> AppState::correctSegments(
    const std::vector<CorrectableSegment>& segmentsArgument) {
    const std::vector<CorrectableSegment> segments = segmentsArgument;
    SegmentCorrections corrected = co_await correctSegmentsReportingFailure(segments);
    co_return std::move(corrected.texts);
}

QCoro::Task<AppState::SegmentCorrections> AppState::correctSegmentsReportingFailure(
    const std::vector<CorrectableSegment>& segmentsArgument) {
    const std::vector<CorrectableSegment> segments = segmentsArgument;
    SegmentCorrections outcome;
    std::vector<std::optional<std::string>>& results = outcome.texts;
    if (segments.empty()) co_return outcome;

    const std::vector<GlossaryEntry> entries = activeDictionaryEntries();
    std::vector<CorrectableSegment> bases;
    bases.reserve(segments.size());
    for (const CorrectableSegment& segment : segments)
        bases.push_back(CorrectableSegment{withEntries(entries, segment.text), segment.languageCode});

    // Where nothing corrected a segment, the dictionary's change of it is still a change.
    auto uncorrected = [&](std::size_t i) -> std::optional<std::string> {
        if (!entries.empty() && bases[i].text != segments[i].text) return bases[i].text;
        return std::nullopt;
    };

    const std::shared_ptr<TextCorrectionProvider> provider = makeCorrectionProvider();
    std::vector<std::optional<std::string>> corrections(segments.size());
    if (provider) {
        const CorrectionMode mode = correctionMode_;
        BatchTextCorrection::Options options;
        options.allowBatching = correctionEngine_ != CorrectionEngine::onDevice;
        if (mode != CorrectionMode::translate && mode != CorrectionMode::custom)
            options.accept = [detector = services_.languageDetector](std::string_view before, std::string_view after) {
                return sameLanguage(*detector, before, after);
            };
        QFuture<BatchCorrectionResult> work =
            runOnPool(*services_.pool, [provider, bases, mode, customPrompt = customCorrectionPrompt_, entries,
                                        options] {
                // A batch that a final error stopped leaves its segments uncorrected; they
                // fall back like any failed batch, and the error is passed on.
                return BatchTextCorrection::correct(bases, *provider, mode, customPrompt, entries, options);
            });
        try {
            BatchCorrectionResult batch = co_await work;
            corrections = std::move(batch.corrections);
            outcome.finalError = batch.finalError;
        } catch (...) {
            // Only the language guard could throw here; every segment keeps its base text.
        }
    }

    results.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i < corrections.size() && corrections[i])
            results.push_back(withEntries(entries, std::move(*corrections[i])));
        else
            results.push_back(uncorrected(i));
    }
    co_return outcome;
}

}  // namespace velory::app
