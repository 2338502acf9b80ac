/*
 * Ties named shortcuts to key grabs: the combination is kept as text in the settings, while
 * handlers and grab state live in one entry per name. Most changes alter the settings or the entry
 * and then call update(), which compares the combination that should be held with the one that is
 * and grabs or releases the difference. Key events come back through the grabber's single handler
 * to deliver(), which finds the entry by its registered combination.
 */
#include "velory/dictation/GlobalShortcutService.h"

#include "VeloryCore/support/Log.h"
#include "velory/dictation/ShortcutChordRule.h"

namespace velory::app {

GlobalShortcutService::GlobalShortcutService(SettingsStore& settings, KeyGrabber& grabber)
    : settings_(settings), grabber_(grabber) {
    grabber_.setHandler([this](QKeyCombination combination, bool down) { deliver(combination, down); });
}

GlobalShortcutService::~GlobalShortcutService() {
    // The handler captures this, so it is detached before the entries are taken apart.
    grabber_.setHandler(nullptr);
    for (auto& [name, entry] : entries_) withdraw(entry);
}

std::string GlobalShortcutService::settingsKey(const QString& name) const {
    return kSettingsKeyPrefix + name.toStdString();
}

// A stored shortcut is grabbed when its first handler arrives; a second handler finds the same
// combination registered and changes nothing.
void GlobalShortcutService::onKeyDown(const QString& name, Handler handler) {
    entries_[name].keyDown.push_back(std::move(handler));
    update(name);
}

void GlobalShortcutService::onKeyUp(const QString& name, Handler handler) {
    entries_[name].keyUp.push_back(std::move(handler));
    update(name);
}

// With both lists empty, update() releases the key, but the stored shortcut stays and is grabbed
// again when a handler is added.
void GlobalShortcutService::removeHandlers(const QString& name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) return;
    found->second.keyDown.clear();
    found->second.keyUp.clear();
    update(name);
}

void GlobalShortcutService::disable(const QString& name) {
    Entry& entry = entries_[name];
    // Outlasts later calls to update(), so new handlers do not bring the key back; setShortcut()
    // with a combination or a successful record() does.
    entry.disabled = true;
    withdraw(entry);
}

std::optional<QKeySequence> GlobalShortcutService::shortcut(const QString& name) const {
    const auto stored = settings_.get<std::string>(settingsKey(name));
    if (!stored) return std::nullopt;
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(*stored), QKeySequence::PortableText);
    // Only the first combination of a sequence can be held down as a shortcut.
    if (sequence.isEmpty() || ShortcutChordRule::judge(sequence[0]) != ShortcutChordRule::Verdict::accepted)
        return std::nullopt;
    // Normalized as in record(), so that comparing it with a registered or refused combination
    // compares like with like.
    return QKeySequence(ShortcutChordRule::normalized(sequence[0]));
}

QString GlobalShortcutService::displayText(const QString& name) const {
    const auto sequence = shortcut(name);
    return sequence ? sequence->toString(QKeySequence::NativeText) : QString();
}

void GlobalShortcutService::setShortcut(const QString& name, const QKeySequence& sequence) {
    if (sequence.isEmpty()) {
        clearShortcut(name);
        return;
    }
    // Only the first combination is kept: "Ctrl+A, Ctrl+B" is stored as "Ctrl+A".
    settings_.set(settingsKey(name), QKeySequence(sequence[0]).toString(QKeySequence::PortableText).toStdString());
    Entry& entry = entries_[name];
    entry.disabled = false;
    entry.refused.reset();  // recording again is the user's way to try again
    update(name);
}

void GlobalShortcutService::clearShortcut(const QString& name) {
    settings_.remove(settingsKey(name));
    update(name);
}

void GlobalShortcutService::beginRecording(const QString& name) {
    Entry& entry = entries_[name];
    // Keeps update() from grabbing the key again, for instance when a handler is added, until
    // endRecording() or record() clears it.
    entry.recording = true;
    withdraw(entry);
}

void GlobalShortcutService::endRecording(const QString& name) {
    entries_[name].recording = false;
    update(name);
}

KeyGrabber::GrabResult GlobalShortcutService::record(const QString& name, QKeyCombination combination) {
    using Result = KeyGrabber::GrabResult;
    combination = ShortcutChordRule::normalized(combination);
    Entry& entry = entries_[name];
    entry.recording = false;
    Result result = Result::grabbed;
    if (ShortcutChordRule::judge(combination) != ShortcutChordRule::Verdict::accepted) {
        result = Result::unavailable;
    } else if (entry.registered != combination) {
        // Another of our own names holding it takes it from this one as surely as another
        // application would.
        for (const auto& [other, otherEntry] : entries_)
            if (other != name && otherEntry.registered == combination) result = Result::taken;
        // Tried before anything is stored; the registration itself follows the handlers.
        if (result == Result::grabbed) result = grabber_.grab(combination);
        // The grab was only a trial. It is given back at once because update() below does the
        // lasting one, and only if the name has a handler.
        if (result == Result::grabbed) grabber_.ungrab(combination);
    }
    if (result == Result::grabbed) {
        settings_.set(settingsKey(name), QKeySequence(combination).toString(QKeySequence::PortableText).toStdString());
        entry.disabled = false;
        entry.refused.reset();
    }
    // Needed after a failure too: the settings are then unchanged, so the earlier shortcut
    // released by beginRecording() is grabbed again.
    update(name);
    return result;
}

bool GlobalShortcutService::isRegistered(const QString& name) const {
    const auto found = entries_.find(name);
    return found != entries_.end() && found->second.registered.has_value();
}

std::optional<KeyGrabber::GrabResult> GlobalShortcutService::refusal(const QString& name) const {
    const auto found = entries_.find(name);
    const auto sequence = shortcut(name);
    if (found == entries_.end() || !found->second.refused || !sequence) return std::nullopt;
    // A refusal counts only for the combination it was given for; once another one is stored, the
    // old reason is no longer reported.
    if (found->second.refused->combination != (*sequence)[0]) return std::nullopt;
    return found->second.refused->reason;
}

void GlobalShortcutService::update(const QString& name) {
    Entry& entry = entries_[name];
    const auto sequence = shortcut(name);
    const bool wanted =
        sequence && !entry.disabled && !entry.recording && (!entry.keyDown.empty() || !entry.keyUp.empty());
    const std::optional<QKeyCombination> combination =
        wanted ? std::optional<QKeyCombination>((*sequence)[0]) : std::nullopt;
    // Also true when both are empty, so a name that holds nothing and wants nothing ends here.
    if (entry.registered == combination) return;
    withdraw(entry);
    // The old key is already released at this point. A combination refused before is not tried
    // again on every call; setShortcut() and record() clear the refusal to allow a new attempt.
    if (!combination || (entry.refused && entry.refused->combination == *combination)) return;
    entry.refused.reset();
    const KeyGrabber::GrabResult result = grabber_.grab(*combination);
    if (result == KeyGrabber::GrabResult::grabbed) {
        entry.registered = combination;
    } else {
        entry.refused = Refusal{*combination, result};
        log::logger("Hotkey")->warn("The shortcut {} could not be registered; {}",
                                    QKeySequence(*combination).toString(QKeySequence::PortableText).toStdString(),
                                    result == KeyGrabber::GrabResult::taken ? "another application holds it"
                                                                            : "the desktop has no key for it");
    }
}

void GlobalShortcutService::withdraw(Entry& entry) {
    // Lets callers withdraw without checking first, and keeps a key from being ungrabbed twice.
    if (!entry.registered) return;
    grabber_.ungrab(*entry.registered);
    entry.registered.reset();
}

void GlobalShortcutService::deliver(QKeyCombination combination, bool down) {
    // Stays empty when no entry holds the combination; an entry without a registration never
    // compares equal to one.
    std::vector<Handler> handlers;
    for (const auto& [name, entry] : entries_)
        if (entry.registered == combination) handlers = down ? entry.keyDown : entry.keyUp;
    // Copies: a handler may remove handlers or record another shortcut.
    for (const auto& handler : handlers)
        if (handler) handler();
}

}  // namespace velory::app
