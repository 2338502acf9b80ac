// PushToTalkCommand: push-to-talk from a command, for Wayland desktops that offer no global
// shortcuts to applications but let the user bind a key to a command in the compositor
// (sway's bindsym, and bindsym --release for the release):
//
//   velory --push-to-talk press
//   velory --push-to-talk release
//
// The running instance owns a name of its own on the session bus (PushToTalkCommandService);
// the command calls its Press or Release method and ends. In the instance a press and a
// release are the push-to-talk key going down and up, reported by a ModifierKeyMonitor
// (CommandKeyMonitor), so they take the hotkey manager's road of the key itself.
#pragma once

#include "velory/platform/ModifierKeyMonitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextStream>

#include <optional>

namespace velory::app {

// The running instance's end. GUI thread.
class PushToTalkCommandService final : public QObject {
    Q_OBJECT

public:
    static const QString& serviceName();
    static const QString& objectPath();
    static const QString& interfaceName();

    explicit PushToTalkCommandService(QObject* parent = nullptr);
    ~PushToTalkCommandService() override;

    // Takes the name and puts the object on `bus`; false (and logged) when there is no bus
    // or another instance holds the name.
    bool registerOn(QDBusConnection bus);
    bool isRegistered() const { return bus_.has_value(); }

public Q_SLOTS:
    // The bus's methods.
    void Press();
    void Release();

Q_SIGNALS:
    // On the GUI thread, in the order the calls came: true for a press.
    void pushToTalk(bool down);

private:
    std::optional<QDBusConnection> bus_;
};

// The push-to-talk key as the command reports it.
class CommandKeyMonitor final : public ModifierKeyMonitor {
public:
    explicit CommandKeyMonitor(PushToTalkCommandService& service) : service_(&service) {}
    ~CommandKeyMonitor() override { stop(); }
    // False when the service could not take its name: no command would reach it.
    bool start(Handler handler) override;
    void stop() override;

private:
    QPointer<PushToTalkCommandService> service_;
    QMetaObject::Connection connection_;
};

// Several monitors reporting the same key, started and stopped together; it starts when one
// of them does.
class JointModifierKeyMonitor final : public ModifierKeyMonitor {
public:
    explicit JointModifierKeyMonitor(std::vector<std::unique_ptr<ModifierKeyMonitor>> monitors)
        : monitors_(std::move(monitors)) {}
    ~JointModifierKeyMonitor() override { stop(); }
    bool start(Handler handler) override;
    void stop() override;

private:
    std::vector<std::unique_ptr<ModifierKeyMonitor>> monitors_;
};

// The command's end: `action` is "press" or "release". Calls the running instance on `bus`
// and answers the process's exit status: 0 when the instance took it, otherwise non-zero
// with a line on `errors` saying why.
int forwardPushToTalk(const QString& action, const QDBusConnection& bus, QTextStream& errors);

// Where main() sees the command among the arguments: the action after --push-to-talk
// (possibly empty, which forwardPushToTalk refuses); absent without the option.
std::optional<QString> pushToTalkCommand(int argc, char** argv);

}  // namespace velory::app
