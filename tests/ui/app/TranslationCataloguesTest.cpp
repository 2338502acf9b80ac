// ctest-qt-platform: offscreen
// The string tables as built into the program: every catalogue has its English and Japanese
// file, and every key the code names literally has a text in both languages. Keys built at
// run time are covered by the tests of the views that use them.
#include "tests/fixtures/SourceTree.h"
#include "velory/app/Translations.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace velory::app {
namespace {

std::set<QString> literalKeysInSources() {
    static const QRegularExpression call(QStringLiteral(R"re(qtTrId\(\s*"([^"]+)")re"));
    std::set<QString> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(velory::test::sourceTree() / "velory")) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        QFile file(QString::fromStdString(entry.path().string()));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& match : call.globalMatch(text)) keys.insert(match.captured(1));
    }
    return keys;
}

TEST(TranslationCatalogues, EveryCatalogueHasEnglishAndJapanese) {
    const QStringList names = translationCatalogues();
    ASSERT_TRUE(names.contains(QStringLiteral("velory"))) << names.join(u' ').toStdString();
    for (const QString& name : names) {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
            QTranslator translator;
            EXPECT_TRUE(translator.load(name + u'_' + language, QStringLiteral(":/i18n")))
                << name.toStdString() << " has no " << language.toStdString() << " file";
        }
    }
}

TEST(TranslationCatalogues, EveryLiteralKeyHasATextInBothLanguages) {
    const std::set<QString> keys = literalKeysInSources();
    ASSERT_FALSE(keys.empty());
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Japanese, QLocale::Japan)}) {
        InstalledTranslations translations(locale);
        for (const QString& key : keys) {
            const QString text = qtTrId(key.toUtf8().constData());
            EXPECT_NE(text, key) << key.toStdString() << " has no " << locale.name().toStdString() << " text";
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
        }
    }
}

TEST(TranslationCatalogues, AnUnknownLanguageFallsBackToEnglish) {
    QString english;
    {
        InstalledTranslations translations(QLocale(QLocale::English, QLocale::UnitedStates));
        english = qtTrId("menu.quit");
    }
    InstalledTranslations japanese(QLocale(QLocale::Japanese, QLocale::Japan));
    ASSERT_NE(qtTrId("menu.quit"), english);
    // Installed last, the French set is asked first: with no French files it must be English.
    InstalledTranslations french(QLocale(QLocale::French, QLocale::France));
    EXPECT_FALSE(french.empty());
    EXPECT_EQ(qtTrId("menu.quit"), english);
}

}  // namespace
}  // namespace velory::app
