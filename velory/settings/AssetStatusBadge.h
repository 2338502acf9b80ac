// AssetStatusBadge: the status of a speech asset or a translation pack, drawn from an
// AssetStatus in one of four layouts, each in `monoCaption`, `inkTertiary`:
// - ready: "checkmark.circle.fill" in `accent`, then "asset.ready";
// - downloading: a determinate bar 60 wide at the fraction, then "asset.downloading" (no
//   percentage);
// - downloadRequired: "asset.download_required";
// - unavailable: "asset.unavailable" (the reason is not shown).
// assetBadgeContent() is the decision; the widget shows it. GUI thread.
#pragma once

#include "velory/ui/TokenLabel.h"

#include "VeloryCore/transcription/SpeechLocaleAsset.h"

#include <QWidget>

#include <optional>

class QProgressBar;

namespace velory::app {

struct AssetBadgeContent {
    bool checkmark = false;
    std::optional<double> bar;  // the progress fraction, when a bar is shown
    const char* textKey = "";

    bool operator==(const AssetBadgeContent& other) const {
        return checkmark == other.checkmark && bar == other.bar && std::string_view(textKey) == other.textKey;
    }
};

AssetBadgeContent assetBadgeContent(const AssetStatus& status);

class AssetStatusBadge final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 4;
    static constexpr int kBarWidth = 60;
    static constexpr int kBarSteps = 1000;
    static constexpr const char* kReadySymbol = "checkmark.circle.fill";

    explicit AssetStatusBadge(const AssetStatus& status, QWidget* parent = nullptr);

    void setStatus(const AssetStatus& status);
    const AssetStatus& status() const { return status_; }

    QWidget* checkmark() const { return checkmark_; }
    QProgressBar* bar() const { return bar_; }
    TokenLabel* text() const { return text_; }

private:
    AssetStatus status_;
    QWidget* checkmark_;
    QProgressBar* bar_;
    TokenLabel* text_;
};

}  // namespace velory::app
