#include "velory/settings/AssetRowList.h"

#include "velory/DesignTokens.h"
#include "velory/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {

AssetRowList::AssetRowList(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(form::kRowSpacing);
}

void AssetRowList::setItems(const std::vector<Item>& items) {
    if (!std::ranges::equal(items, rows_, {}, &Item::key, &Row::key)) rebuild(items);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const Item& item = items[i];
        row.label->setText(item.name);
        row.badge->setStatus(item.status);
        if (item.offersDownload && row.button == nullptr) {
            row.button = new QPushButton(qtTrId("asset.download"), this);
            row.button->setFont(tokens::monoCaption());
            connect(row.button, &QPushButton::clicked, this, [this, key = row.key] { Q_EMIT downloadClicked(key); });
            static_cast<QHBoxLayout*>(column_->itemAt(static_cast<int>(i))->layout())->addWidget(row.button);
            row.button->show();
        } else if (!item.offersDownload && row.button != nullptr) {
            delete row.button;
            row.button = nullptr;
        }
        if (row.button != nullptr) row.button->setEnabled(item.downloadEnabled);
    }
}

void AssetRowList::rebuild(const std::vector<Item>& items) {
    for (const Row& row : rows_) {
        QLayoutItem* line = column_->takeAt(0);
        delete row.label;
        delete row.badge;
        delete row.button;
        delete line;
    }
    rows_.clear();
    for (const Item& item : items) {
        auto* line = new QHBoxLayout;
        Row row{item.key, new TokenLabel(item.name, tokens::monoBody(), tokens::inkSecondary(), this),
                new AssetStatusBadge(item.status, this), nullptr};
        line->addWidget(row.label);
        line->addStretch(1);
        line->addWidget(row.badge);
        column_->addLayout(line);
        row.label->show();
        row.badge->show();
        rows_.push_back(row);
    }
}

}  // namespace velory::app
