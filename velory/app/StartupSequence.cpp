/*
 * Runs the work that has to wait until the AppState is built: the hotkey manager and microphone
 * question, the check for the setup window, and the sorted list of speech locales. attach() puts
 * two hooks into the services, and the AppState calls them back with itself. From then on each job
 * is queued or suspended on its own and holds the AppState weakly, testing it again before use.
 * The locale job reads and sorts on the pool, then hands the result over after its await. The ICU
 * helpers at the top serve that sorting.
 */
#include "velory/app/StartupSequence.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/app/MicrophoneAccess.h"
#include "velory/tasks/PoolTask.h"
#include "velory/tasks/TaskClock.h"
#include "velory/app/WindowManager.h"
#include "velory/platform/MicrophonePermission.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"

#include <QCollator>
#include <QCoroFuture>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace velory::app {
namespace {

// Both types hold UTF-16, so the buffer can be read as QChars; the length counts code units, and
// QString makes its own copy.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
    // Identifiers come in two spellings: "en-US" parses as a language tag, while "en_US" is
    // refused there and goes to ICU's own constructor.
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale(identifier.c_str());
    return locale;
}

std::string bcp47(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = icuLocale(identifier).toLanguageTag<std::string>(status);
    // "und" means that no language was recognised, so the identifier is kept as given rather than
    // lost. "en_US" becomes "en-US".
    return U_FAILURE(status) || tag.empty() || tag == "und" ? identifier : tag;
}

}  // namespace

StartupSequence::StartupSequence(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

StartupSequence::~StartupSequence() = default;

void StartupSequence::attach(AppServices& services) {
    // The hooks hold a plain this, so this object must live for as long as they can be called.
    services.scheduleStartupWork = [this](AppState& appState) { scheduleStartupWork(appState); };
    services.startLocaleRefresh = [this](AppState& appState) { startLocaleRefresh(appState); };
}

void StartupSequence::scheduleStartupWork(AppState& appState) {
    // 1. The next turn of the event loop, or nothing when the AppState is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, weak = QPointer<AppState>(&appState)] {
            if (weak) performDeferredSetup(*weak);
        },
        Qt::QueuedConnection);
    // 2. Two seconds on the TaskClock. The sleep ends early (false) when the TaskClock goes
    // away at exit; the AppState is checked too, as nothing here may outlive it.
    [](StartupSequence* self, QPointer<AppState> appState, TaskClock& clock) -> QCoro::Task<> {
        // The lambda captures nothing, because its temporary object is gone when the coroutine
        // resumes; parameters live on in the coroutine's frame. The guard is made before the first
        // suspension, while self is still valid.
        QPointer<StartupSequence> sequence(self);
        const bool reached = co_await clock.sleepFor(kSetupCheckDelay);
        if (!reached || !sequence || !appState) co_return;
        sequence->showSetupIfNeeded(*appState);
    }(this, QPointer<AppState>(&appState), appState.taskClock());
}

void StartupSequence::startLocaleRefresh(AppState& appState) {
    refreshAppleSupportedLocales(QPointer<AppState>(&appState));
}

void StartupSequence::performDeferredSetup(AppState& appState) {
    // X11 has no paste-permission prompt: trust is XTest being there, nothing to ask for.
    appState.setHotkeyManager(std::make_unique<HotkeyManager>(
        appState, environment_.makeModifierKeyMonitor ? environment_.makeModifierKeyMonitor() : nullptr,
        environment_.shortcuts));
    // The icon comes before this point: from here on a press of the hotkey reaches the program.
    log::logger("StartupSequence")->info("The hotkey manager listens");
    appState.prewarmConnections();
    // A desktop without a permission port has nothing to ask.
    std::shared_ptr<MicrophonePermission> microphone = appState.services().desktop.microphonePermission;
    // Only a question never answered is put to the user here; an earlier refusal is left alone.
    if (microphone && microphone->status() == MicrophoneAuthorization::notDetermined) {
        // requestMicrophoneAccess takes a reference, so the coroutine's own shared pointer keeps
        // the permission alive until the answer comes. The answer itself is not used.
        [](std::shared_ptr<MicrophonePermission> permission) -> QCoro::Task<> {
            co_await requestMicrophoneAccess(*permission);
        }(std::move(microphone));
    }
}

void StartupSequence::showSetupIfNeeded(AppState& appState) {
    // A setting that was never written counts as setup not finished.
    const bool completed = appState.settings().get<bool>(AppState::kHasCompletedSetupKey).value_or(false);
    // Both must hold: a finished setup still brings the window back when the app is no longer
    // configured.
    if (completed && appState.isConfigured()) return;
    environment_.windowManager.showSetup(appState);
}

QCoro::Task<> StartupSequence::refreshAppleSupportedLocales(QPointer<AppState> appState) {
    if (!appState) co_return;
    // A shared pointer, copied into the pool job below, so the service outlasts an AppState that
    // goes away while the job runs.
    std::shared_ptr<SpeechRecognitionService> speech = appState->services().speechRecognition;
    if (!speech || !speech->isAvailable()) co_return;
    QThreadPool& pool = *appState->services().pool;
    // Taken on the calling thread and copied into the job, so the whole sort uses one language.
    const QLocale displayLocale;
    QFuture<std::vector<std::string>> sorting = runOnPool(pool, [speech, displayLocale] {
        return sortedByDisplayName(speech->supportedLocales(), displayLocale);
    });
    std::vector<std::string> sorted = co_await sorting;
    // The AppState may have gone during the await, so the check at the top no longer counts.
    if (!appState) co_return;
    appState->setAppleSupportedLocaleIDs(std::move(sorted));
}

QString StartupSequence::displayName(const std::string& identifier, const QLocale& displayLocale) {
    const icu::Locale locale = icuLocale(identifier);
    const icu::Locale display = icuLocale(displayLocale.bcp47Name().toStdString());
    icu::UnicodeString language;
    locale.getDisplayLanguage(display, language);
    // ICU answers a language it has no name for with the code itself.
    if (language.isEmpty() || language == icu::UnicodeString::fromUTF8(locale.getLanguage()))
        return QString::fromStdString(identifier);
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    return fromIcu(name);
}

std::vector<std::string> StartupSequence::sortedByDisplayName(const std::vector<std::string>& identifiers,
                                                              const QLocale& displayLocale) {
    // Names are looked up once per identifier before sorting, not in each comparison. The tag
    // travels with its name because the tag is what the caller gets back; duplicates stay in.
    std::vector<std::pair<QString, std::string>> named;
    named.reserve(identifiers.size());
    for (const auto& identifier : identifiers) {
        const std::string tag = bcp47(identifier);
        named.emplace_back(displayName(tag, displayLocale), tag);
    }
    QCollator collator(displayLocale);
    // Digits compare as numbers, so a name with 2 sorts before the same name with 10.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal here, so the stable sort leaves them in
    // input order.
    std::stable_sort(named.begin(), named.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(named.size());
    for (auto& entry : named) sorted.push_back(std::move(entry.second));
    return sorted;
}

}  // namespace velory::app
