// TranslationPicker: the compact menu of the meeting and monologue windows that turns live
// translation off or chooses its target language. Each offered language says whether the
// engine can translate into it from the recording's language: nothing more when its pack
// is installed, " — " and "needs a download" when it can be fetched, " — " and "not
// supported" (and disabled) when it cannot. The recording's own language is not offered.
//
// What the menu and the closed button show is decided by the plain functions below, which
// tests drive without pixels; the widget only renders them.
//
// The list of languages is fetched once (again only while it came back empty) when the
// picker is first shown and whenever the source language changes; the pair statuses are
// asked again then and whenever another window of the application gets the focus (a pack
// installed meanwhile shows up). Statuses are asked one at a time on the pool and replace
// the map in one step, so the menu never shows half an update; a newer refresh wins over
// an older one still running.
//
// GUI thread. The service, the backend and the pool must outlive the picker.
#pragma once

#include "velory/translation/LiveTranslationService.h"

#include <QColor>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velory::app {

using TranslationStatuses = std::map<QString, TranslationPairStatus>;

struct TranslationMenuEntry {
    std::optional<QString> code;  // none: the entry that turns translation off
    QString text;
    bool checked = false;
    bool enabled = true;

    bool operator==(const TranslationMenuEntry&) const = default;
};

struct TranslationPickerLabel {
    QString text;
    QColor color;

    bool operator==(const TranslationPickerLabel&) const = default;
};

// The supported languages less the source's own, in their order.
std::vector<TranslationTargetFilter::Target> offeredTranslationTargets(
    const std::vector<TranslationTargetFilter::Target>& targets, const std::optional<QString>& sourceCode);

// The menu: the off entry first, then one entry per offered target.
std::vector<TranslationMenuEntry> translationMenuEntries(const std::optional<QString>& targetLanguageCode,
                                                         const std::vector<TranslationTargetFilter::Target>& offered,
                                                         const TranslationStatuses& statuses);

// The closed button: "off" in the tertiary ink, or "Translate to <language>" in the accent.
TranslationPickerLabel translationPickerLabel(const std::optional<QString>& targetLanguageCode,
                                              const QPalette& appearance);

class TranslationPicker final : public QToolButton {
    Q_OBJECT

public:
    TranslationPicker(LiveTranslationService& service, std::shared_ptr<TranslationBackend> backend,
                      QThreadPool& pool, std::optional<QString> sourceCode, QWidget* parent = nullptr);

    const std::optional<QString>& sourceCode() const { return sourceCode_; }
    void setSourceCode(const std::optional<QString>& sourceCode);

    const std::vector<TranslationTargetFilter::Target>& targets() const { return targets_; }
    const TranslationStatuses& statuses() const { return statuses_; }
    QMenu* languageMenu() const { return menu_; }

    // Asks the status of every offered target and replaces the map when all are in.
    QCoro::Task<> refreshStatuses();
    // Whether a load of the languages or a refresh of the statuses is under way.
    bool isBusy() const { return busy_ > 0; }

Q_SIGNALS:
    // After `targets` was filled.
    void targetsLoaded();
    // After `statuses` was replaced.
    void statusesReplaced();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> load();
    void rebuildMenu();
    void updateLabel();

    LiveTranslationService& service_;
    std::shared_ptr<TranslationBackend> backend_;
    QThreadPool& pool_;
    std::optional<QString> sourceCode_;
    std::vector<TranslationTargetFilter::Target> targets_;
    TranslationStatuses statuses_;
    std::uint64_t refreshRound_ = 0;
    int busy_ = 0;  // running loads and refreshes  // the latest refresh; older ones drop their answers
    bool shownOnce_ = false;
    QMenu* menu_;
};

}  // namespace velory::app
