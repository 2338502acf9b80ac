#include "velory/settings/AssetRowList.h"

#include "velory/ui/DesignTokens.h"
#include "velory/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {

AssetRowList::AssetRowList(QWidget* parent) : QWidget(parent) {
    // Takes the focus of a download button that is disabled or goes (keepFocusFrom).
    setFocusPolicy(Qt::ClickFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(form::kRowSpacing);
}

void AssetRowList::setItems(const std::vector<Item>& given) {
    std::vector<Item> items = given;
    const bool sameKeys = items.size() == rows_.size() && std::ranges::all_of(items, [&](const Item& item) {
        return std::ranges::find(rows_, item.key, &Row::key) != rows_.end();
    });
    if (sameKeys) {
        // The rows stay where they are: a new order would move the row under the pointer.
        std::ranges::sort(items, {}, [&](const Item& item) {
            return std::ranges::find(rows_, item.key, &Row::key) - rows_.begin();
        });
    } else {
        rebuild(items);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const Item& item = items[i];
        row.label->setText(item.name);
        row.badge->setStatus(item.status);
        if (item.offersDownload && row.button == nullptr) {
            row.button = new QPushButton(qtTrId("asset.download"), this);
            row.button->setFont(tokens::monoCaption());
            row.button->setAccessibleName(qtTrId("asset.download") + QLatin1Char(' ') + item.name);
            connect(row.button, &QPushButton::clicked, this, [this, key = row.key] { Q_EMIT downloadClicked(key); });
            row.line->addWidget(row.button);
            row.button->show();
        } else if (!item.offersDownload && row.button != nullptr) {
            keepFocusFrom(row.button);
            delete row.button;
            row.button = nullptr;
        }
        if (row.button != nullptr) {
            if (!item.downloadEnabled) keepFocusFrom(row.button);
            row.button->setEnabled(item.downloadEnabled);
        }
        //% "Download failed: %1"
        row.failure->setText(item.failure.isEmpty() ? QString() : qtTrId("asset.download_failed %1").arg(item.failure));
        row.failure->setVisible(!item.failure.isEmpty());
    }
}

void AssetRowList::keepFocusFrom(QWidget* widget) {
    // A focused widget that is disabled or goes hands its focus to the next one in the
    // chain, and the scroll area around scrolls to wherever that lands: with every download
    // button disabled at once, the end of the list. The list itself holds it instead.
    QWidget* focus = window()->focusWidget();
    if (focus != nullptr && (focus == widget || widget->isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
}

void AssetRowList::rebuild(const std::vector<Item>& items) {
    keepFocusFrom(this);
    for (const Row& row : rows_) {
        QLayoutItem* block = column_->takeAt(0);
        delete row.label;
        delete row.badge;
        delete row.button;
        delete row.failure;
        delete block;
    }
    rows_.clear();
    for (const Item& item : items) {
        auto* block = new QVBoxLayout;
        block->setSpacing(form::kRowSpacing / 2);
        auto* line = new QHBoxLayout;
        Row row{item.key, new TokenLabel(item.name, tokens::monoBody(), tokens::inkSecondary(), this),
                new AssetStatusBadge(item.status, this), nullptr,
                new TokenLabel(QString(), tokens::monoCaption(), tokens::danger(), this), line};
        row.failure->setObjectName(QStringLiteral("assetDownloadFailure"));
        row.failure->setWordWrap(true);
        line->addWidget(row.label);
        line->addStretch(1);
        line->addWidget(row.badge);
        block->addLayout(line);
        block->addWidget(row.failure);
        column_->addLayout(block);
        row.label->show();
        row.badge->show();
        row.failure->hide();
        rows_.push_back(row);
    }
}

}  // namespace velory::app
