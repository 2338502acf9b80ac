#include "velory/GlobalShortcutService.h"

#include "VeloryCore/support/Log.h"

namespace velory::app {

GlobalShortcutService::GlobalShortcutService(SettingsStore& settings, KeyGrabber& grabber)
    : settings_(settings), grabber_(grabber) {
    grabber_.setHandler([this](QKeyCombination combination, bool down) { deliver(combination, down); });
}

GlobalShortcutService::~GlobalShortcutService() {
    grabber_.setHandler(nullptr);
    for (auto& [name, entry] : entries_) withdraw(entry);
}

std::string GlobalShortcutService::settingsKey(const QString& name) const {
    return kSettingsKeyPrefix + name.toStdString();
}

void GlobalShortcutService::onKeyDown(const QString& name, Handler handler) {
    entries_[name].keyDown.push_back(std::move(handler));
    update(name);
}

void GlobalShortcutService::onKeyUp(const QString& name, Handler handler) {
    entries_[name].keyUp.push_back(std::move(handler));
    update(name);
}

void GlobalShortcutService::removeHandlers(const QString& name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) return;
    found->second.keyDown.clear();
    found->second.keyUp.clear();
    update(name);
}

void GlobalShortcutService::disable(const QString& name) {
    Entry& entry = entries_[name];
    entry.disabled = true;
    withdraw(entry);
}

std::optional<QKeySequence> GlobalShortcutService::shortcut(const QString& name) const {
    const auto stored = settings_.get<std::string>(settingsKey(name));
    if (!stored) return std::nullopt;
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(*stored), QKeySequence::PortableText);
    // Only the first combination of a sequence can be held down as a shortcut.
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return std::nullopt;
    return QKeySequence(sequence[0]);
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

bool GlobalShortcutService::isRegistered(const QString& name) const {
    const auto found = entries_.find(name);
    return found != entries_.end() && found->second.registered.has_value();
}

void GlobalShortcutService::update(const QString& name) {
    Entry& entry = entries_[name];
    const auto sequence = shortcut(name);
    const bool wanted = sequence && !entry.disabled && (!entry.keyDown.empty() || !entry.keyUp.empty());
    const std::optional<QKeyCombination> combination =
        wanted ? std::optional<QKeyCombination>((*sequence)[0]) : std::nullopt;
    if (entry.registered == combination) return;
    withdraw(entry);
    if (!combination || entry.refused == combination) return;
    entry.refused.reset();
    if (grabber_.grab(*combination)) {
        entry.registered = combination;
    } else {
        entry.refused = combination;
        log::logger("Hotkey")->warn("The shortcut {} could not be registered; another application may hold it",
                                    QKeySequence(*combination).toString(QKeySequence::PortableText).toStdString());
    }
}

void GlobalShortcutService::withdraw(Entry& entry) {
    if (!entry.registered) return;
    grabber_.ungrab(*entry.registered);
    entry.registered.reset();
}

void GlobalShortcutService::deliver(QKeyCombination combination, bool down) {
    std::vector<Handler> handlers;
    for (const auto& [name, entry] : entries_)
        if (entry.registered == combination) handlers = down ? entry.keyDown : entry.keyUp;
    // Copies: a handler may remove handlers or record another shortcut.
    for (const auto& handler : handlers)
        if (handler) handler();
}

}  // namespace velory::app
