// DictionaryEditor: what the user dictionary tab does, apart from its widgets. The store is
// the only source of truth: every change writes one whole entry (or deletes one) and then
// reads the complete list back into AppState::userDictionary, through the same routine that
// loads it at start-up; `rows`, the tab's editable copy, follows that property.
//
// - The add row: `newFrom` and `newTo`; addEntry trims spaces and tabs (not line breaks),
//   does nothing while either side is blank, empties both inputs at once and saves a new,
//   enabled entry without a note. No duplicate check: the same pair twice is two entries.
// - Rows: typing changes `rows` only. startRowTask copies the row's whole entry from `rows`
//   at the moment of the event and saves or deletes that copy, so a switch change also saves
//   the text typed in the same row.
// - syncRows replaces `rows` with AppState's list; unsubmitted text goes with it. It runs
//   when the tab appears and whenever AppState's list changes, and it writes nothing.
//
// Store failures are not reported: a failed save or delete still reloads, and a list that
// did not change does not sync, so a row whose save failed keeps showing its edit. The
// tasks are not tracked by the tab: each ends with its reload, also when the tab is gone.
// GUI thread.
#pragma once

#include "VeloryCore/storage/DictionaryEntry.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velory::app {

class AppState;

class DictionaryEditor final : public QObject {
    Q_OBJECT

public:
    enum class RowOperation { save, remove };

    explicit DictionaryEditor(AppState& appState, QObject* parent = nullptr);

    // The two terms of the add row, trimmed of spaces and tabs; none while either is blank.
    static std::optional<std::pair<QString, QString>> trimmedPair(const QString& from, const QString& to);

    const QString& newFrom() const { return newFrom_; }
    const QString& newTo() const { return newTo_; }
    void setNewFrom(const QString& text);
    void setNewTo(const QString& text);
    bool canAdd() const { return trimmedPair(newFrom_, newTo_).has_value(); }
    void addEntry();

    const std::vector<DictionaryEntry>& rows() const { return rows_; }
    // Edits of a row, kept in `rows` until the row is submitted.
    void setRowFrom(const Uuid& id, const QString& text);
    void setRowTo(const Uuid& id, const QString& text);
    void setRowEnabled(const Uuid& id, bool enabled);
    // Starts the operation with the row's entry as `rows` holds it now; nothing for a row
    // that is no longer there.
    void startRowTask(const Uuid& id, RowOperation operation);
    void syncRows();

    // Store the entry whole (or delete it by id), then reload; without a store, nothing.
    void saveEntry(const DictionaryEntry& entry);
    void deleteEntry(const DictionaryEntry& entry);
    void reloadDictionary();

    // Tasks started from this editor that have not reached their end (for tests).
    int runningTasks() const { return runningTasks_; }

Q_SIGNALS:
    void inputsChanged();
    void rowsReset();
    void rowChanged(const Uuid& id);
    void tasksFinished();

private:
    DictionaryEntry* row(const Uuid& id);
    // The task's work with the store, then the reload; `editor` only counts it.
    static QCoro::Task<void> run(QPointer<AppState> appState, QPointer<DictionaryEditor> editor, RowOperation operation,
                                 DictionaryEntry entry);
    void taskEnded();

    AppState& appState_;
    QString newFrom_;
    QString newTo_;
    std::vector<DictionaryEntry> rows_;
    int runningTasks_ = 0;
};

}  // namespace velory::app
