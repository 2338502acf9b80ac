#include "velory/settings/AssetStatusBadge.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolWidgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace velory::app {

AssetBadgeContent assetBadgeContent(const AssetStatus& status) {
    switch (status.kind()) {
    case AssetStatus::Kind::ready:
        return {true, std::nullopt, "asset.ready"};
    case AssetStatus::Kind::downloading:
        return {false, std::clamp(status.progress(), 0.0, 1.0), "asset.downloading"};
    case AssetStatus::Kind::downloadRequired:
        return {false, std::nullopt, "asset.download_required"};
    case AssetStatus::Kind::unavailable:
        break;
    }
    return {false, std::nullopt, "asset.unavailable"};
}

AssetStatusBadge::AssetStatusBadge(const AssetStatus& status, QWidget* parent)
    : QWidget(parent), status_(status) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    const int side = QFontMetrics(tokens::monoCaption()).height();
    checkmark_ = new SymbolLabel(QString::fromLatin1(kReadySymbol), side, tokens::accent(), this);
    row->addWidget(checkmark_, 0, Qt::AlignVCenter);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedSize(kBarWidth, std::max(4, side / 2));
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    text_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setStatus(status);
}

void AssetStatusBadge::setStatus(const AssetStatus& status) {
    status_ = status;
    const AssetBadgeContent content = assetBadgeContent(status);
    checkmark_->setVisible(content.checkmark);
    bar_->setVisible(content.bar.has_value());
    if (content.bar) bar_->setValue(static_cast<int>(std::lround(*content.bar * kBarSteps)));
    text_->setText(qtTrId(content.textKey));
}

}  // namespace velory::app
