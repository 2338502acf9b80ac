/*
 * A row with a symbol, a message and two buttons, whose actions are passed in as functions.
 * forService() ties it to a LiveTranslationService: the service's error text decides both the
 * wording and whether the banner is visible, and dismissing it turns translation off. Colours are
 * worked out from the parent's palette and applied again whenever the palette changes.
 */
#include "velory/translation/TranslationErrorBanner.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolImage.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>

namespace velory::app {
namespace {

constexpr int kSpacing = 4;
constexpr int kHorizontalPadding = 16;
constexpr int kVerticalPadding = 4;
constexpr int kMessageLines = 2;
const QString kBannerSymbol = QStringLiteral("translate");
const QString kCloseSymbol = QStringLiteral("xmark");

}  // namespace

TranslationErrorBanner::TranslationErrorBanner(QString message, Action onOpenSettings, Action onDismiss,
                                               QWidget* parent)
    : QFrame(parent), onOpenSettings_(std::move(onOpenSettings)), onDismiss_(std::move(onDismiss)) {
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(kSpacing);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);

    symbol_ = new QLabel(this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    messageLabel_ = new QLabel(this);
    // Plain text keeps markup characters in a message from being interpreted.
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setFont(tokens::monoCaption());
    // Wrapped text is capped at two lines: a line spacing of 15 gives a maximum height of 30, and
    // the rest is cut off.
    messageLabel_->setMaximumHeight(QFontMetrics(tokens::monoCaption()).lineSpacing() * kMessageLines);
    row->addWidget(messageLabel_, 1, Qt::AlignVCenter);

    openSettingsButton_ = new QPushButton(qtTrId("translation.open_settings"), this);
    openSettingsButton_->setFont(tokens::monoCaption());
    row->addWidget(openSettingsButton_, 0, Qt::AlignVCenter);

    dismissButton_ = new QToolButton(this);
    dismissButton_->setAutoRaise(true);  // the plain style: the symbol alone
    dismissButton_->setFont(tokens::monoCaption());
    row->addWidget(dismissButton_, 0, Qt::AlignVCenter);

    connect(openSettingsButton_, &QPushButton::clicked, this, [this] {
        if (onOpenSettings_) onOpenSettings_();
    });
    connect(dismissButton_, &QToolButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });
    // Comes after all the children are made, since these two calls use the labels and the dismiss
    // button.
    setMessage(message);
    applyColors();
}

// Dismissing calls configure() without a target, which clears the error; the resulting signal runs
// follow and hides the banner. The buttons' functions keep a reference to the service and call
// sourceCode unchecked, so the service must outlive the banner's use and sourceCode must not be
// empty.
TranslationErrorBanner* TranslationErrorBanner::forService(LiveTranslationService& service,
                                                           std::shared_ptr<TranslationBackend> backend,
                                                           std::function<std::optional<QString>()> sourceCode,
                                                           UrlOpener opener, QWidget* parent) {
    auto* banner = new TranslationErrorBanner(
        service.errorMessage().value_or(QString()),
        [backend, opener = std::move(opener)] { openLanguageSettings(*backend, opener); },
        [&service, sourceCode = std::move(sourceCode)] { service.configure(std::nullopt, sourceCode()); }, parent);
    const auto follow = [banner, &service] {
        const std::optional<QString>& message = service.errorMessage();
        if (message) banner->setMessage(*message);
        banner->setVisible(message.has_value());
    };
    // With the banner as context, the connection ends when the banner is destroyed.
    connect(&service, &LiveTranslationService::errorMessageChanged, banner, follow);
    // The signal reports only later changes, so an error already present has to be picked up here.
    follow();
    return banner;
}

void TranslationErrorBanner::openLanguageSettings(const TranslationBackend& backend, const UrlOpener& opener) {
    const std::optional<std::string> location = backend.languagePackLocation();
    if (!location || !opener) return;
    const QUrl url(QString::fromStdString(*location), QUrl::StrictMode);
    // A location such as "engine-language" parses as a relative URL without a scheme and is
    // dropped, while "velory-settings:engine-language" goes to the opener.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    opener(url);
}

void TranslationErrorBanner::setMessage(const QString& message) { messageLabel_->setText(message); }

void TranslationErrorBanner::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // setPalette() in applyColors() itself causes a PaletteChange; the flag keeps that event from
    // starting applyColors() again.
    if (event->type() == QEvent::PaletteChange && !applyingColors_) applyColors();
}

void TranslationErrorBanner::applyColors() {
    applyingColors_ = true;
    // Resolved against the parent's palette because the banner's own Window colour is overwritten
    // below and no longer shows the surrounding appearance.
    const QPalette appearance = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    QPalette colours = palette();
    colours.setColor(QPalette::Window, tokens::surfaceRaised().resolve(appearance));
    setPalette(colours);
    tokens::applyTextColor(*messageLabel_, tokens::inkSecondary(), appearance);
    const QColor tertiary = tokens::inkTertiary().resolve(appearance);
    // Both symbols are squares as high as the caption font, so they match the text beside them.
    const int symbolSize = QFontMetrics(tokens::monoCaption()).height();
    symbol_->setPixmap(SymbolImage::render(kBannerSymbol, QSize(symbolSize, symbolSize), tertiary, devicePixelRatioF()));
    dismissButton_->setIcon(QIcon(SymbolImage::render(kCloseSymbol, QSize(symbolSize, symbolSize), tertiary, devicePixelRatioF())));
    dismissButton_->setIconSize(QSize(symbolSize, symbolSize));
    applyingColors_ = false;
}

}  // namespace velory::app
