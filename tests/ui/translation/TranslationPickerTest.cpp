// ctest-qt-platform: offscreen
// The translation picker: its menu and label as the plain functions decide them, and the
// widget over a live service and the simulated engine (loading, status refreshes, choosing).
#include "velory/translation/TranslationPicker.h"

#include "velory/translation/TranslationSessionBridge.h"

#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QAction>
#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::processEventsUntil;
using Target = TranslationTargetFilter::Target;
using Entry = TranslationMenuEntry;

// Builds the language from the same code that serves as the target's key, so the two cannot
// disagree in a table.
Target target(const std::string& code) { return {code, TranslationLanguage::fromIdentifier(code)}; }
// Returns an optional so that table cells can hold either a code or std::nullopt, which stands for
// "off" as a choice and "unknown" as a source.
std::optional<QString> code(const char* text) { return QString::fromUtf8(text); }

TEST(TranslationPicker, MenuEntries) {
    test::ScopedLanguage english(QLocale::English);
    // Stops here if the English texts are missing; otherwise every case would fail on its wording
    // and hide the cause.
    ASSERT_TRUE(english.loaded());
    const std::vector<Target> all{target("en"), target("de"), target("ja")};
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::optional<QString> source;
        // Keyed by target code. A target without an entry counts as unknown and is shown without a
        // suffix, like an installed one.
        TranslationStatuses statuses;
        // Each entry lists the target code, the text, whether it is checked and whether it is
        // enabled. The entry without a code turns translation off; it comes first and is checked
        // when nothing is chosen.
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases{
        {"offWithoutASourceOffersEverythingWithoutSuffixes",
         std::nullopt,
         std::nullopt,
         {},
         {{std::nullopt, "Translation off", true, true},
          {code("en"), "Translate to English", false, true},
          {code("de"), "Translate to German", false, true},
          {code("ja"), "Translate to Japanese", false, true}}},
        {"aChosenTargetCarriesTheCheckmark",
         code("ja"),
         std::nullopt,
         {},
         {{std::nullopt, "Translation off", false, true},
          {code("en"), "Translate to English", false, true},
          {code("de"), "Translate to German", false, true},
          {code("ja"), "Translate to Japanese", true, true}}},
        {"theSourceIsNotOfferedAndEachStatusHasItsSuffix",
         code("de"),
         code("en-GB"),
         {{"de", TranslationPairStatus::supported}, {"ja", TranslationPairStatus::unsupported}},
         {{std::nullopt, "Translation off", false, true},
          {code("de"), "Translate to German — download required", true, true},
          {code("ja"), "Translate to Japanese — not supported", false, false}}},
        {"installedAndUnknownShowNoSuffix",
         std::nullopt,
         code("ja"),
         {{"en", TranslationPairStatus::installed}},
         {{std::nullopt, "Translation off", true, true},
          {code("en"), "Translate to English", false, true},
          {code("de"), "Translate to German", false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Joins the two plain functions the way a menu needs them: the source first removes its
        // own language from the targets, then the statuses add suffixes. Source "en-GB" removes
        // "en", so languages are matched without regard to region. Of the rest, "de" is supported
        // and stays enabled with "download required", while "ja" is unsupported and is disabled.
        EXPECT_EQ(translationMenuEntries(c.chosen, offeredTranslationTargets(all, c.source), c.statuses), c.entries);
    }
}

TEST(TranslationPicker, LabelTextAndColour) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        QPalette appearance;
        // The colour depends on two things, whether a target is chosen and whether the palette is
        // light or dark, so the table covers all four combinations.
        TranslationPickerLabel label;
    };
    const std::vector<Case> cases{
        {"offLight", std::nullopt, test::lightPalette(), {"Translation off", QColor(0x8C, 0x85, 0x90)}},
        {"offDark", std::nullopt, test::darkPalette(), {"Translation off", QColor(0x96, 0x8F, 0x9B)}},
        {"chosenLight", code("de"), test::lightPalette(), {"Translate to German", QColor(0x36, 0x4E, 0xEC)}},
        {"chosenDark", code("zh-TW"), test::darkPalette(), {"Translate to Chinese (Taiwan)", QColor(0x6E, 0x81, 0xF5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translationPickerLabel(c.chosen, c.appearance), c.label);
    }
    // Installed while the English one is still in scope; the newer language must win. The label is
    // worked out anew on each call, so the same code "de" now gives Japanese text.
    test::ScopedLanguage japanese(QLocale::Japanese);
    EXPECT_EQ(translationPickerLabel(code("de"), test::lightPalette()).text, QStringLiteral("ドイツ語に翻訳"));
}

// Counts a signal's emissions.
class Counter {
public:
    template <typename Signal>
    Counter(TranslationPicker* sender, Signal signal) {
        // Captures a copy of the shared pointer, not this. In the tests the counter is declared
        // after the rig and so dies first, while the rig's destructor still runs events in which
        // the picker may emit. The picker is also the context object, so the connection ends with
        // it.
        QObject::connect(sender, signal, sender, [count = count_] { ++*count; });
    }
    int count() const { return *count_; }

private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

// A window's parts: service, bridge and picker over the simulated engine.
struct PickerRig {
    // Takes the source language, or std::nullopt for unknown. Only German and Japanese get a
    // status for "en", which leaves French as the target that shows no suffix.
    explicit PickerRig(std::optional<QString> source) {
        backend->setSupportedLanguages({"en-US", "de", "ja", "fr"});
        backend->setStatus("en", "de", TranslationPairStatus::supported);
        backend->setStatus("en", "ja", TranslationPairStatus::unsupported);
        picker = new TranslationPicker(service, backend, pool, std::move(source), &window);
    }
    // Lets attaches and picker work finish through the event loop before draining the pool,
    // because waitForDone delivers no events and the members must still be alive for both.
    ~PickerRig() {
        processEventsUntil([&] { return bridge.finishedAttachCount() == bridge.attachCount() && !picker->isBusy(); });
        pool.waitForDone();
    }

    // Shows the window, lets it take the focus, and waits until the picker's loads and
    // refreshes (first show, focus) are all done.
    void showAndSettle() {
        window.show();
        window.activateWindow();
        // An idle picker is not enough: it can be idle before the focus arrives, and the refresh
        // caused by the focus would then fall into the counts a test takes afterwards.
        processEventsUntil([&] {
            return QGuiApplication::focusWindow() == window.windowHandle() && !picker->isBusy();
        });
    }

    std::vector<QString> menuTexts() const {
        std::vector<QString> texts;
        // Separators are left out, so the lists in the tests hold just the entries a user can
        // read.
        for (QAction* action : picker->languageMenu()->actions())
            if (!action->isSeparator()) texts.push_back(action->text());
        return texts;
    }
    // Finds an action by its full text, suffix included, and returns nullptr when there is none.
    // The tests look it up again for each step instead of keeping the pointer, as a change may
    // give the menu other actions.
    QAction* action(const QString& text) const {
        for (QAction* a : picker->languageMenu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    std::size_t statusCalls() const {
        std::size_t n = 0;
        // The comparison adds 1 for a status call and 0 for other kinds, so loading the language
        // list does not count.
        for (const auto& call : backend->calls()) n += call.kind == SimulatedTranslationBackend::Call::status;
        return n;
    }

    // The order matters: the service uses the pool, the bridge uses the service and backend, and
    // the window, declared after them, is destroyed before them together with the picker.
    QThreadPool pool;
    std::shared_ptr<SimulatedTranslationBackend> backend = SimulatedTranslationBackend::make();
    LiveTranslationService service{pool};
    TranslationSessionBridge bridge{service, backend};
    QWidget window;
    TranslationPicker* picker;
};

TEST(TranslationPicker, LoadsOnFirstShowAndChoosesTargets) {
    test::ScopedLanguage english(QLocale::English);
    PickerRig rig(code("en"));
    const Counter replaced(rig.picker, &TranslationPicker::statusesReplaced);
    // Before the first show nothing has been loaded, so the menu offers only the way to turn
    // translation off.
    EXPECT_EQ(rig.menuTexts(), (std::vector<QString>{"Translation off"}));
    rig.showAndSettle();
    // At least one, not exactly one, since the first show and the arriving focus can each cause a
    // refresh.
    EXPECT_GE(replaced.count(), 1);
    EXPECT_EQ(rig.picker->targets().size(), 4u);
    EXPECT_EQ(rig.picker->statuses().size(), 3u) << "one per offered target: English is the source";
    EXPECT_GT(rig.statusCalls(), 0u);
    // Backend calls must run on pool threads; one made on this thread would block the interface
    // while the engine answers.
    for (const auto& call : rig.backend->calls()) EXPECT_NE(call.thread, std::this_thread::get_id());
    // French comes before German although the backend lists "de", "ja", "fr", so the menu does not
    // simply keep the backend's order. "en-US" is missing because the source is "en".
    EXPECT_EQ(rig.menuTexts(), (std::vector<QString>{"Translation off", "Translate to French",
                                                     "Translate to German — download required",
                                                     "Translate to Japanese — not supported"}));
    EXPECT_FALSE(rig.action("Translate to Japanese — not supported")->isEnabled());

    // trigger works like a click and its effects are checked without running the event loop, so
    // the choice must reach the service and the label directly.
    rig.action("Translate to German — download required")->trigger();
    EXPECT_EQ(rig.service.targetLanguageCode(), QStringLiteral("de"));
    // An ASSERT, because the next line dereferences the configuration.
    ASSERT_TRUE(rig.service.configuration());
    EXPECT_EQ(rig.service.configuration()->source(), "en");
    // The label leaves out the "download required" suffix that the menu entry keeps.
    EXPECT_EQ(rig.picker->text(), QStringLiteral("Translate to German"));
    EXPECT_TRUE(rig.action("Translate to German — download required")->isChecked());
    EXPECT_FALSE(rig.action("Translation off")->isChecked());

    rig.action("Translation off")->trigger();
    EXPECT_EQ(rig.service.targetLanguageCode(), std::nullopt);
    EXPECT_EQ(rig.picker->text(), QStringLiteral("Translation off"));
}

TEST(TranslationPicker, AFocusChangeReplacesTheStatusesOnce) {
    test::ScopedLanguage english(QLocale::English);
    PickerRig rig(code("en"));
    const Counter replaced(rig.picker, &TranslationPicker::statusesReplaced);
    rig.showAndSettle();
    // Taken as a baseline because the number of refreshes during settling is not fixed; the checks
    // below count only what the focus change adds.
    const auto replacedBefore = replaced.count();
    const std::size_t askedBefore = rig.statusCalls();

    // A pack installed outside the application meanwhile, then the focus moves.
    rig.backend->setStatus("en", "de", TranslationPairStatus::installed);
    // The window already has the focus, so the signal is emitted by hand to stand for a focus
    // change.
    Q_EMIT qApp->focusWindowChanged(rig.window.windowHandle());
    processEventsUntil([&] { return !rig.picker->isBusy(); });
    EXPECT_EQ(replaced.count(), replacedBefore + 1) << "one replacement for the one focus change";
    // With source "en" three of the four languages are offered, de, fr and ja, hence three more
    // calls. A second refresh would make it six.
    EXPECT_EQ(rig.statusCalls(), askedBefore + 3) << "each offered target asked once";
    EXPECT_EQ(rig.menuTexts(), (std::vector<QString>{"Translation off", "Translate to French", "Translate to German",
                                                     "Translate to Japanese — not supported"}));
}

TEST(TranslationPicker, ANewSourceRefreshesAndWithoutOneNothingIsAsked) {
    test::ScopedLanguage english(QLocale::English);
    PickerRig rig(std::nullopt);
    const Counter replaced(rig.picker, &TranslationPicker::statusesReplaced);
    rig.showAndSettle();
    EXPECT_GE(replaced.count(), 1);
    // Without a source there is no pair to ask about. The picker still announces a replacement,
    // with an empty set of statuses.
    EXPECT_EQ(rig.statusCalls(), 0u);
    EXPECT_TRUE(rig.picker->statuses().empty());
    EXPECT_EQ(rig.menuTexts().size(), 5u) << "every language offered without a source";

    const auto replacedBefore = replaced.count();
    rig.picker->setSourceCode(code("ja"));
    processEventsUntil([&] { return !rig.picker->isBusy(); });
    EXPECT_EQ(replaced.count(), replacedBefore + 1);
    // Source "ja" leaves en-US, de and fr. Each gets an entry although no status was set for pairs
    // from Japanese.
    EXPECT_EQ(rig.picker->statuses().size(), 3u);
    EXPECT_EQ(rig.picker->statuses().count(QStringLiteral("ja")), 0u);
}

TEST(TranslationPicker, AnEmptyLanguageListIsAskedForAgain) {
    test::ScopedLanguage english(QLocale::English);
    PickerRig rig(code("en"));
    // Replaces the rig's list before the first show, which is when the picker loads it.
    rig.backend->setSupportedLanguages({});
    const Counter loaded(rig.picker, &TranslationPicker::targetsLoaded);
    rig.showAndSettle();
    // An empty answer is not announced as loaded and does not count as final, so the next refresh
    // may ask again.
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(rig.menuTexts(), (std::vector<QString>{"Translation off"}));
    rig.backend->setSupportedLanguages({"de"});
    // The new source causes the refresh that loads the list again. "fr" is not the same language
    // as "de", so German remains on offer.
    rig.picker->setSourceCode(code("fr"));
    processEventsUntil([&] { return !rig.picker->isBusy(); });
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(rig.menuTexts(), (std::vector<QString>{"Translation off", "Translate to German"}));
}

}  // namespace
}  // namespace velory::app
