#include "velory/settings/DictionaryEditor.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/tasks/PoolTask.h"
#include "velory/tasks/TaskClock.h"

#include "VeloryCore/storage/TranscriptStore.h"

#include <QCoroFuture>
#include <QCoroTask>

#include <algorithm>
#include <chrono>

namespace velory::app {
namespace {

// Spaces and tabs only: the terms are single-line, and a line break is no padding here.
QString trimBlanks(const QString& text) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

DictionaryEditor::DictionaryEditor(AppState& appState, QObject* parent) : QObject(parent), appState_(appState) {
    connect(&appState_, &AppState::userDictionaryChanged, this, &DictionaryEditor::syncRows);
}

std::optional<std::pair<QString, QString>> DictionaryEditor::trimmedPair(const QString& from, const QString& to) {
    QString bareFrom = trimBlanks(from);
    QString bareTo = trimBlanks(to);
    if (bareFrom.isEmpty() || bareTo.isEmpty()) return std::nullopt;
    return std::pair{std::move(bareFrom), std::move(bareTo)};
}

void DictionaryEditor::setNewFrom(const QString& text) {
    if (newFrom_ == text) return;
    newFrom_ = text;
    Q_EMIT inputsChanged();
}

void DictionaryEditor::setNewTo(const QString& text) {
    if (newTo_ == text) return;
    newTo_ = text;
    Q_EMIT inputsChanged();
}

void DictionaryEditor::addEntry() {
    const auto pair = trimmedPair(newFrom_, newTo_);
    if (!pair) return;
    DictionaryEntry entry;
    entry.id = Uuid::random();
    entry.from = pair->first.toStdString();
    entry.to = pair->second.toStdString();
    entry.enabled = true;
    entry.createdAt = std::chrono::time_point_cast<std::chrono::milliseconds>(appState_.taskClock().clock().wallNow());
    // Emptied before anything is stored: the row shows up with the reload.
    newFrom_.clear();
    newTo_.clear();
    Q_EMIT inputsChanged();
    saveEntry(entry);
}

DictionaryEntry* DictionaryEditor::row(const Uuid& id) {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&id](const DictionaryEntry& e) { return e.id == id; });
    return found == rows_.end() ? nullptr : &*found;
}

void DictionaryEditor::setRowFrom(const Uuid& id, const QString& text) {
    if (DictionaryEntry* entry = row(id)) entry->from = text.toStdString();
}

void DictionaryEditor::setRowTo(const Uuid& id, const QString& text) {
    if (DictionaryEntry* entry = row(id)) entry->to = text.toStdString();
}

void DictionaryEditor::setRowEnabled(const Uuid& id, bool enabled) {
    DictionaryEntry* entry = row(id);
    if (entry == nullptr || entry->enabled == enabled) return;
    entry->enabled = enabled;
    Q_EMIT rowChanged(id);
}

void DictionaryEditor::startRowTask(const Uuid& id, RowOperation operation) {
    const DictionaryEntry* entry = row(id);
    if (entry == nullptr) return;
    const DictionaryEntry copy = *entry;
    if (operation == RowOperation::save)
        saveEntry(copy);
    else
        deleteEntry(copy);
}

void DictionaryEditor::syncRows() {
    rows_ = appState_.userDictionary();
    Q_EMIT rowsReset();
}

void DictionaryEditor::saveEntry(const DictionaryEntry& entry) {
    ++runningTasks_;
    run(QPointer<AppState>(&appState_), QPointer<DictionaryEditor>(this), RowOperation::save, entry);
}

void DictionaryEditor::deleteEntry(const DictionaryEntry& entry) {
    ++runningTasks_;
    run(QPointer<AppState>(&appState_), QPointer<DictionaryEditor>(this), RowOperation::remove, entry);
}

void DictionaryEditor::reloadDictionary() { appState_.loadUserDictionary(); }

QCoro::Task<void> DictionaryEditor::run(QPointer<AppState> appState, QPointer<DictionaryEditor> editor,
                                        RowOperation operation, DictionaryEntry entry) {
    std::shared_ptr<TranscriptStore> store = appState ? appState->transcriptStore() : nullptr;
    if (store) {
        try {
            QFuture<void> work = runOnPool(*appState->services().pool, [store, operation, entry] {
                if (operation == RowOperation::save)
                    store->saveDictionaryEntry(entry).get();
                else
                    store->deleteDictionaryEntry(entry.id).get();
            });
            co_await work;
        } catch (const std::exception&) {
            // Not reported; the reload below shows what the store holds.
        }
        if (appState) co_await appState->loadUserDictionary();
    }
    if (editor) editor->taskEnded();
}

void DictionaryEditor::taskEnded() {
    if (--runningTasks_ == 0) Q_EMIT tasksFinished();
}

}  // namespace velory::app
