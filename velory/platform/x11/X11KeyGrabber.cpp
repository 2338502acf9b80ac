#include "velory/platform/x11/X11KeyGrabber.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstring>

#include <array>
#include <utility>

namespace velory::app::x11 {
namespace {

// Qt's key codes of the Latin-1 range are the X keysyms themselves; the rest are listed.
KeySym keysymFor(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    if (key >= 0x20 && key <= 0xff) return static_cast<KeySym>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    static constexpr std::array<std::pair<Qt::Key, KeySym>, 20> table{{
        {Qt::Key_Escape, XK_Escape},     {Qt::Key_Tab, XK_Tab},         {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return},     {Qt::Key_Enter, XK_KP_Enter},  {Qt::Key_Insert, XK_Insert},
        {Qt::Key_Delete, XK_Delete},     {Qt::Key_Pause, XK_Pause},     {Qt::Key_Print, XK_Print},
        {Qt::Key_Home, XK_Home},         {Qt::Key_End, XK_End},         {Qt::Key_Left, XK_Left},
        {Qt::Key_Up, XK_Up},             {Qt::Key_Right, XK_Right},     {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Page_Up},    {Qt::Key_PageDown, XK_Page_Down}, {Qt::Key_Menu, XK_Menu},
        {Qt::Key_ScrollLock, XK_Scroll_Lock}, {Qt::Key_Space, XK_space},
    }};
    for (const auto& [qtKey, keysym] : table)
        if (qtKey == key) return keysym;
    return NoSymbol;
}

constexpr unsigned kChordMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Whether Qt talks to the same X server as `display`, so that its key events carry the
// keycodes this grabber grabbed.
bool qtSharesDisplay(Display* display) {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return false;
    return std::strcmp(XDisplayString(x11->display()), XDisplayString(display)) == 0;
}

}  // namespace

X11KeyGrabber::X11KeyGrabber(std::string displayName)
    : display_(openDisplay(displayName)) {
    if (!display_) return;
    Display* display = display_.get();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    // NumLock sits on whichever modifier the keymap gives it (Mod2 in stock keymaps).
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) numLockMask_ = 1u << modifier;
        XFreeModifiermap(map);
    }
    // No key events are selected on the root window: only the keys of our own grabs are
    // reported to this connection, and no other key of the desktop reaches it.
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    if (qtSharesDisplay(display)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filtering_ = true;
    }
}

X11KeyGrabber::~X11KeyGrabber() {
    if (filtering_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    notifier_.reset();
    if (!display_) return;
    // ungrab() erases the entry it is given.
    while (!grabs_.empty()) ungrab(QKeyCombination::fromCombined(grabs_.begin()->first));
    XSync(display_.get(), False);
}

void X11KeyGrabber::setHandler(Handler handler) { handler_ = std::move(handler); }

bool X11KeyGrabber::toX11(QKeyCombination combination, unsigned& keycode, unsigned& modifiers) const {
    const KeySym keysym = keysymFor(combination.key());
    if (keysym == NoSymbol) return false;
    keycode = XKeysymToKeycode(display_.get(), keysym);
    if (keycode == 0) return false;
    const auto qtModifiers = combination.keyboardModifiers();
    modifiers = 0;
    if (qtModifiers & Qt::ShiftModifier) modifiers |= ShiftMask;
    if (qtModifiers & Qt::ControlModifier) modifiers |= ControlMask;
    if (qtModifiers & Qt::AltModifier) modifiers |= Mod1Mask;
    if (qtModifiers & Qt::MetaModifier) modifiers |= Mod4Mask;
    return true;
}

KeyGrabber::GrabResult X11KeyGrabber::grab(QKeyCombination combination) {
    if (!display_) return GrabResult::unavailable;
    if (grabs_.contains(combination.toCombined())) return GrabResult::grabbed;
    Grab grab;
    if (!toX11(combination, grab.keycode, grab.modifiers)) return GrabResult::unavailable;
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);
    const unsigned variants[] = {0u, LockMask, numLockMask_, LockMask | numLockMask_};
    bool taken = false;
    {
        X11ErrorTrap trap(display);
        for (const unsigned extra : variants)
            XGrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | extra, root, False, GrabModeAsync,
                     GrabModeAsync);
        if (!trap.sync()) {
            // Another client holds the combination (BadAccess): take back the variants that
            // did go through so nothing is half-registered.
            for (const unsigned extra : variants)
                XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | extra, root);
            taken = true;
        }
    }
    // Only now: the trap's last XSync may have read events too.
    readQueuedLater();
    if (taken) return GrabResult::taken;
    grabs_.emplace(combination.toCombined(), grab);
    return GrabResult::grabbed;
}

void X11KeyGrabber::ungrab(QKeyCombination combination) {
    const auto found = grabs_.find(combination.toCombined());
    if (found == grabs_.end() || !display_) return;
    const Grab grab = found->second;
    grabs_.erase(found);
    Display* display = display_.get();
    const unsigned variants[] = {0u, LockMask, numLockMask_, LockMask | numLockMask_};
    {
        X11ErrorTrap trap(display);
        for (const unsigned extra : variants)
            XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | extra, DefaultRootWindow(display));
        trap.sync();
    }
    readQueuedLater();
}

void X11KeyGrabber::readQueuedLater() {
    // XSync reads whatever events have come in into Xlib's queue, where the socket
    // notifier cannot see them; they are handled on the next turn of the event loop.
    if (notifier_ && XEventsQueued(display_.get(), QueuedAlready) > 0)
        QMetaObject::invokeMethod(notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11KeyGrabber::readEvents() {
    while (display_ && XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        handleKey(event.xkey.keycode, event.xkey.state, event.type == KeyPress);
    }
}

bool X11KeyGrabber::handleKey(unsigned keycode, unsigned state, bool press) {
    state &= ~(LockMask | numLockMask_);
    for (auto& [combined, grab] : grabs_) {
        if (grab.keycode != keycode) continue;
        if (press) {
            // A repeat while held is dropped, also one that comes after the modifiers were
            // let go first: the key is still the shortcut's until it comes up.
            if (grab.down) return true;
            // A passive grab fires only with its exact modifiers.
            if ((state & kChordMask) != grab.modifiers) continue;
            grab.down = true;
        } else {
            // The modifiers may already be up when the key comes up.
            if (!grab.down) continue;
            grab.down = false;
        }
        const auto combination = QKeyCombination::fromCombined(combined);
        if (auto handler = handler_) handler(combination, press);
        return true;
    }
    return false;
}

bool X11KeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Qt's connection sees keys only while no passive grab takes them: while one of our
    // windows grabs the keyboard, or has the focus with no grab of ours for the key.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const bool press = type == XCB_KEY_PRESS;
    if (press && pendingRelease_ && pendingRelease_->keycode == key->detail && pendingRelease_->time == key->time) {
        pendingRelease_.reset();  // the repeat's press after its release
        return true;
    }
    settlePendingRelease();  // any other event comes after the release it waited for
    if (!press) {
        bool held = false;
        for (const auto& [combined, grab] : grabs_)
            if (grab.keycode == key->detail && grab.down) held = true;
        if (!held) return handleKey(key->detail, key->state, press);
        // Qt's connection has no detectable autorepeat: a held key repeats as a release and
        // a press with the same server time. While the server still has the key down it is
        // surely a repeat; otherwise the press may be right behind it.
        if (isKeyDown(key->detail)) return true;
        pendingRelease_ = PendingRelease{key->detail, key->state, key->time};
        // After the events Qt has read so far, which hold the repeat's press if there is one:
        // the server sends the two together.
        QMetaObject::invokeMethod(notifier_.get(), [this] { settlePendingRelease(); }, Qt::QueuedConnection);
        return true;
    }
    return handleKey(key->detail, key->state, press);
}

void X11KeyGrabber::settlePendingRelease() {
    if (!pendingRelease_) return;
    const PendingRelease release = *pendingRelease_;
    pendingRelease_.reset();
    handleKey(release.keycode, release.state, false);
}

bool X11KeyGrabber::isKeyDown(unsigned keycode) {
    char keys[32] = {};
    XQueryKeymap(display_.get(), keys);
    readQueuedLater();  // the round trip may have read events of our own grabs
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace velory::app::x11
