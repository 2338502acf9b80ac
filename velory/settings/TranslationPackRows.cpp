/*
 * Lists translation targets with their pack status and runs the downloads asked for from the rows.
 * The work is in three coroutines that start on the GUI thread, wait for pool work and resume to
 * update state_, from which updateRows() rebuilds the list. Both the appearance and a download end
 * in refreshStatuses(), so the rows show what the engine reports and not what a request assumed.
 * After each wait a coroutine checks that the widget still exists before it touches a member.
 */
#include "velory/settings/TranslationPackRows.h"

#include "velory/ui/DesignTokens.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/tasks/PoolTask.h"

#include <QCoroFuture>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <ranges>

namespace velory::app {

// ---- TranslationPackState ----

std::vector<TranslationPackState::Target> TranslationPackState::visibleTargets() const {
    std::vector<Target> visible;
    std::ranges::copy_if(targets, std::back_inserter(visible),
                         [](const Target& target) { return target.code != kSourceLanguage; });
    return visible;
}

AssetStatus TranslationPackState::assetStatus(const std::string& code) const {
    const auto found = statuses.find(code);
    if (found == statuses.end()) return AssetStatus::downloading(0);
    switch (found->second) {
    case TranslationPairStatus::installed:
        return AssetStatus::ready();
    case TranslationPairStatus::supported:
        return AssetStatus::downloadRequired();
    case TranslationPairStatus::unsupported:
        return AssetStatus::unavailable("unsupported");
    case TranslationPairStatus::downloading:
        return AssetStatus::downloading(0);
    }
    // A value the engine added later: shown as not yet known.
    return AssetStatus::downloading(0);
}

bool TranslationPackState::offersDownload(const std::string& code) const {
    const auto found = statuses.find(code);
    return found != statuses.end() && found->second == TranslationPairStatus::supported;
}

// Asking for "en" twice keeps one configuration and invalidates it the second time; asking for
// "fr" then replaces it. The reference points into this state and changes with the next request,
// so a task that waits needs its own copy.
const TranslationConfiguration& TranslationPackState::requestDownload(const std::string& code) {
    if (downloadConfiguration && downloadConfiguration->source() == kSourceLanguage &&
        downloadConfiguration->target() == code) {
        downloadConfiguration->invalidate();
    } else {
        downloadConfiguration = TranslationConfiguration(std::string(kSourceLanguage), code);
    }
    return *downloadConfiguration;
}

// ---- TranslationPackRows ----

TranslationPackRows::TranslationPackRows(std::shared_ptr<TranslationBackend> backend, QThreadPool& pool,
                                         QWidget* parent)
    : QWidget(parent), backend_(std::move(backend)), pool_(pool) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new AssetRowList(this);
    layout->addWidget(list_);
    connect(list_, &AssetRowList::downloadClicked, this, &TranslationPackRows::requestDownload);
}

TranslationPackRows::~TranslationPackRows() {
    appearance_.request_stop();
    lifetime_.request_stop();
}

void TranslationPackRows::appeared() {
    // A stop_source cannot be reset once stopped, so each appearance gets a fresh one.
    appearance_ = std::stop_source();
    appearance(appearance_.get_token());
}

void TranslationPackRows::disappeared() { appearance_.request_stop(); }

// Tied to the widget's lifetime and not to the appearance, so disappeared() does not end this
// refresh.
void TranslationPackRows::startRefresh() { refreshStatuses(lifetime_.get_token()); }

void TranslationPackRows::requestDownload(const std::string& code) {
    translationTask(state_.requestDownload(code));
}

QCoro::Task<> TranslationPackRows::appearance(std::stop_token stop) {
    const QPointer<TranslationPackRows> self(this);
    ++pendingTasks_;
    QCoro::Task<std::vector<TranslationPackState::Target>> listing =
        LiveTranslationService::supportedLanguages(backend_, pool_);
    std::vector<TranslationPackState::Target> targets = co_await listing;
    if (!self) co_return;
    if (!stop.stop_requested()) {
        // Equal targets leave the rows and the signal alone, but the statuses are still queried
        // again below.
        if (targets != state_.targets) {
            state_.targets = std::move(targets);
            updateRows();
            Q_EMIT targetsChanged();
        }
        // The nested refresh counts as a task of its own: pendingTasks_ rises by 2 for one full
        // appearance and taskFinished fires twice, first for the refresh.
        QCoro::Task<> refreshed = refreshStatuses(stop);
        co_await refreshed;
        if (!self) co_return;
    }
    taskEnded();
}

QCoro::Task<> TranslationPackRows::refreshStatuses(std::stop_token stop) {
    const QPointer<TranslationPackRows> self(this);
    ++pendingTasks_;
    // The pool function holds its own reference to the backend and never uses this, since the rows
    // can be destroyed while a query runs.
    const std::shared_ptr<TranslationBackend> backend = backend_;
    std::map<std::string, TranslationPairStatus> statuses;
    // One query after the other, each off the GUI thread.
    for (const TranslationPackState::Target& target : state_.visibleTargets()) {
        QFuture<TranslationPairStatus::Value> query = runOnPool(pool_, [backend, code = target.code] {
            return backend->status(TranslationPackState::kSourceLanguage, code).value;
        });
        const TranslationPairStatus::Value status = co_await query;
        if (!self) co_return;
        // Leaves with a partial map, which the check after the loop discards; the task is still
        // counted as ended.
        if (stop.stop_requested()) break;
        statuses.insert_or_assign(target.code, TranslationPairStatus(status));
    }
    if (!stop.stop_requested()) {
        state_.statuses = std::move(statuses);
        updateRows();
        Q_EMIT statusesChanged();
    }
    taskEnded();
}

// Takes the configuration by value, because another request can change the stored one while this
// task waits.
QCoro::Task<> TranslationPackRows::translationTask(TranslationConfiguration configuration) {
    const QPointer<TranslationPackRows> self(this);
    ++pendingTasks_;
    // The lifetime token lets a preparation go on after the tab is hidden. Catching everything
    // inside the pool function keeps a failed preparation from skipping the refresh that follows.
    QFuture<void> prepared = runOnPool(pool_, [backend = backend_, configuration, stop = lifetime_.get_token()] {
        try {
            backend->makeSession(configuration)->prepare(stop);
        } catch (...) {
            // What the engine could not fetch shows in the statuses refreshed next.
        }
    });
    co_await prepared;
    if (!self) co_return;
    QCoro::Task<> refreshed = refreshStatuses(lifetime_.get_token());
    co_await refreshed;
    if (!self) co_return;
    taskEnded();
}

void TranslationPackRows::taskEnded() {
    // Counted down before the signal, so a slot that sees pendingTasks() at 0 knows no task is
    // left.
    --pendingTasks_;
    Q_EMIT taskFinished();
}

void TranslationPackRows::updateRows() {
    std::vector<AssetRowList::Item> items;
    for (const TranslationPackState::Target& target : state_.visibleTargets()) {
        items.push_back({target.code, LiveTranslationService::displayName(QString::fromStdString(target.code)),
                         state_.assetStatus(target.code), state_.offersDownload(target.code)});
    }
    list_->setItems(items);
}

}  // namespace velory::app
