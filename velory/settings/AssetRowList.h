// AssetRowList: the rows of the engine and language tab's two sections, one per speech
// asset or translation pack, keyed by its identifier: the name in `monoBody`,
// `inkSecondary`, a flexible space, the AssetStatusBadge and, where the item offers it, the
// "asset.download" button in `monoCaption`. setItems() keeps the row widgets while the keys
// stay the same and in the same order (a progress update moves the bar in place), and
// builds them again otherwise. GUI thread.
#pragma once

#include "velory/settings/AssetStatusBadge.h"

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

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
    };
    struct Row {
        std::string key;
        QLabel* label;
        AssetStatusBadge* badge;
        QPushButton* button;  // null when the item offers no download
    };

    explicit AssetRowList(QWidget* parent = nullptr);

    void setItems(const std::vector<Item>& items);
    const std::vector<Row>& rows() const { return rows_; }

Q_SIGNALS:
    void downloadClicked(const std::string& key);

private:
    void rebuild(const std::vector<Item>& items);

    QVBoxLayout* column_;
    std::vector<Row> rows_;
};

}  // namespace velory::app
