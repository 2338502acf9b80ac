// LanguageSettingsLink: where the translation banner's settings button leads. The language
// packs of on-device translation are the language model of our own settings window, so the
// translation backend names address() as its language-pack place and this object routes
// that address, opened through QDesktopServices as any other, to the action the
// application gives (the settings window on its engine-and-language tab). Other addresses
// still go to the desktop.
//
// GUI thread. One at a time: the handler of the scheme is process-wide; the destructor
// removes it.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace velory::app {

class LanguageSettingsLink final : public QObject {
    Q_OBJECT

public:
    explicit LanguageSettingsLink(std::function<void()> openLanguageSettings, QObject* parent = nullptr);
    ~LanguageSettingsLink() override;

    static QString scheme() { return QStringLiteral("velory-settings"); }
    static QString address() { return scheme() + QStringLiteral(":engine-language"); }

public Q_SLOTS:
    // QDesktopServices' handler of the scheme; other places of the scheme are ignored.
    void open(const QUrl& url);

private:
    std::function<void()> openLanguageSettings_;
};

}  // namespace velory::app
