// AssetRowList: the rows of the engine and language tab's two sections, one per speech
// asset or translation pack, keyed by its identifier: the name in `monoBody`,
// `inkSecondary`, a flexible space, the AssetStatusBadge and, where the item offers it, the
// "asset.download" button in `monoCaption`; under it, when the item's last download failed,
// why, in `monoCaption` and `danger`. setItems() keeps the row widgets while the same keys
// come again, and in the order the rows already have: a status change (a download starting,
// its progress, its end) updates its row in place instead of moving it, so the row the user
// clicked stays where it is, with its progress, and the list keeps its scroll position. A
// different set of keys builds the rows again in the given order. GUI thread.
#pragma once

#include "velory/settings/AssetStatusBadge.h"

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace velory::app {

class AssetRowList final : public QWidget {
    Q_OBJECT

public:
    struct Item {
        std::string key;
        QString name;
        AssetStatus status;
        bool offersDownload = false;
        bool downloadEnabled = true;
        QString failure{};  // why the last download failed; empty: it did not
    };
    struct Row {
        std::string key;
        QLabel* label;
        AssetStatusBadge* badge;
        QPushButton* button;  // null when the item offers no download
        QLabel* failure;      // hidden while the item has no failure
        QHBoxLayout* line;
    };

    explicit AssetRowList(QWidget* parent = nullptr);

    void setItems(const std::vector<Item>& items);
    const std::vector<Row>& rows() const { return rows_; }

Q_SIGNALS:
    void downloadClicked(const std::string& key);

private:
    void rebuild(const std::vector<Item>& items);
    void keepFocusFrom(QWidget* widget);

    QVBoxLayout* column_;
    std::vector<Row> rows_;
};

}  // namespace velory::app
