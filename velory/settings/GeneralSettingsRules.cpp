/*
 * Turns application state into footer lines and picker entries. For the footer, disclosureInputs
 * takes a snapshot of AppState, DataDisclosure works out where audio and text go, and
 * dataDisclosureFooterKeys picks the matching keys, which dataDisclosureFooter translates and
 * joins. The split lets the choice of lines be checked without an AppState or a translator. The
 * picker functions pair the value to be stored with the label to be shown.
 */
#include "velory/settings/GeneralSettingsRules.h"

#include "velory/app/AppState.h"

#include "VeloryCore/domain/DataDisclosure.h"
#include "VeloryCore/domain/DictationLanguage.h"
#include "VeloryCore/transcription/ModelManager.h"

#include <QCoreApplication>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace velory::app {
namespace {

// Proxy leaves the switch for the final return, so the function has a result on every path.
TranscriptionBackend backendOf(TranscriptionMode mode) {
    switch (mode) {
    case TranscriptionMode::cloud: return TranscriptionBackend::cloud;
    case TranscriptionMode::local: return TranscriptionBackend::local;
    case TranscriptionMode::proxy: break;
    }
    return TranscriptionBackend::proxy;
}

bool contains(const std::vector<DataDisclosure::Destination>& list, DataDisclosure::Destination destination) {
    return std::find(list.begin(), list.end(), destination) != list.end();
}

}  // namespace

DisclosureInputs disclosureInputs(const AppState& appState) {
    // Filled by position in the order of DisclosureInputs. The neighbouring booleans would still
    // compile if swapped, so a new field must go in at the same place in both. The model manager
    // must exist, as it is dereferenced unchecked.
    return {appState.selectedMode(), appState.offlineFallbackEnabled(), !appState.apiKey().empty(),
            !appState.openaiApiKey().empty(),
            appState.correctionEnabled() && appState.isCorrectionAvailable() &&
                appState.correctionEngine() == CorrectionEngine::cloud,
            appState.modelManager()->isSelectedModelDownloaded()};
}

// Lines come in a fixed order: mode, offline, correction. In cloud mode, with openAI among the
// audio destinations, the fall-back on but no model downloaded, and no text destination, the
// result is general.mode_cloud_footer, general.mode_cloud_openai,
// general.mode_offline_needs_model.
std::vector<const char*> dataDisclosureFooterKeys(const DisclosureInputs& inputs) {
    const DataDisclosure disclosure =
        DataDisclosure::disclosure(backendOf(inputs.mode), inputs.offlineFallback, inputs.groqKeyStored,
                                   inputs.openAIKeyStored, inputs.cloudCorrection);
    std::vector<const char*> keys;
    switch (inputs.mode) {
    case TranscriptionMode::proxy:
        keys.push_back("general.mode_proxy_footer");
        if (disclosure.proxyFallsBackToOwnKey)
            keys.push_back(contains(disclosure.audio, DataDisclosure::Destination::openAI) ? "general.mode_proxy_own_keys"
                                                                                           : "general.mode_proxy_own_key");
        break;
    case TranscriptionMode::cloud:
        keys.push_back("general.mode_cloud_footer");
        if (contains(disclosure.audio, DataDisclosure::Destination::openAI)) keys.push_back("general.mode_cloud_openai");
        break;
    case TranscriptionMode::local: keys.push_back("general.mode_local_footer"); break;
    }
    // Three states: empty gives no offline line, false gives the "off" line, and true goes on to
    // ask whether a model is there. Testing the optional alone only tells whether it holds an
    // answer.
    if (disclosure.offlineFallsBackToLocal) {
        if (!*disclosure.offlineFallsBackToLocal)
            keys.push_back("general.mode_offline_off");
        else
            keys.push_back(inputs.localModelDownloaded ? "general.mode_offline_on" : kOfflineNeedsModelKey);
    }
    // Any text destination other than zemProxy gets the groq line.
    if (!disclosure.text.empty())
        keys.push_back(contains(disclosure.text, DataDisclosure::Destination::zemProxy) ? "general.mode_correction_proxy"
                                                                                       : "general.mode_correction_groq");
    return keys;
}

QString dataDisclosureFooter(const DisclosureInputs& inputs) {
    QStringList lines;
    for (const char* key : dataDisclosureFooterKeys(inputs)) lines << qtTrId(key);
    return lines.join(QLatin1Char('\n'));
}

std::vector<PickerOption> modeOptions() {
    std::vector<PickerOption> options;
    // The raw value is what GeneralSettingsView parses back with fromRawValue when the user picks
    // an entry.
    for (const TranscriptionMode mode : TranscriptionMode::allCases)
        options.push_back({QString::fromLatin1(mode.rawValue()), mode.displayName()});
    return options;
}

QString languageDisplayName(const QString& code, const QLocale& locale) {
    const std::string codeText = code.toStdString();
    const icu::Locale language(codeText.c_str());
    const icu::Locale display(locale.name().toStdString().c_str());
    // ICU does not promise a terminating zero in the string's buffer, so the length is passed
    // along below. For "de" the name is "German" in an English locale and "Deutsch" in a German
    // one.
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    // ICU answers with the code itself when it has no name for it.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.getBuffer()), name.length());
    if (text.isEmpty() || text.compare(code, Qt::CaseInsensitive) == 0) return code;
    return text;
}

std::vector<PickerOption> languageOptions(const QLocale& locale) {
    std::vector<PickerOption> options{{QString(), qtTrId("general.language_auto")}};
    for (const std::string_view code : DictationLanguage::supportedLanguages) {
        // A string_view need not end in a zero either, hence the explicit size.
        const QString value = QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
        options.push_back({value, languageDisplayName(value, locale)});
    }
    return options;
}

std::vector<PickerOption> cloudModelOptions() {
    std::vector<PickerOption> options;
    // Each id serves twice, as the stored model name and as the translation key of its label, so
    // renaming one changes both.
    for (const char* id : {"whisper-large-v3-turbo", "whisper-large-v3"})
        options.push_back({QString::fromLatin1(id), qtTrId(id)});
    return options;
}

QString versionText() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

}  // namespace velory::app
