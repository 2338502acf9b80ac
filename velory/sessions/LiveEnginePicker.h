// LiveEnginePicker: the compact pair of menus in a session window's header while no session
// runs: the first chooses the live engine, the second the language of that engine (a locale
// of the live transcriber, or a Whisper language with an automatic choice). What the menus
// hold is decided by plain functions (enginePickerItems, languagePickerItems) from the
// picker's inputs; the widget shows them and reports choices through its callbacks. It only
// shows and reports: the windows own the option list and write the choices into AppState.
// Language names are ICU's, in the current locale. GUI thread.
#pragma once

#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QToolButton;

namespace velory::app {

// The Whisper languages offered, in this order.
inline constexpr std::array<std::string_view, 10> whisperLiveLanguageCodes{"ja", "en", "zh", "yue", "ko",
                                                                            "de", "es", "fr", "it", "pt"};

struct LiveEnginePickerInputs {
    std::vector<LiveEngineOption> options;
    LiveEngineKind selected = LiveEngineKind::whisperChunked;
    std::vector<std::string> appleLocaleIDs;
    std::string appleLocaleID;
    std::string whisperLanguage;  // empty: automatic

    bool operator==(const LiveEnginePickerInputs&) const = default;
};

struct PickerMenuItem {
    QString title;
    bool checked = false;
    bool enabled = true;
    bool separator = false;
    std::string value;  // the engine's raw value, the locale identifier or the language code

    bool operator==(const PickerMenuItem&) const = default;
};

QString liveEngineName(LiveEngineKind kind);
// The name, and " — " with the reason when the option is not available.
QString liveEngineOptionTitle(const LiveEngineOption& option);
// The current locale's name for a language code or locale identifier, or the text itself.
QString languageName(const std::string& code);

QString engineMenuLabel(const LiveEnginePickerInputs& inputs);
std::vector<PickerMenuItem> enginePickerItems(const LiveEnginePickerInputs& inputs);
QString languageMenuLabel(const LiveEnginePickerInputs& inputs);
std::vector<PickerMenuItem> languagePickerItems(const LiveEnginePickerInputs& inputs);

class LiveEnginePicker final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(LiveEngineKind)> onSelect;
        std::function<void(const std::string&)> onSelectLocale;
        std::function<void(const std::string&)> onSelectWhisperLanguage;
    };

    LiveEnginePicker(Callbacks callbacks, QWidget* parent = nullptr);

    void update(const LiveEnginePickerInputs& inputs);
    const LiveEnginePickerInputs& inputs() const { return inputs_; }
    QToolButton* engineButton() const { return engine_; }
    QToolButton* languageButton() const { return language_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    Callbacks callbacks_;
    LiveEnginePickerInputs inputs_;
    QToolButton* engine_;
    QToolButton* language_;
};

}  // namespace velory::app
