// The decisions of the General tab, kept out of the widgets so tests can read them as
// tables: the keys of the mode section's data-disclosure footer, the option lists of the
// three pickers, a language's display name and the version text.
//
// Pure functions; the texts need the GUI thread's translator.
#pragma once

#include "velory/app/TranscriptionMode.h"

#include <QLocale>
#include <QString>

#include <vector>

namespace velory::app {

class AppState;

// What the footer depends on.
struct DisclosureInputs {
    TranscriptionMode mode = TranscriptionMode::proxy;
    bool offlineFallback = false;
    bool groqKeyStored = false;
    bool openAIKeyStored = false;
    // Correction is on, can run, and uses the cloud engine.
    bool cloudCorrection = false;
    // The selected on-device model is on disk (the offline fall-back has something to run).
    bool localModelDownloaded = true;
};

// The offline line while the fall-back is on but has no model to run.
inline constexpr const char* kOfflineNeedsModelKey = "general.mode_offline_needs_model";

DisclosureInputs disclosureInputs(const AppState& appState);
// The footer's localization keys, in order, over DataDisclosure::disclosure. With the
// fall-back on and no model downloaded, the offline line says a model must be downloaded
// first instead of promising a fall-back that cannot happen.
std::vector<const char*> dataDisclosureFooterKeys(const DisclosureInputs& inputs);
// The keys' texts joined by line feeds.
QString dataDisclosureFooter(const DisclosureInputs& inputs);

struct PickerOption {
    QString value;
    QString label;

    bool operator==(const PickerOption&) const = default;
};

std::vector<PickerOption> modeOptions();
// Automatic detection (the empty value) first, then the dictation languages in order.
std::vector<PickerOption> languageOptions(const QLocale& locale = QLocale());
std::vector<PickerOption> cloudModelOptions();

// ICU's name of the language `code` in `locale`; the code itself when ICU has none.
QString languageDisplayName(const QString& code, const QLocale& locale = QLocale());

// The application's version (QCoreApplication::applicationVersion), "1.0.0" when empty.
QString versionText();

}  // namespace velory::app
