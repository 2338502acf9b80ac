// LegalInfoRows: the five rows after the version in the General tab: four links that open
// the maker's legal pages (terms of use, privacy policy, refund policy, notice on commercial
// transactions) in the user's web browser through a UrlOpener, and a link-styled button that
// opens ThirdPartyLicensesView, the licence notices of every component the application ships
// or links.
//
// The notice text is read once per process from the resource ThirdPartyLicenses.txt. GUI
// thread, except NoticeText, which any thread may read.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <mutex>

class QPlainTextEdit;

namespace velory::app {

class UrlOpener;

namespace legal {
// The maker's web site; the four pages are paths under it.
inline constexpr const char* kSiteBase = "https://velory.app";
const QUrl& termsURL();
const QUrl& privacyURL();
const QUrl& refundURL();
const QUrl& tokushohoURL();

struct Link {
    const char* titleKey;
    const QUrl& (*url)();
};
// The four links in the order they are shown.
const std::array<Link, 4>& links();
}  // namespace legal

// A text file read at its first use and kept: a missing file, one that cannot be read, or
// bytes that are not UTF-8 give the empty text. Any thread; the read happens once.
class NoticeText {
public:
    explicit NoticeText(QString path) : path_(std::move(path)) {}
    const QString& text() const;

    // UTF-8 bytes as text; empty when they are not valid UTF-8.
    static QString decodeUtf8(const QByteArray& bytes);

private:
    QString path_;
    mutable std::once_flag once_;
    mutable QString text_;
};

// The notices of the resource ":/ThirdPartyLicenses.txt", read once per process.
const QString& ossNoticeText();

class ThirdPartyLicensesView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 480;

    explicit ThirdPartyLicensesView(const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* textView() const { return text_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPlainTextEdit* text_;
    QPushButton* close_;
};

class LegalInfoRows final : public QWidget {
    Q_OBJECT

public:
    // `notice` gives the sheet's text when it opens (ossNoticeText in the application).
    LegalInfoRows(UrlOpener& opener, const QString& (*notice)() = &ossNoticeText, QWidget* parent = nullptr);

    // The five rows, in order.
    const std::array<QPushButton*, 5>& rows() const { return rows_; }
    // The open sheet, or null.
    ThirdPartyLicensesView* sheet() const { return sheet_; }
    bool showingLicenses() const { return sheet_ != nullptr; }

private:
    void showLicenses();

    UrlOpener& opener_;
    const QString& (*notice_)();
    std::array<QPushButton*, 5> rows_{};
    ThirdPartyLicensesView* sheet_ = nullptr;
};

}  // namespace velory::app
