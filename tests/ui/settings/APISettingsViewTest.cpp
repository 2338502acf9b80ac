// ctest-qt-platform: offscreen
// The API keys tab: the layouts by mode, the save rules as one table over mode, stored keys
// and input, the status text and dot, the 2 s revert on the manual clock, the inputs
// following a mode change made anywhere, and a refused write shown as the failure with the
// key kept secret; the mask cleared by the first edit and never stored.
#include "velory/settings/APISettingsView.h"

#include "velory/ui/DesignTokens.h"
#include "velory/app/Keychain.h"
#include "velory/settings/GeneralSettingsView.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/support/Log.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace velory::app {
namespace {

using test::SettingsRig;

std::string stored(SettingsRig& rig, std::string_view account) {
    const auto items = rig.app.secrets().items();
    const auto it = items.find({std::string(kKeychainService), std::string(account)});
    return it == items.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

TEST(APISettingsView, EachModeShowsItsOwnSections) {
    SettingsRig rig;
    AppState& state = rig.start();
    APISettingsView view(state);
    view.show();
    state.setSelectedMode(TranscriptionMode::local);
    EXPECT_EQ(view.currentForm(), view.localForm());
    state.setSelectedMode(TranscriptionMode::cloud);
    EXPECT_EQ(view.currentForm(), view.cloudForm());
    EXPECT_TRUE(view.groq().field->isVisible());
    EXPECT_TRUE(view.openAI().field->isVisible());
    EXPECT_FALSE(view.service().field->isVisible());
    state.setSelectedMode(TranscriptionMode::proxy);
    EXPECT_EQ(view.currentForm(), view.proxyForm());
    EXPECT_FALSE(view.groq().field->isVisible()) << "no Groq or OpenAI section in proxy mode";
    EXPECT_FALSE(view.openAI().field->isVisible());
    EXPECT_TRUE(view.service().field->isVisible());
    for (const auto* section : {&view.groq(), &view.openAI(), &view.service()})
        EXPECT_EQ(section->field->echoMode(), QLineEdit::Password);
}

TEST(APISettingsView, SavesOverModeStoredKeysAndInput) {
    const QString mask = keyMask();
    ASSERT_EQ(mask.toUtf8().size(), 24);
    struct Case {
        const char* name;
        TranscriptionMode mode;
        std::string storedGroq;
        QString input;  // typed after the tab appeared
        bool buttonEnabled;
        std::string groqAfter;  // AppState and the secret store
        SaveStatus::Kind status;
    };
    using M = TranscriptionMode;
    const std::vector<Case> cases{
        {"maskIsIgnored", M::cloud, "gsk_old", QString(), true, "gsk_old", SaveStatus::none},
        {"spacesOnlyEnableButSaveNothing", M::cloud, "", QStringLiteral("   "), true, "", SaveStatus::none},
        {"paddedIsStoredTrimmed", M::cloud, "", QStringLiteral("  gsk_new \n"), true, "gsk_new", SaveStatus::saved},
        {"paddedReplacesStored", M::cloud, "gsk_old", QStringLiteral("\tgsk_new  "), true, "gsk_new", SaveStatus::saved},
        {"emptyDisablesTheButton", M::cloud, "", QString(), false, "", SaveStatus::none},
        {"emptyNeverRemovesAKey", M::cloud, "gsk_old", QStringLiteral(""), false, "gsk_old", SaveStatus::none},
        {"maskWithSpacesIsTheMask", M::cloud, "", QStringLiteral(" ") + mask + QStringLiteral(" "), true, "", SaveStatus::none},
        // The mask's character is in no key: such a value is refused, never stored.
        {"maskWithACharacterAfterIsRefused", M::cloud, "gsk_old", mask + QStringLiteral("X"), true, "gsk_old",
         SaveStatus::error},
        {"aBulletInsideIsRefused", M::cloud, "", QStringLiteral("gsk_a\u2022b"), true, "", SaveStatus::error},
        {"aShortenedMaskIsRefused", M::cloud, "gsk_old", mask.left(7), true, "gsk_old", SaveStatus::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        AppState& state = rig.start();
        state.setSelectedMode(c.mode);
        state.setApiKey(c.storedGroq);
        APISettingsView view(state);
        view.show();  // appears: a stored key's field holds the mask
        EXPECT_EQ(view.groq().field->text(), c.storedGroq.empty() ? QString() : mask);
        if (!c.input.isNull()) view.groq().field->setText(c.input);
        EXPECT_EQ(view.groq().status->button()->isEnabled(), c.buttonEnabled);
        view.saveGroqKey();
        EXPECT_EQ(state.apiKey(), c.groqAfter);
        EXPECT_EQ(stored(rig, kGroqAccount), c.groqAfter);
        EXPECT_EQ(view.saveStatus().kind, c.status);
        if (c.status == SaveStatus::error) {
            EXPECT_EQ(view.saveStatus().message, qtTrId("api.key_holds_mask"));
            EXPECT_EQ(view.groq().status->textLabel()->text(), qtTrId("api.key_holds_mask"));
        }
        EXPECT_EQ(view.openaiSaveStatus().kind, SaveStatus::none);
    }
}

TEST(APISettingsView, EditingAMaskedFieldStartsFromAnEmptyOne) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        const char* name;
        std::function<void(QLineEdit&)> edit;
        QString after;
    };
    const std::vector<Case> cases{
        {"typedAtTheEnd", [](QLineEdit& field) { QTest::keyClicks(&field, QStringLiteral("gsk_typed")); },
         QStringLiteral("gsk_typed")},
        {"typedInTheMiddle",
         [](QLineEdit& field) {
             field.setCursorPosition(3);
             QTest::keyClick(&field, Qt::Key_X);
         },
         QStringLiteral("x")},
        {"pasted",
         [](QLineEdit& field) {
             QGuiApplication::clipboard()->setText(QStringLiteral("gsk_pasted"));
             QTest::keySequence(&field, QKeySequence::Paste);
         },
         QStringLiteral("gsk_pasted")},
        {"oneBackspace", [](QLineEdit& field) { QTest::keyClick(&field, Qt::Key_Backspace); }, QString()},
        {"anInputMethodsText",
         [](QLineEdit& field) {
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("鍵"));
             QCoreApplication::sendEvent(&field, &event);
         },
         QStringLiteral("鍵")},
        // Moving and selecting change nothing: the mask stays and stands for the stored key.
        {"movedAndSelected",
         [](QLineEdit& field) {
             QTest::keyClick(&field, Qt::Key_Left);
             QTest::keyClick(&field, Qt::Key_Home, Qt::ShiftModifier);
             QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
         },
         keyMask()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        AppState& state = rig.start();
        state.setSelectedMode(TranscriptionMode::cloud);
        state.setApiKey("gsk_old");
        APISettingsView view(state);
        view.show();
        QLineEdit& field = *view.groq().field;
        ASSERT_EQ(field.text(), keyMask());
        field.setFocus();
        c.edit(field);
        EXPECT_EQ(field.text(), c.after);
        view.saveGroqKey();
        const std::string expected = c.after.isEmpty() || c.after == keyMask() ? "gsk_old" : c.after.toStdString();
        EXPECT_EQ(state.apiKey(), expected);
        EXPECT_EQ(stored(rig, kGroqAccount), expected);
        EXPECT_FALSE(QString::fromStdString(stored(rig, kGroqAccount)).contains(QChar(0x2022)));
    }
}

TEST(APISettingsView, OpenAIAndServiceKeysSaveThroughTheirOwnSections) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    APISettingsView view(state);
    view.show();
    view.openAI().field->setText(QStringLiteral(" sk-proj-1 "));
    view.openAI().status->button()->click();
    EXPECT_EQ(state.openaiApiKey(), "sk-proj-1");
    EXPECT_EQ(stored(rig, kOpenAIAccount), "sk-proj-1");
    EXPECT_EQ(view.openaiSaveStatus().kind, SaveStatus::saved);
    EXPECT_EQ(view.saveStatus().kind, SaveStatus::none);

    state.setSelectedMode(TranscriptionMode::proxy);
    view.service().field->setText(QStringLiteral("vl_service\n"));
    view.service().status->button()->click();
    EXPECT_EQ(state.serviceKey(), "vl_service");
    EXPECT_EQ(stored(rig, kServiceKeyAccount), "vl_service");
    EXPECT_EQ(view.saveStatus().kind, SaveStatus::saved);
    EXPECT_EQ(view.serviceKeyStateLabel()->text(), qtTrId("api.service_key_stored"));
}

TEST(APIKeysRules, StatusTextAndDot) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        const char* name;
        SaveStatus status;
        bool stored;
        KeySection section;
        QString text;
        const ColorToken* color;
    };
    const std::vector<Case> cases{
        {"savedWithKey", {SaveStatus::saved, {}}, true, KeySection::groq, qtTrId("api.status_saved"), &tokens::accent()},
        {"savedWithoutKey", {SaveStatus::saved, {}}, false, KeySection::openAI, qtTrId("api.status_saved"), &tokens::accent()},
        {"errorVerbatim", SaveStatus::failed(QStringLiteral("api.status_saved")), true, KeySection::groq,
         QStringLiteral("api.status_saved"), &tokens::danger()},
        {"noneStored", {}, true, KeySection::openAI, qtTrId("api.status_configured"), &tokens::accent()},
        {"noneGroqMissing", {}, false, KeySection::groq, qtTrId("api.status_not_configured"), &tokens::inkTertiary()},
        {"noneOpenAIMissing", {}, false, KeySection::openAI, qtTrId("api.openai_not_configured"), &tokens::inkTertiary()},
        {"noneServiceMissing", {}, false, KeySection::service, qtTrId("api.status_not_configured"), &tokens::inkTertiary()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyStatus look = keyStatus(c.status, c.stored, c.section);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.color, c.color);
    }
}

TEST(APISettingsView, SavedShowsForTwoSecondsThenConfigured) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    APISettingsView view(state);
    view.show();
    EXPECT_EQ(view.groq().status->textLabel()->text(), qtTrId("api.status_not_configured"));
    EXPECT_EQ(&view.groq().status->dot()->colorToken(), &tokens::inkTertiary());
    EXPECT_EQ(&view.openAI().status->dot()->colorToken(), &tokens::inkTertiary());

    view.groq().field->setText(QStringLiteral("gsk_fresh"));
    view.groq().status->button()->click();
    EXPECT_EQ(view.groq().status->textLabel()->text(), qtTrId("api.status_saved"));
    EXPECT_EQ(&view.groq().status->dot()->colorToken(), &tokens::accent());
    EXPECT_EQ(view.groq().field->text(), QStringLiteral("gsk_fresh")) << "left as typed";

    const int sleeps = state.taskClock().pendingSleeps();
    ASSERT_GE(sleeps, 1);
    rig.app.clock().advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.saveStatus().kind, SaveStatus::saved) << "not before 2 s";
    rig.app.clock().advance(std::chrono::milliseconds(1));
    test::processEventsUntil([&] { return view.saveStatus().kind == SaveStatus::none; });
    EXPECT_EQ(view.groq().status->textLabel()->text(), qtTrId("api.status_configured"));
    EXPECT_EQ(&view.groq().status->dot()->colorToken(), &tokens::accent());
}

TEST(APISettingsView, AModeChangeAnywhereEmptiesTheInputsAndCloudRefillsTheMasks) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_stored");
    APISettingsView view(state);
    GeneralSettingsView general(state, rig.opener);
    view.show();
    EXPECT_EQ(view.groq().field->text(), keyMask());
    EXPECT_TRUE(view.openAI().field->text().isEmpty()) << "no OpenAI key stored";
    EXPECT_FALSE(view.openAI().status->button()->isEnabled());
    view.openAI().field->setText(QStringLiteral("sk-unsaved"));
    view.service().field->setText(QStringLiteral("vl_unsaved"));

    // The mode chosen in the General tab.
    QComboBox* picker = general.modePicker();
    picker->setCurrentIndex(picker->findData(QStringLiteral("local")));
    Q_EMIT picker->activated(picker->currentIndex());
    ASSERT_EQ(state.selectedMode(), TranscriptionMode::local);
    EXPECT_EQ(view.currentForm(), view.localForm());
    EXPECT_TRUE(view.groq().field->text().isEmpty());
    EXPECT_TRUE(view.openAI().field->text().isEmpty());
    EXPECT_EQ(view.service().field->text(), QStringLiteral("vl_unsaved")) << "the service key's input is left alone";

    state.setSelectedMode(TranscriptionMode::cloud);
    EXPECT_EQ(view.groq().field->text(), keyMask());
    EXPECT_TRUE(view.openAI().field->text().isEmpty());

    // Coming back to the tab masks a stored key again over what was typed.
    view.groq().field->setText(QStringLiteral("gsk_half_typed"));
    view.hide();
    view.show();
    EXPECT_EQ(view.groq().field->text(), keyMask());
}

TEST(APISettingsView, ARefusedWriteShowsTheErrorStoresNothingAndNeverLogsTheKey) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    auto logs = std::make_shared<log::CaptureLogSink>();
    log::addSink(logs);
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_previous");
    APISettingsView view(state);
    view.show();
    const std::string secret = "gsk_must_not_leak_8f3a";
    rig.app.secrets().refuseStores(1);
    view.groq().field->setText(QString::fromStdString(secret));
    view.groq().status->button()->click();

    EXPECT_EQ(view.saveStatus().kind, SaveStatus::error);
    EXPECT_FALSE(view.saveStatus().message.isEmpty());
    EXPECT_EQ(view.groq().status->textLabel()->text(), view.saveStatus().message);
    EXPECT_EQ(&view.groq().status->dot()->colorToken(), &tokens::danger());
    EXPECT_EQ(state.apiKey(), "gsk_previous") << "the property keeps its old value";
    EXPECT_EQ(stored(rig, kGroqAccount), "gsk_previous");
    EXPECT_FALSE(view.saveStatus().message.contains(QString::fromStdString(secret)));
    EXPECT_FALSE(logs->contains(secret));
    EXPECT_FALSE(logs->contains("must_not_leak"));
    EXPECT_TRUE(logs->contains("Keychain save failed"));
    EXPECT_EQ(state.taskClock().pendingSleeps(), 0) << "an error is not reverted by a timer";

    // The next save goes through.
    view.groq().status->button()->click();
    EXPECT_EQ(view.saveStatus().kind, SaveStatus::saved);
    EXPECT_EQ(state.apiKey(), secret);
    log::removeSink(logs);
}

TEST(AppState, TheSavingKeySettersStoreFirstAndReportARefusal) {
    struct Case {
        const char* name;
        void (AppState::*save)(std::string);
        const std::string& (AppState::*get)() const;
        std::string_view account;
    };
    const std::vector<Case> cases{{"groq", &AppState::saveApiKey, &AppState::apiKey, kGroqAccount},
                                  {"openai", &AppState::saveOpenaiApiKey, &AppState::openaiApiKey, kOpenAIAccount},
                                  {"service", &AppState::saveServiceKey, &AppState::serviceKey, kServiceKeyAccount}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        AppState& state = rig.start();
        (state.*c.save)("first");
        EXPECT_EQ((state.*c.get)(), "first");
        EXPECT_EQ(stored(rig, c.account), "first");

        rig.app.secrets().refuseStores(1);
        EXPECT_THROW((state.*c.save)("second"), KeychainError);
        EXPECT_EQ((state.*c.get)(), "first");
        EXPECT_EQ(stored(rig, c.account), "first");

        rig.app.secrets().refuseEverything(true);
        EXPECT_THROW((state.*c.save)(""), KeychainError) << "a refused removal too";
        EXPECT_EQ((state.*c.get)(), "first");
        rig.app.secrets().refuseEverything(false);
        (state.*c.save)("");
        EXPECT_EQ((state.*c.get)(), "");
        EXPECT_EQ(stored(rig, c.account), "");
    }
}

}  // namespace
}  // namespace velory::app
