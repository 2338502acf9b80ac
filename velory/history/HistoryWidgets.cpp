#include "velory/history/HistoryWidgets.h"

#include "velory/ui/TokenDialog.h"
#include "velory/history/HistoryLogic.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velory::app {

void RaisedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tokens::surfaceRaised().resolve(palette()));
}

SearchHeaderBar::SearchHeaderBar(QWidget* parent) : RaisedPanel(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    row->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 14, tokens::inkTertiary(), this));
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(tokens::monoBody());
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    //% "Search transcripts"
    field_->setPlaceholderText(qtTrId("history.search_placeholder"));
    // The placeholder goes once something is typed; the name stays for assistive technology.
    field_->setAccessibleName(field_->placeholderText());
    row->addWidget(field_, 1);
    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), tokens::inkTertiary(), this);
    clear_->setVisible(false);
    row->addWidget(clear_);
    deleteAll_ = new SymbolButton(QStringLiteral("trash"), tokens::inkTertiary(), this);
    //% "Delete all"
    deleteAll_->setToolTip(qtTrId("history.delete_all_tooltip"));
    deleteAll_->setAccessibleName(deleteAll_->toolTip());
    deleteAll_->setObjectName(QStringLiteral("historyDeleteAll"));
    deleteAll_->setVisible(false);
    row->addWidget(deleteAll_);
}

CentredMessage::CentredMessage(const QString& symbol, int symbolSize, const ColorToken& symbolColor, int spacing,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(spacing);
    column->addStretch(1);
    if (!symbol.isEmpty())
        column->addWidget(new SymbolLabel(symbol, symbolSize, symbolColor, this), 0, Qt::AlignHCenter);
    label_ = new TokenLabel(tokens::monoBody(), tokens::inkTertiary(), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    column->addWidget(label_);
    column->addStretch(1);
}

HistoryContentStack::HistoryContentStack(QWidget* list, CentredMessage* empty, CentredMessage* error, QWidget* parent)
    : QStackedWidget(parent), list_(list), empty_(empty), error_(error), shown_(HistoryContent::loading) {
    loading_ = new QWidget(this);
    auto* column = new QVBoxLayout(loading_);
    auto* progress = new QProgressBar(loading_);
    progress->setRange(0, 0);  // indeterminate
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    QPalette tinted = progress->palette();
    tinted.setColor(QPalette::Highlight, tokens::accent().resolve(palette()));
    progress->setPalette(tinted);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
    addWidget(loading_);
    addWidget(list_);
    addWidget(empty_);
    if (error_) addWidget(error_);
    setCurrentWidget(loading_);
}

void HistoryContentStack::show(HistoryContent content) {
    shown_ = content;
    switch (content) {
    case HistoryContent::loading: setCurrentWidget(loading_); break;
    case HistoryContent::loadError: setCurrentWidget(error_ ? static_cast<QWidget*>(error_) : empty_); break;
    case HistoryContent::list: setCurrentWidget(list_); break;
    case HistoryContent::empty: setCurrentWidget(empty_); break;
    }
}

void DelayedSearch::restart(std::function<void()> search) {
    cancel();
    pending_.emplace();
    run(clock_, pending_->get_token(), QPointer<QObject>(owner_), std::move(search));
}

void DelayedSearch::cancel() {
    if (pending_) pending_->request_stop();
    pending_.reset();
}

QCoro::Task<> DelayedSearch::run(TaskClock& clock, std::stop_token stop, QPointer<QObject> owner,
                                 std::function<void()> search) {
    const bool reached = co_await clock.sleepFor(kDelay, stop);
    if (!reached || stop.stop_requested() || !owner) co_return;
    search();
}

QMessageBox* openDeleteAlert(QWidget* parent, const QString& title, const QString& message,
                             std::function<void()> onConfirm) {
    auto* alert = new QMessageBox(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(title);
    alert->setInformativeText(message);
    //% "Delete"
    QPushButton* confirm = alert->addButton(qtTrId("history.delete_button"), QMessageBox::DestructiveRole);
    //% "Cancel"
    QPushButton* cancel = alert->addButton(qtTrId("history.cancel_button"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    applyDialogTokens(*alert);
    QObject::connect(alert, &QMessageBox::buttonClicked, parent,
                     [confirm, onConfirm = std::move(onConfirm)](QAbstractButton* button) {
                         if (button == confirm) onConfirm();
                     });
    alert->open();
    return alert;
}

void copyPlainText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace velory::app
