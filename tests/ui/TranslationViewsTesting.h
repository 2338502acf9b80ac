// Shared by the translation view tests: the application's own string tables (so menu texts
// read as the user sees them) and light and dark palettes.
#pragma once

#include "velory/app/Translations.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include <memory>

namespace velory::app::test {

// Installs the English or Japanese strings and the matching default locale for its life.
class ScopedLanguage {
public:
    explicit ScopedLanguage(QLocale::Language language)
        : locale_(language == QLocale::Japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                                : QLocale(QLocale::English, QLocale::UnitedStates)),
          defaultLocale_(locale_),
          translations_(locale_) {}
    bool loaded() const { return !translations_.empty(); }

private:
    struct DefaultLocale {
        explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
        ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    };
    QLocale locale_;
    DefaultLocale defaultLocale_;
    InstalledTranslations translations_;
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
