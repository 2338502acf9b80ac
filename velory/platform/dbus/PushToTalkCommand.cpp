#include "velory/platform/dbus/PushToTalkCommand.h"

#include "VeloryCore/support/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <cstring>

namespace velory::app {
namespace {

// A command that finds the instance answers at once; the limit ends a call to an instance
// that hangs instead of holding the compositor's binding for the bus's 25 seconds.
constexpr int kCallTimeoutMs = 5000;

auto logger() { return log::logger("Hotkey"); }

}  // namespace

const QString& PushToTalkCommandService::serviceName() {
    static const QString name = QStringLiteral(VELORY_APP_ID);
    return name;
}

const QString& PushToTalkCommandService::objectPath() {
    static const QString path = QStringLiteral("/PushToTalk");
    return path;
}

const QString& PushToTalkCommandService::interfaceName() {
    static const QString name = QStringLiteral(VELORY_APP_ID ".PushToTalk");
    return name;
}

PushToTalkCommandService::PushToTalkCommandService(QObject* parent) : QObject(parent) {}

PushToTalkCommandService::~PushToTalkCommandService() {
    if (!bus_) return;
    bus_->unregisterObject(objectPath());
    bus_->unregisterService(serviceName());
}

bool PushToTalkCommandService::registerOn(QDBusConnection bus) {
    if (!bus.isConnected()) {
        logger()->info("No session bus: velory --push-to-talk cannot reach this instance");
        return false;
    }
    if (!bus.registerObject(objectPath(), interfaceName(), this, QDBusConnection::ExportAllSlots)) {
        logger()->warn("The push-to-talk command's object could not be put on the session bus");
        return false;
    }
    if (!bus.registerService(serviceName())) {
        bus.unregisterObject(objectPath());
        logger()->warn("Another velory holds {} on the session bus: velory --push-to-talk reaches that one",
                       serviceName().toStdString());
        return false;
    }
    bus_ = bus;
    return true;
}

void PushToTalkCommandService::Press() {
    logger()->info("Push-to-talk press from the command");
    Q_EMIT pushToTalk(true);
}

void PushToTalkCommandService::Release() {
    logger()->info("Push-to-talk release from the command");
    Q_EMIT pushToTalk(false);
}

bool CommandKeyMonitor::start(Handler handler) {
    stop();
    if (!service_ || !service_->isRegistered()) return false;
    connection_ = QObject::connect(service_, &PushToTalkCommandService::pushToTalk, service_,
                                   [handler = std::move(handler)](bool down) { handler(down); });
    return true;
}

void CommandKeyMonitor::stop() {
    if (connection_) QObject::disconnect(connection_);
    connection_ = {};
}

bool JointModifierKeyMonitor::start(Handler handler) {
    bool any = false;
    for (auto& monitor : monitors_) any = monitor->start(handler) || any;
    return any;
}

void JointModifierKeyMonitor::stop() {
    for (auto& monitor : monitors_) monitor->stop();
}

int forwardPushToTalk(const QString& action, const QDBusConnection& bus, QTextStream& errors) {
    QString method;
    if (action == QLatin1String("press")) method = QStringLiteral("Press");
    if (action == QLatin1String("release")) method = QStringLiteral("Release");
    if (method.isEmpty()) {
        errors << "velory: --push-to-talk takes press or release\n";
        errors.flush();
        return 2;
    }
    if (!bus.isConnected()) {
        errors << "velory: no session bus to reach the running velory on\n";
        errors.flush();
        return 1;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        PushToTalkCommandService::serviceName(), PushToTalkCommandService::objectPath(),
        PushToTalkCommandService::interfaceName(), method);
    // No copy of the program is started by the bus for a key press.
    message.setAutoStartService(false);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return 0;
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        errors << "velory: velory is not running in this session\n";
    else
        errors << "velory: the running velory did not take the push-to-talk " << action << ": "
               << reply.errorMessage() << "\n";
    errors.flush();
    return 1;
}

std::optional<QString> pushToTalkCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--push-to-talk") == 0)
            return i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        static constexpr const char* kJoined = "--push-to-talk=";
        if (std::strncmp(argv[i], kJoined, std::strlen(kJoined)) == 0)
            return QString::fromLocal8Bit(argv[i] + std::strlen(kJoined));
    }
    return std::nullopt;
}

}  // namespace velory::app
