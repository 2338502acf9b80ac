// AppState's settings on a real settings file: what a first launch writes, how stored values
// are read back (and which are ignored), the setter rule, the one-time migration, the
// derived values and a transcript store that cannot be opened.
#include "velory/app/AppState.h"

#include "tests/app/AppStateTesting.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <set>

namespace velory::app {
namespace {

using test::TestApp;
using test::processEventsUntil;
using Value = SettingsStore::Value;

// The keys in a settings file, read straight from the text.
std::set<std::string> keysInFile(const std::filesystem::path& file) {
    // Going past QSettings shows what really reached the disk. A key is the text before the first
    // '=', so `apiKey="never copied"` gives apiKey; empty lines, lines starting with '#' and lines
    // without '=' are skipped.
    std::set<std::string> keys;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos) keys.insert(line.substr(0, line.find('=')));
    return keys;
}

// Counts the writes per key on top of an in-memory store.
class CountingSettingsStore final : public SettingsStore {
public:
    // Reads are passed on uncounted, so a test can check a value without changing the numbers it
    // compares.
    std::optional<Value> value(std::string_view key) const override { return inner_.value(key); }
    void setValue(std::string_view key, Value value) override {
        // Counts the call and not a change of value: writing the same value twice gives 2. That is
        // how the tests can see an assignment that leaves the stored value as it was.
        ++writes[std::string(key)];
        inner_.setValue(key, std::move(value));
    }
    void remove(std::string_view key) override {
        ++removes[std::string(key)];
        inner_.remove(key);
    }
    // Indexing a key that was never written adds it with 0, so tests can compare counts without
    // looking the key up first.
    std::map<std::string, int> writes;
    std::map<std::string, int> removes;

private:
    InMemorySettingsStore inner_;
};

TEST(AppStateSettings, AFirstLaunchWritesExactlyTheElevenKeys) {
    TestApp app;
    app.useSettingsFile();
    AppState& state = app.start();
    // Compared as a whole set, so an extra key fails the test just as a missing one does. The
    // preset, the model and the hotkey checked further down are defaults held in memory; they have
    // no key here.
    const std::set<std::string> expected{"didMigrateFromVelory", "transcriptionMode", "customPrompt",
                                         "dictationLanguage", "followKeyboardLanguage", "appleSpeechLocale",
                                         "liveWhisperLanguage", "correctionEnabled", "customCorrectionPrompt",
                                         "dictionaryEnabled", "offlineFallbackEnabled"};
    EXPECT_EQ(keysInFile(QSettingsStore::standardFile()), expected);
    EXPECT_EQ(app.settings().get<std::string>("transcriptionMode"), "proxy");
    EXPECT_EQ(app.settings().get<bool>("didMigrateFromVelory"), true);
    // No model was put on disk for this launch, so the choice of the fall-back comes out as false,
    // and it is written all the same.
    EXPECT_EQ(app.settings().get<bool>("offlineFallbackEnabled"), false);
    EXPECT_EQ(state.selectedMode(), TranscriptionMode::proxy);
    EXPECT_EQ(state.selectedPreset(), WhisperPromptPreset::bilingual);
    EXPECT_EQ(state.selectedModel(), "whisper-large-v3-turbo");
    EXPECT_EQ(state.selectedLanguage(), "ja");  // the simulated system prefers ja-JP
    EXPECT_EQ(state.appleSpeechLocaleID(), "ja-JP");
    EXPECT_TRUE(state.hotkeyEnabled());
    EXPECT_FALSE(state.selectedMicDeviceID());
}

// The dictation language of a first launch comes from the system's UI languages, which Qt
// reads from the environment once per process: each case runs in a fresh child process.
TEST(AppStateSettings, AFirstLaunchTakesTheDictationLanguageFromTheEnvironment) {
    // This style runs the test program again for the child, so Qt reads the environment anew. A
    // plain fork would inherit what the parent process had already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::optional<std::string> language;  // LANGUAGE
        std::string lang;                     // LANG
        std::string expected;                 // "dictationLanguage appleSpeechLocale"
    };
    // A single Japanese or English system language sets both values. The other rows, with two
    // languages, an unsupported one or the C locale, leave the dictation language empty while the
    // speech locale falls back to ja-JP.
    const std::vector<Case> cases{
        {std::nullopt, "ja_JP.UTF-8", "language=ja locale=ja-JP"},
        {std::nullopt, "en_US.UTF-8", "language=en locale=en-US"},
        {"en_US:ja", "en_US.UTF-8", "language= locale=ja-JP"},
        {std::nullopt, "pt_BR.UTF-8", "language= locale=ja-JP"},
        {std::nullopt, "C", "language= locale=ja-JP"},
    };
    for (const Case& c : cases) {
        // These have to stay in scope around EXPECT_EXIT, because the child takes over the
        // parent's environment. LC_ALL and LC_MESSAGES are unset since they take precedence over
        // LANG and would hide the case's value on some machines.
        velory::test::ScopedEnvironment language("LANGUAGE", c.language);
        velory::test::ScopedEnvironment lang("LANG", c.lang);
        velory::test::ScopedEnvironment all("LC_ALL", std::nullopt);
        velory::test::ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
        EXPECT_EXIT(
            {
                // The app ends before exit() runs the static destructors: its database and pool
                // threads must not outlive the strings and locks those destructors free.
                const int code = [] {
                    TestApp app;
                    // Replaces the simulated languages of TestApp with those Qt finds in the
                    // environment; without this line each case would give the same result.
                    app.services.preferredLanguages = AppServices::systemPreferredLanguages();
                    AppState& state = app.start();
                    // EXPECT_EXIT matches against the child's stderr, so the values go there. The
                    // space after the language matters: "language= locale=" cannot match
                    // "language=ja locale=".
                    std::cerr << "language=" << state.selectedLanguage()
                              << " locale=" << state.appleSpeechLocaleID() << "\n";
                    // The exit code carries a second check, that the stored language equals the
                    // one in memory. A mismatch gives 1 and fails ExitedWithCode(0).
                    return app.settings().get<std::string>("dictationLanguage") == state.selectedLanguage() ? 0 : 1;
                }();
                std::exit(code);
            },
            ::testing::ExitedWithCode(0), c.expected + "\n")
            << "LANGUAGE=" << c.language.value_or("(unset)") << " LANG=" << c.lang;
    }
}

TEST(AppStateSettings, AStoredModeIsReadAndWrittenBack) {
    struct Case {
        std::optional<std::string> stored;
        TranscriptionMode mode;
    };
    // The match is exact: "Cloud" with a capital is as unknown as "x", and both become proxy, as
    // do an empty and an absent value.
    for (const Case& c : std::vector<Case>{{"cloud", TranscriptionMode::cloud},
                                           {"local", TranscriptionMode::local},
                                           {"proxy", TranscriptionMode::proxy},
                                           {"Cloud", TranscriptionMode::proxy},
                                           {"", TranscriptionMode::proxy},
                                           {std::nullopt, TranscriptionMode::proxy},
                                           {"x", TranscriptionMode::proxy}}) {
        TestApp app;
        app.useSettingsFile();
        if (c.stored) app.settings().set("transcriptionMode", *c.stored);
        AppState& state = app.start();
        EXPECT_EQ(state.selectedMode(), c.mode) << c.stored.value_or("(absent)");
        // The mode in use is written back in all these cases, so a stored "x" is replaced by
        // "proxy". The settings in the next test behave differently: there an invalid value stays
        // in the store.
        EXPECT_EQ(app.settings().get<std::string>("transcriptionMode"), std::string(c.mode.rawValue()))
            << c.stored.value_or("(absent)");
    }
}

TEST(AppStateSettings, StoredValuesAreUsedOnlyWhenValidAndInvalidOnesStayAsTheyAre) {
    struct Case {
        std::string key;
        std::string stored;
        // Reads the one field of the state that belongs to the key, as a string, so that a single
        // table can cover settings of different types.
        std::function<std::string(const AppState&)> field;
        std::string expectedField;
        bool writtenBack;  // an accepted value is assigned, which writes it again
    };
    // The keys have an accepted value, a rejected one or both. A rejected value such as
    // "whisper-1" leaves the field at its default, and "English" shows that case counts. The empty
    // dictation language in the last row is a valid value and not a missing one.
    const std::vector<Case> cases{
        {"whisperModel", "whisper-large-v3", [](auto& s) { return s.selectedModel(); }, "whisper-large-v3", true},
        {"whisperModel", "whisper-large-v3-turbo", [](auto& s) { return s.selectedModel(); }, "whisper-large-v3-turbo", true},
        {"whisperModel", "whisper-1", [](auto& s) { return s.selectedModel(); }, "whisper-large-v3-turbo", false},
        {"promptPreset", "english", [](auto& s) { return std::string(s.selectedPreset().rawValue()); }, "english", true},
        {"promptPreset", "English", [](auto& s) { return std::string(s.selectedPreset().rawValue()); }, "bilingual", false},
        {"correctionMode", "formal", [](auto& s) { return std::string(s.correctionMode().rawValue()); }, "formal", true},
        {"correctionMode", "fix", [](auto& s) { return std::string(s.correctionMode().rawValue()); }, "cleanup", false},
        {"correctionEngine", "onDevice", [](auto& s) { return std::string(s.correctionEngine().rawValue()); }, "onDevice", true},
        {"correctionEngine", "gpu", [](auto& s) { return std::string(s.correctionEngine().rawValue()); }, "cloud", false},
        {"meetingEngine", "appleNative", [](auto& s) { return std::string(s.meetingEngine().rawValue()); }, "appleNative", true},
        {"monologueEngine", "apple", [](auto& s) { return std::string(s.monologueEngine().rawValue()); }, "whisperChunked", false},
        {"appleSpeechLocale", "fr-FR", [](auto& s) { return s.appleSpeechLocaleID(); }, "fr-FR", true},
        {"dictationLanguage", "", [](auto& s) { return s.selectedLanguage(); }, "", true},
    };
    for (const Case& c : cases) {
        TestApp app;
        auto counting = std::make_shared<CountingSettingsStore>();
        app.services.settings = counting;
        counting->set(c.key, c.stored);
        // Forgets the write that prepared the case, so the count below comes from start() alone.
        counting->writes.clear();
        AppState& state = app.start();
        EXPECT_EQ(c.field(state), c.expectedField) << c.key << "=" << c.stored;
        // Holds for accepted and rejected values alike, so it cannot show whether a write
        // happened. The counter in the next check tells the two apart.
        EXPECT_EQ(counting->get<std::string>(c.key), c.stored) << c.key << "=" << c.stored;
        EXPECT_EQ(counting->writes[c.key] > 0, c.writtenBack) << c.key << "=" << c.stored;
    }
}

TEST(AppStateSettings, AStoredMicrophoneIsChosenWhenConnectedAndKeptWhenNot) {
    struct Case {
        std::string storedUID;
        std::optional<std::string> expectedID;
    };
    // The setting holds a UID while the state works with an id: "testmic" resolves to "7", the
    // source added below. A UID without a connected source gives no selection.
    for (const Case& c : std::vector<Case>{{"testmic", "7"}, {"unplugged-mic", std::nullopt}}) {
        TestApp app;
        app.audio().addSource({7, "testmic", "Test microphone", false, {}});
        app.audio().setDefaultSource("testmic");
        app.settings().set("micDeviceUID", c.storedUID);
        AppState& state = app.start();
        EXPECT_EQ(state.selectedMicDeviceID(), c.expectedID) << c.storedUID;
        // The unplugged microphone's UID must survive the launch, otherwise a start without the
        // device would erase the user's choice.
        EXPECT_EQ(app.settings().get<std::string>("micDeviceUID"), c.storedUID);
    }
}

TEST(AppStateSettings, ValuesKeepTheirTypeAcrossARestart) {
    TestApp app;
    app.useSettingsFile();
    {
        AppState& state = app.start();
        // whisperPromptText() returns the custom prompt only under this preset, and the check
        // after the restart depends on it.
        state.setSelectedPreset(WhisperPromptPreset::custom);
        // "true" and, further down, "123" are strings that look like a bool and a number. A file
        // that lost the type would give them back as something else. The correction prompt adds a
        // line break and non-ASCII text.
        state.setCustomPrompt("true");
        state.setCustomCorrectionPrompt("敬語に直してください。\n「です・ます」で。");
        state.setLiveWhisperLanguage("123");
        state.setCorrectionEnabled(true);
        // Ends the first run before the file is opened again, so that the second one reads what
        // the first left on disk.
        app.stop();
    }
    app.useSettingsFile();  // a new QSettings on the same file: what a restart reads
    // Asking for the wrong type gives nothing instead of a converted value, which shows that the
    // string was stored as a string.
    EXPECT_EQ(app.settings().get<bool>("customPrompt"), std::nullopt);
    EXPECT_EQ(app.settings().get<std::int64_t>("liveWhisperLanguage"), std::nullopt);
    AppState& state = app.start();
    EXPECT_EQ(state.customPrompt(), "true");
    EXPECT_EQ(state.whisperPromptText(), "true");
    EXPECT_EQ(state.customCorrectionPrompt(), "敬語に直してください。\n「です・ます」で。");
    EXPECT_EQ(state.liveWhisperLanguage(), "123");
    EXPECT_TRUE(state.correctionEnabled());
}

TEST(AppStateSettings, TheSetterWritesOnEveryAssignmentAndNotifiesOnlyOnChange) {
    TestApp app;
    auto counting = std::make_shared<CountingSettingsStore>();
    app.services.settings = counting;
    AppState& state = app.start();

    int modeNotices = 0;
    QObject::connect(&state, &AppState::correctionModeChanged, &state, [&] { ++modeNotices; });
    // The default mode is cleanup, so the first call is a change and the second is not: two writes
    // but one notice. The total of 2 also shows that start() did not write this key.
    state.setCorrectionMode(CorrectionMode::formal);
    state.setCorrectionMode(CorrectionMode::formal);
    EXPECT_EQ(counting->writes["correctionMode"], 2);
    EXPECT_EQ(modeNotices, 1);

    // The same mode again still runs the model-state update, which releases the provider.
    int providerNotices = 0;
    QObject::connect(&state, &AppState::localWhisperProviderChanged, &state, [&] { ++providerNotices; });
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setSelectedMode(TranscriptionMode::cloud);
    EXPECT_EQ(providerNotices, 2);

    // An id that matches no device and no id at all have the same effect: the stored UID is
    // removed.
    for (std::optional<std::string> id : {std::optional<std::string>("abc"), std::optional<std::string>()}) {
        // Puts a value back in each round, since the round before has removed it and a second
        // removal would not be visible.
        counting->set("micDeviceUID", std::string("some-mic"));
        state.setSelectedMicDeviceID(id);
        EXPECT_FALSE(counting->contains("micDeviceUID")) << id.value_or("(absent)");
    }

    // An id that names a device stores its UID, never the id.
    app.audio().addSource({3, "usb-mic", "USB", false, {}});
    state.setSelectedMicDeviceID("3");
    EXPECT_EQ(counting->get<std::string>("micDeviceUID"), "usb-mic");
}

TEST(AppStateSettings, TheMigrationCopiesOnlyTrueFlagsAndRunsOnce) {
    struct Case {
        std::optional<bool> legacy;  // none: no legacy file
        std::optional<bool> standard;
        bool expected;
    };
    // The expected flag is true when either side is true. A legacy true replaces a stored false,
    // while a legacy false is not copied and so cannot undo a stored true.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, false}, {std::nullopt, true, true}, {true, std::nullopt, true},
        {true, false, true},                 {false, true, true},        {false, false, false},
        {false, std::nullopt, false},        {true, true, true},
    };
    for (const Case& c : cases) {
        TestApp app;
        app.useSettingsFile();
        int opens = 0;
        // Still opens the real suite; the wrapper is there to count how often the migration looks
        // for the old settings.
        app.services.openSettingsSuite = [&opens](const std::string& suite) {
            ++opens;
            return QSettingsStore::openSuite(suite);
        };
        if (c.legacy) {
            std::filesystem::create_directories(QSettingsStore::settingsFolder());
            // The previous application's file, as it wrote it.
            std::ofstream(QSettingsStore::suiteFile("com.zem.velory"))
                << "hasCompletedSetup=" << (*c.legacy ? "true" : "false") << "\nlaunchAtLogin=" << (*c.legacy ? "true" : "false")
                << "\ntranscriptionMode=\"cloud\"\napiKey=\"never copied\"\n";
        }
        if (c.standard) {
            app.settings().set("hasCompletedSetup", *c.standard);
            app.settings().set("launchAtLogin", *c.standard);
        }
        const std::string label = "legacy " + (c.legacy ? std::to_string(*c.legacy) : "none") + " standard " +
                                  (c.standard ? std::to_string(*c.standard) : "none");
        {
            AppState& state = app.start();
            // With false or nothing on both sides the key may be absent, and the test treats that
            // the same as false.
            EXPECT_EQ(app.settings().get<bool>("hasCompletedSetup").value_or(false), c.expected) << label;
            EXPECT_EQ(state.launchAtLogin(), c.expected) << label;
            // The mode comes over whenever the legacy file exists, whatever its flags say, because
            // no mode is stored on the standard side. Without the file the default proxy applies.
            EXPECT_EQ(state.selectedMode(), c.legacy ? TranscriptionMode::cloud : TranscriptionMode::proxy) << label;
            // The legacy file does contain this key, so its absence shows that the migration
            // copies chosen keys and not the whole file.
            EXPECT_FALSE(app.settings().contains("apiKey")) << label;
            // The count is 1 even in the rows without a legacy file: the migration has to look
            // once to find that there is nothing to copy.
            EXPECT_EQ(opens, 1) << label;
        }
        // The legacy file is untouched, and a second launch never opens it again.
        if (c.legacy) {
            EXPECT_EQ(keysInFile(QSettingsStore::suiteFile("com.zem.velory")),
                      (std::set<std::string>{"hasCompletedSetup", "launchAtLogin", "transcriptionMode", "apiKey"}));
        }
        app.stop();
        // The settings now hold didMigrateFromVelory from the first start, so the old suite is not
        // opened again and the count stays at 1.
        app.start();
        EXPECT_EQ(opens, 1) << label;
    }
}

TEST(AppStateDerived, IsConfiguredFollowsTheModesNeeds) {
    struct Case {
        TranscriptionMode mode;
        std::string serviceKey, apiKey;
        bool modelOnDisk;
        bool expected;
    };
    // The rows come in pairs. The first of a pair supplies everything except what the mode needs
    // and expects false; the second supplies that one thing and expects true. The cloud row with a
    // single space shows that the key is tested for being empty and is not trimmed.
    const std::vector<Case> cases{
        {TranscriptionMode::proxy, "", "gsk", true, false},  {TranscriptionMode::proxy, "svc", "", false, true},
        {TranscriptionMode::cloud, "svc", "", true, false},  {TranscriptionMode::cloud, "", " ", false, true},
        {TranscriptionMode::local, "svc", "gsk", false, false}, {TranscriptionMode::local, "", "", true, true},
    };
    for (const Case& c : cases) {
        TestApp app;
        // An empty folder with the variant's name is enough for this derived value; no model file
        // is needed.
        if (c.modelOnDisk) std::filesystem::create_directories(*app.services.modelsDirectory / "openai_whisper-large-v3_turbo");
        // With the key absent, a launch that finds a model turns the fall-back on and starts
        // loading, which has no place in this test.
        app.settings().set("offlineFallbackEnabled", false);
        AppState& state = app.start();
        state.setSelectedMode(c.mode);
        state.setServiceKey(c.serviceKey);
        state.setApiKey(c.apiKey);
        EXPECT_EQ(state.isConfigured(), c.expected)
            << c.mode.rawValue() << " service '" << c.serviceKey << "' api '" << c.apiKey << "' model " << c.modelOnDisk;
    }
}

TEST(AppStateDerived, IsCorrectionAvailableFollowsTheEngine) {
    struct Case {
        CorrectionEngine engine;
        TranscriptionMode mode;
        std::string serviceKey, apiKey;
        LanguageModelAvailability model;
        bool expected;
    };
    using LMA = LanguageModelAvailability;
    // With the cloud engine the mode picks the key: proxy needs the service key, cloud and local
    // need the API key, and the on-device model plays no part. With the on-device engine neither
    // the mode nor the keys count, only the value available does.
    const std::vector<Case> cases{
        {CorrectionEngine::cloud, TranscriptionMode::proxy, "svc", "", LMA::unavailable, true},
        {CorrectionEngine::cloud, TranscriptionMode::proxy, "", "gsk", LMA::available, false},
        {CorrectionEngine::cloud, TranscriptionMode::cloud, "", "gsk", LMA::unavailable, true},
        {CorrectionEngine::cloud, TranscriptionMode::local, "svc", "", LMA::available, false},
        {CorrectionEngine::cloud, TranscriptionMode::local, "", "gsk", LMA::unavailable, true},
        {CorrectionEngine::onDevice, TranscriptionMode::cloud, "svc", "gsk", LMA::modelNotReady, false},
        {CorrectionEngine::onDevice, TranscriptionMode::proxy, "", "", LMA::available, true},
        {CorrectionEngine::onDevice, TranscriptionMode::local, "", "", LMA::deviceNotEligible, false},
    };
    for (const Case& c : cases) {
        TestApp app;
        // Set before start(), so the state finds this availability from the beginning.
        app.languageModel().setAvailability(c.model);
        AppState& state = app.start();
        state.setSelectedMode(c.mode);
        state.setCorrectionEngine(c.engine);
        state.setServiceKey(c.serviceKey);
        state.setApiKey(c.apiKey);
        EXPECT_EQ(state.isCorrectionAvailable(), c.expected)
            << c.engine.rawValue() << " " << c.mode.rawValue() << " service '" << c.serviceKey << "' api '"
            << c.apiKey << "' model " << c.model.rawValue();
    }
}

DictionaryEntry entry(std::string from, std::string to, bool enabled) {
    return test::dictionaryEntry(std::move(from), std::move(to), enabled);
}

TEST(AppStateDerived, ActiveDictionaryEntriesAndThePromptText) {
    TestApp app;
    AppState& state = app.start();
    // Two of the four entries can never become active: one has an empty `from` and one is
    // disabled. The other two must come out in their original order.
    state.setUserDictionary({entry("kube", "Kubernetes", true), entry("", "empty", true),
                             entry("old", "off", false), entry("ジェイソン", "JSON", true)});
    EXPECT_TRUE(state.activeDictionaryEntries().empty()) << "the dictionary is off";
    state.setDictionaryEnabled(true);
    EXPECT_EQ(state.activeDictionaryEntries(),
              (std::vector<GlossaryEntry>{{"kube", "Kubernetes"}, {"ジェイソン", "JSON"}}));

    struct Case {
        WhisperPromptPreset preset;
        std::string customPrompt;
        std::string expected;
    };
    // The custom prompt counts only under the custom preset, so "ignored" does not show up in the
    // English text. An empty custom prompt stays empty and is not replaced by a preset's text.
    for (const Case& c : std::vector<Case>{
             {WhisperPromptPreset::english, "ignored", "Hello. Today is a beautiful day. Let's begin the voice input session."},
             {WhisperPromptPreset::japaneseCasual, "", "やあ、今日はいい天気だね。これから話すよ。"},
             {WhisperPromptPreset::custom, "用語: velory", "用語: velory"},
             {WhisperPromptPreset::custom, "", ""}}) {
        state.setSelectedPreset(c.preset);
        state.setCustomPrompt(c.customPrompt);
        EXPECT_EQ(state.whisperPromptText(), c.expected) << c.preset.rawValue();
    }
}

TEST(AppStateStore, TheDictionaryIsLoadedFromTheStoreAtStart) {
    TestApp app;
    {
        // TestApp has to exist before this store, so that the default location is the one the
        // state will open. The block closes the store again before start(), and get() waits until
        // each entry is saved.
        TranscriptStore store;
        store.saveDictionaryEntry(entry("kube", "Kubernetes", true)).get();
        store.saveDictionaryEntry(entry("old", "off", false)).get();
    }
    AppState& state = app.start();
    ASSERT_TRUE(state.transcriptStore());
    EXPECT_FALSE(state.storeStatus().openFailure);
    // The dictionary arrives through the event loop, so it may still be empty right after start().
    // Waiting for 2 shows that the disabled entry is loaded too; leaving it out is the task of
    // activeDictionaryEntries().
    processEventsUntil([&] { return state.userDictionary().size() == 2; });
    EXPECT_EQ(state.userDictionary()[0].from, "kube");
}

TEST(AppStateStore, AStoreThatCannotOpenIsAbsentAndSaysWhy) {
    TestApp app;
    std::filesystem::create_directories(app.folder() / "data");
    // A plain file under the folder's name makes it impossible to create the folder, so opening
    // the store fails whatever the user's rights are.
    std::ofstream(app.folder() / "data" / "velory") << "a file where the velory folder should be";
    auto sink = std::make_shared<log::CaptureLogSink>();
    // The store is opened during start(), so the sink is attached for that call alone and holds
    // only the messages logged meanwhile.
    log::addSink(sink);
    AppState& state = app.start();
    log::removeSink(sink);
    EXPECT_FALSE(state.transcriptStore());
    ASSERT_TRUE(state.storeStatus().openFailure);
    EXPECT_FALSE(state.storeStatus().openFailure->detail.empty());
    // Something in the folder's place is not a damaged file: nothing offers to replace it.
    EXPECT_EQ(state.storeStatus().openFailure->reason, StoreOpenFailure::Reason::notAFile);
    EXPECT_FALSE(state.storeStatus().offersNewHistory());
    EXPECT_TRUE(sink->contains("The transcript store could not be opened"));
    // Without a store the dictionary stays as it is.
    QCoreApplication::processEvents();
    // The events processed just before would have delivered any entries, so an empty list here
    // does not merely mean that the test looked too early.
    EXPECT_TRUE(state.userDictionary().empty());
}

}  // namespace
}  // namespace velory::app
