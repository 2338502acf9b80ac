#include "velory/settings/AssetRowList.h"

#include "velory/DesignTokens.h"
#include "velory/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {

AssetRowList::AssetRowList(QWidget* parent) : QWidget(parent) {
    // Holds the focus of a download button that goes away, so it stays in the list.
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
            // Taken out of the focus chain first: a focused widget that goes hands its focus
            // on, and the scroll area would scroll to wherever that lands.
            if (row.button->hasFocus()) setFocus(Qt::OtherFocusReason);
            delete row.button;
            row.button = nullptr;
        }
        if (row.button != nullptr) row.button->setEnabled(item.downloadEnabled);
        //% "Download failed: %1"
        row.failure->setText(item.failure.isEmpty() ? QString() : qtTrId("asset.download_failed %1").arg(item.failure));
        row.failure->setVisible(!item.failure.isEmpty());
    }
}

void AssetRowList::rebuild(const std::vector<Item>& items) {
    if (focusWidget() != nullptr && isAncestorOf(focusWidget())) setFocus(Qt::OtherFocusReason);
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
