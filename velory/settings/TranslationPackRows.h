// The translation section of the engine and language tab: one row per language the
// translation engine offers, with the status of the pack for translating Japanese into it,
// and a download button for packs that can be installed.
//
// TranslationPackState holds the decisions as plain values: the targets, the statuses the
// engine reported, the rows shown (every target but exactly "ja", the fixed source), the
// badge status of a row, and the pending download configuration, which a request for the
// same pair invalidates and a request for another pair replaces.
//
// TranslationPackRows is the widget. When it appears it loads the targets and queries every
// status; refreshStatuses() asks the engine one pair after another on the pool and assigns
// the whole map once at the end, so the old statuses stay until then. Refreshes are not
// merged: of overlapping ones the last to finish decides. A download request runs the
// translation task: a session of the configuration prepares the pair on the pool (its error
// is dropped), then the statuses are refreshed.
//
// GUI thread. The backend and the pool must outlive the rows; destroying the rows stops a
// preparation that waits in the engine.
#pragma once

#include "velory/settings/AssetRowList.h"

#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/sessions/TranslationTargetFilter.h"

#include <QCoroTask>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QThreadPool;

namespace velory::app {

class TranslationPackState {
public:
    using Target = TranslationTargetFilter::Target;
    static constexpr const char* kSourceLanguage = "ja";

    // In the order the engine's language list gives them.
    std::vector<Target> targets;
    // Keyed by a target's code; holds whatever the engine answered, also a value it adds later.
    std::map<std::string, TranslationPairStatus> statuses;
    std::optional<TranslationConfiguration> downloadConfiguration;

    std::vector<Target> visibleTargets() const;
    // installed: ready; supported: downloadRequired; unsupported: unavailable("unsupported");
    // no entry yet and any other value: downloading at 0.
    AssetStatus assetStatus(const std::string& code) const;
    // Only a pack the engine reports as supported can be asked for.
    bool offersDownload(const std::string& code) const;
    // The same pair again invalidates the configuration in place; another pair replaces it.
    // Returns the configuration the translation task is to run for.
    const TranslationConfiguration& requestDownload(const std::string& code);
};

class TranslationPackRows final : public QWidget {
    Q_OBJECT

public:
    TranslationPackRows(std::shared_ptr<TranslationBackend> backend, QThreadPool& pool, QWidget* parent = nullptr);
    ~TranslationPackRows() override;

    const TranslationPackState& state() const { return state_; }
    // Keyed by the targets' codes.
    const std::vector<AssetRowList::Row>& rows() const { return list_->rows(); }
    // Tasks started and not yet finished (loads, refreshes, translation tasks).
    int pendingTasks() const { return pendingTasks_; }

    // The appearance task: the targets, then every status. Ended by disappeared().
    void appeared();
    void disappeared();
    // A new refresh of every status; runs beside any other.
    void startRefresh();
    void requestDownload(const std::string& code);

Q_SIGNALS:
    void statusesChanged();
    void targetsChanged();
    // A task of the rows has ended.
    void taskFinished();

private:
    QCoro::Task<> appearance(std::stop_token stop);
    QCoro::Task<> refreshStatuses(std::stop_token stop);
    QCoro::Task<> translationTask(TranslationConfiguration configuration);
    void taskEnded();
    void updateRows();

    std::shared_ptr<TranslationBackend> backend_;
    QThreadPool& pool_;
    TranslationPackState state_;
    AssetRowList* list_;
    int pendingTasks_ = 0;
    std::stop_source appearance_;
    std::stop_source lifetime_;  // stopped when the rows go
};

}  // namespace velory::app
