// DesktopServices: the desktop's ports that the dictation road asks of while it runs: the
// microphone permission, the sounds, the keyboard's language, the modifier keys held, the
// active application and the paste service. Part of AppServices; AppState's dictation
// controller reaches them there.
//
// The application fills it from its PlatformServices with fromPlatform() once the
// QGuiApplication exists (the paste service needs its clipboard); tests fill it with
// fakes. Members left empty are a desktop without that service: the controller treats an
// absent port as the answer a desktop without it would give (no permission prompt, no
// sound, no keyboard language, modifiers released, no active application, nothing
// pasted, the text left on the clipboard).
//
// GUI thread, like the ports.
#pragma once

#include "velory/dictation/ClipboardPasteService.h"
#include "velory/platform/ActiveApplication.h"
#include "velory/platform/KeyboardLanguage.h"
#include "velory/platform/MicrophonePermission.h"
#include "velory/platform/ModifierState.h"
#include "velory/platform/SoundPlayer.h"

#include <memory>

namespace velory::app {

class PlatformServices;
class TaskClock;

struct DesktopServices {
    std::shared_ptr<MicrophonePermission> microphonePermission;
    std::shared_ptr<SoundPlayer> soundPlayer;
    std::shared_ptr<KeyboardLanguage> keyboardLanguage;
    std::shared_ptr<ModifierState> modifierState;
    std::shared_ptr<ActiveApplication> activeApplication;
    std::shared_ptr<ClipboardPasteService> pasteService;

    // The platform's ports, borrowed: `platform` must outlive every AppState that uses
    // them. Makes the paste service on the application's clipboard and `taskClock`.
    static DesktopServices fromPlatform(PlatformServices& platform, TaskClock& taskClock);
};

}  // namespace velory::app
