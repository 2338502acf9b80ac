/*
 * Finds the string catalogues by listing the .qm files in the resources, loads one translator for
 * each name and keeps them installed as long as an InstalledTranslations lives.
 */
#include "velory/app/Translations.h"

#include <QCoreApplication>
#include <QDir>

namespace velory::app {

namespace {
const QString kResourceFolder = QStringLiteral(":/i18n");
}

QStringList translationCatalogues() {
    // "velory_meeting_ja.qm" -> "velory_meeting": the language is the last part of the name.
    QStringList names;
    for (const QString& file : QDir(kResourceFolder).entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        const QString base = file.chopped(3);
        const qsizetype separator = base.lastIndexOf(u'_');
        // Without an underscore the index is -1, and with only a leading one it is 0; neither
        // leaves a catalogue name.
        if (separator <= 0) continue;
        const QString name = base.left(separator);
        if (!names.contains(name)) names.append(name);
    }
    return names;
}

std::vector<std::unique_ptr<QTranslator>> loadTranslations(const QLocale& locale) {
    std::vector<std::unique_ptr<QTranslator>> translators;
    for (const QString& name : translationCatalogues()) {
        auto translator = std::make_unique<QTranslator>();
        // Qt also tries shorter forms of the locale, so de_AT can be served by a "_de" file before
        // English is tried.
        if (translator->load(locale, name, QStringLiteral("_"), kResourceFolder) ||
            translator->load(name + QStringLiteral("_en"), kResourceFolder))
            translators.push_back(std::move(translator));
    }
    return translators;
}

InstalledTranslations::InstalledTranslations(const QLocale& locale) : translators_(loadTranslations(locale)) {
    for (const auto& translator : translators_) QCoreApplication::installTranslator(translator.get());
}

// Runs before translators_ is destroyed, so each pointer is still valid when Qt lets go of it.
InstalledTranslations::~InstalledTranslations() {
    for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
}

}  // namespace velory::app
