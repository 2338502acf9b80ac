// The pieces the history tabs share: the
// search bar at the top of each tab, the centred empty and error states, the content stack
// that shows one of them, and the delayed search of the typing rule.
#pragma once

#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/tasks/TaskClock.h"
#include "velory/ui/TokenLabel.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class QMessageBox;
class QProgressBar;

namespace velory::app {

enum class HistoryContent;

// A panel filled with the raised surface colour.
class RaisedPanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The bar at the top of a tab: magnifier, search field, clear and delete-all buttons.
class SearchHeaderBar final : public RaisedPanel {
    Q_OBJECT

public:
    explicit SearchHeaderBar(QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    SymbolButton* clearButton() const { return clear_; }
    SymbolButton* deleteAllButton() const { return deleteAll_; }

private:
    QLineEdit* field_;
    SymbolButton* clear_;
    SymbolButton* deleteAll_;
};

// Symbol over a text, centred in the space it is given.
class CentredMessage final : public QWidget {
    Q_OBJECT

public:
    CentredMessage(const QString& symbol, int symbolSize, const ColorToken& symbolColor, int spacing,
                   QWidget* parent = nullptr);
    void setText(const QString& text) { label_->setText(text); }
    QString text() const { return label_->text(); }

private:
    TokenLabel* label_;
};

// The content area of a tab: progress, error, list or empty state, one at a time.
class HistoryContentStack final : public QStackedWidget {
    Q_OBJECT

public:
    HistoryContentStack(QWidget* list, CentredMessage* empty, CentredMessage* error, QWidget* parent = nullptr);
    void show(HistoryContent content);
    HistoryContent shown() const { return shown_; }

private:
    QWidget* loading_;
    QWidget* list_;
    CentredMessage* empty_;
    CentredMessage* error_;
    HistoryContent shown_;
};

// The typing rule's delayed search: restart() drops the pending one and runs `search` after
// the delay unless restarted or cancelled before.
class DelayedSearch {
public:
    static constexpr std::chrono::milliseconds kDelay{300};

    DelayedSearch(TaskClock& clock, QObject* owner) : clock_(clock), owner_(owner) {}
    ~DelayedSearch() { cancel(); }
    void restart(std::function<void()> search);
    void cancel();

private:
    static QCoro::Task<> run(TaskClock& clock, std::stop_token stop, QPointer<QObject> owner,
                             std::function<void()> search);

    TaskClock& clock_;
    QObject* owner_;
    std::optional<std::stop_source> pending_;
};

// Opens a window-modal delete alert over `parent`: `title`, `message`, then
// "history.delete_button" (destructive, runs `onConfirm`) and "history.cancel_button"
// (the default and the escape). The alert deletes itself when it closes.
QMessageBox* openDeleteAlert(QWidget* parent, const QString& title, const QString& message,
                             std::function<void()> onConfirm);

// Puts `text` on the clipboard as its only content, text/plain.
void copyPlainText(const QString& text);

}  // namespace velory::app
