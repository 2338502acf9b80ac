#include "velory/settings/LegalInfoRows.h"

#include "velory/ui/DesignTokens.h"
#include "velory/platform/UrlOpener.h"
#include "velory/settings/SettingsForm.h"

#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace velory::app {
namespace legal {
namespace {

QUrl page(const char* path) { return QUrl(QString::fromLatin1(kSiteBase) + QLatin1String(path)); }

}  // namespace

const QUrl& termsURL() {
    static const QUrl url = page("/terms");
    return url;
}
const QUrl& privacyURL() {
    static const QUrl url = page("/privacy");
    return url;
}
const QUrl& refundURL() {
    static const QUrl url = page("/refund");
    return url;
}
const QUrl& tokushohoURL() {
    static const QUrl url = page("/tokushoho");
    return url;
}

const std::array<Link, 4>& links() {
    static const std::array<Link, 4> all{Link{"legal.terms", &termsURL}, Link{"legal.privacy", &privacyURL},
                                         Link{"legal.refund", &refundURL}, Link{"legal.tokushoho", &tokushohoURL}};
    return all;
}

}  // namespace legal

// ---- NoticeText ----

QString NoticeText::decodeUtf8(const QByteArray& bytes) {
    // QString::fromUtf8 replaces bad bytes and never fails; the decoder says when it had to.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text;
}

const QString& NoticeText::text() const {
    std::call_once(once_, [this] {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return;
        text_ = decodeUtf8(bytes);
    });
    return text_;
}

const QString& ossNoticeText() {
    static const NoticeText notice(QStringLiteral(":/ThirdPartyLicenses.txt"));
    return notice.text();
}

// ---- ThirdPartyLicensesView ----

ThirdPartyLicensesView::ThirdPartyLicensesView(const QString& text, QWidget* parent) : QDialog(parent) {
    setFixedSize(kWidth, kHeight);
    setWindowTitle(qtTrId("legal.oss_licenses"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    column->addWidget(new TokenLabel(qtTrId("legal.oss_licenses"), tokens::monoLabel(), tokens::inkSecondary(), this));

    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(tokens::monoCaption().pixelSize());  // caption size
    text_->setFont(fixed);
    text_->setPlainText(text);
    // Focus on the text would take Return for itself; Return belongs to Close.
    text_->setFocusPolicy(Qt::ClickFocus);
    column->addWidget(text_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    close_ = new QPushButton(qtTrId("legal.close"), this);
    close_->setDefault(true);
    close_->setAutoDefault(true);
    bottom->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(bottom);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    close_->setFocus();
}

// ---- LegalInfoRows ----

LegalInfoRows::LegalInfoRows(UrlOpener& opener, const QString& (*notice)(), QWidget* parent)
    : QWidget(parent), opener_(opener), notice_(notice) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(form::kRowSpacing);
    for (std::size_t i = 0; i < legal::links().size(); ++i) {
        const legal::Link& link = legal::links()[i];
        auto* row = makeLinkButton(qtTrId(link.titleKey), this);
        connect(row, &QPushButton::clicked, this, [this, url = link.url] { opener_.open(url()); });
        rows_[i] = row;
    }
    rows_[4] = makeLinkButton(qtTrId("legal.oss_licenses"), this);
    connect(rows_[4], &QPushButton::clicked, this, &LegalInfoRows::showLicenses);
    for (QPushButton* row : rows_) column->addWidget(row, 0, Qt::AlignLeft);
}

void LegalInfoRows::showLicenses() {
    if (sheet_) return;
    sheet_ = new ThirdPartyLicensesView(notice_(), this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] { sheet_ = nullptr; });
    sheet_->open();
}

}  // namespace velory::app
