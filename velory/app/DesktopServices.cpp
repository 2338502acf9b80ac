/*
 * Gathers the platform's ports into one struct of shared pointers, lending those the platform owns
 * and creating only the paste service.
 */
#include "velory/app/DesktopServices.h"

#include "velory/tasks/TaskClock.h"
#include "velory/platform/PlatformServices.h"

namespace velory::app {
namespace {

// The deleter does nothing, so when the last copy goes the object stays with its real owner.
template <typename T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

}  // namespace

DesktopServices DesktopServices::fromPlatform(PlatformServices& platform, TaskClock& taskClock) {
    DesktopServices desktop;
    desktop.microphonePermission = borrowed(platform.microphonePermission());
    desktop.soundPlayer = borrowed(platform.soundPlayer());
    desktop.keyboardLanguage = borrowed(platform.keyboardLanguage());
    desktop.modifierState = borrowed(platform.modifierState());
    desktop.activeApplication = borrowed(platform.activeApplication());
    // Unlike the borrowed ports, this object belongs to its shared pointers and is destroyed with
    // the last one.
    desktop.pasteService = std::make_shared<ClipboardPasteService>(
        platform.pasteClipboard(), platform.accessibilityTrust(), platform.keystrokeInjector(),
        platform.clipboardReadWatcher(), taskClock);
    return desktop;
}

}  // namespace velory::app
