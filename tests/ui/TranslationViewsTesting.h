// Shared by the translation view tests: the application's own string tables (so menu texts
// read as the user sees them) and light and dark palettes.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QTranslator>

#include <memory>

namespace velory::app::test {

// Installs the English or Japanese strings and the matching default locale for its life.
class ScopedLanguage {
public:
    explicit ScopedLanguage(QLocale::Language language) {
        const bool japanese = language == QLocale::Japanese;
        QLocale::setDefault(japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                     : QLocale(QLocale::English, QLocale::UnitedStates));
        loaded_ = translator_.load(japanese ? QStringLiteral(":/i18n/velory_ja") : QStringLiteral(":/i18n/velory_en"));
        if (loaded_) QApplication::installTranslator(&translator_);
    }
    ~ScopedLanguage() {
        QApplication::removeTranslator(&translator_);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    bool loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

inline QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::ButtonText, Qt::black);
    return palette;
}

inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2A, 0x2C));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1D, 0x1F));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Button, QColor(0x35, 0x34, 0x36));
    palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Highlight, QColor(0x6E, 0x81, 0xF5));
    return palette;
}

}  // namespace velory::app::test
