// TranslationErrorBanner: the one-line strip a meeting or monologue window shows above its
// transcript while live translation has an error: the service's message (plain text, at most
// two lines), a button that opens the place where the engine's language packs are managed,
// and a close button. Both buttons only run the actions the window gives: the windows open
// the language settings and turn translation off.
//
// forService() builds the banner as both windows use it: shown only while the service has
// an error message, dismissed by turning translation off for the window's source language.
//
// GUI thread.
#pragma once

#include "velory/translation/LiveTranslationService.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velory::app {

class TranslationErrorBanner final : public QFrame {
    Q_OBJECT

public:
    using Action = std::function<void()>;
    // Opens a URL on the desktop (QDesktopServices::openUrl in the application).
    using UrlOpener = std::function<bool(const QUrl&)>;

    TranslationErrorBanner(QString message, Action onOpenSettings, Action onDismiss, QWidget* parent = nullptr);

    // The banner of a window's service: follows its error message and turns translation off
    // when dismissed. `sourceCode` gives the window's source language at that moment.
    static TranslationErrorBanner* forService(LiveTranslationService& service,
                                              std::shared_ptr<TranslationBackend> backend,
                                              std::function<std::optional<QString>()> sourceCode,
                                              UrlOpener opener, QWidget* parent);

    // Opens the backend's language-pack place with `opener`; nothing when it has none (or
    // its address is not a valid URL). The opener's outcome is ignored.
    static void openLanguageSettings(const TranslationBackend& backend, const UrlOpener& opener);

    QString message() const { return messageLabel_->text(); }
    void setMessage(const QString& message);

    QPushButton* openSettingsButton() const { return openSettingsButton_; }
    QToolButton* dismissButton() const { return dismissButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    Action onOpenSettings_;
    Action onDismiss_;
    QLabel* symbol_;
    QLabel* messageLabel_;
    QPushButton* openSettingsButton_;
    QToolButton* dismissButton_;
    bool applyingColors_ = false;
};

}  // namespace velory::app
