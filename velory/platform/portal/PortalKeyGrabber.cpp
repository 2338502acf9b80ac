#include "velory/platform/portal/PortalKeyGrabber.h"

#include "VeloryCore/support/Log.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QPointer>
#include <QTimer>

#include <array>
#include <utility>

namespace velory::app::portal {

// One element of the portal's a(sa{sv}) lists: a shortcut id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace velory::app::portal

Q_DECLARE_METATYPE(velory::app::portal::PortalShortcut)

namespace velory::app::portal {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kPath = QString::fromLatin1(kPortalPath);

auto logger() { return log::logger("Hotkey"); }

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        return true;
    }();
    static_cast<void>(registered);
}

PortalShortcuts shortcutsFrom(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<PortalShortcuts>(value.value<QDBusArgument>());
    return value.value<PortalShortcuts>();
}

// A handle the portal sends as an object path or, in the session's case, as a string.
QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// Key names of XDG shortcut triggers (xkb keysym names) for the keys a shortcut may have.
QString keyName(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    static constexpr std::array<std::pair<Qt::Key, const char*>, 32> table{{
        {Qt::Key_Escape, "Escape"},       {Qt::Key_Tab, "Tab"},           {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Return, "Return"},       {Qt::Key_Enter, "KP_Enter"},    {Qt::Key_Insert, "Insert"},
        {Qt::Key_Delete, "Delete"},       {Qt::Key_Pause, "Pause"},       {Qt::Key_Print, "Print"},
        {Qt::Key_Home, "Home"},           {Qt::Key_End, "End"},           {Qt::Key_Left, "Left"},
        {Qt::Key_Up, "Up"},               {Qt::Key_Right, "Right"},       {Qt::Key_Down, "Down"},
        {Qt::Key_PageUp, "Page_Up"},      {Qt::Key_PageDown, "Page_Down"}, {Qt::Key_Menu, "Menu"},
        {Qt::Key_ScrollLock, "Scroll_Lock"}, {Qt::Key_Space, "space"},    {Qt::Key_Comma, "comma"},
        {Qt::Key_Period, "period"},       {Qt::Key_Slash, "slash"},       {Qt::Key_Semicolon, "semicolon"},
        {Qt::Key_Apostrophe, "apostrophe"}, {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_BracketRight, "bracketright"}, {Qt::Key_Backslash, "backslash"}, {Qt::Key_Minus, "minus"},
        {Qt::Key_Equal, "equal"},         {Qt::Key_QuoteLeft, "grave"},   {Qt::Key_Plus, "plus"},
    }};
    for (const auto& [qtKey, name] : table)
        if (qtKey == key) return QString::fromLatin1(name);
    return {};
}

}  // namespace

QString PortalKeyGrabber::triggerText(QKeyCombination combination) {
    const QString key = keyName(combination.key());
    if (key.isEmpty()) return {};
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier) parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier) parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier) parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

PortalKeyGrabber::PortalKeyGrabber(QDBusConnection bus, QString description, unsigned version, QString portalService,
                                   QObject* parent)
    : DesktopShortcuts(parent),
      bus_(std::move(bus)),
      description_(std::move(description)),
      version_(version),
      service_(std::move(portalService)) {
    registerTypes();
    bus_.connect(service_, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    bus_.connect(service_, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
    bus_.connect(service_, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalKeyGrabber::~PortalKeyGrabber() { closeSession(); }

void PortalKeyGrabber::setHandler(Handler handler) { handler_ = std::move(handler); }

KeyGrabber::GrabResult PortalKeyGrabber::grab(QKeyCombination combination) {
    if (!bus_.isConnected()) return GrabResult::unavailable;
    if (wanted_ != combination) declined_ = false;  // a new shortcut asks the desktop again
    wanted_ = combination;
    scheduleSync();
    return GrabResult::grabbed;
}

void PortalKeyGrabber::ungrab(QKeyCombination combination) {
    if (wanted_ != combination) return;
    wanted_.reset();
    scheduleSync();
}

void PortalKeyGrabber::scheduleSync() {
    if (syncScheduled_) return;
    syncScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        syncScheduled_ = false;
        sync();
    });
}

void PortalKeyGrabber::sync() {
    if (busy_) return;  // taken up again when the answer comes
    const std::optional<QKeyCombination> current = bound_ ? bound_ : binding_;
    // Settled: nothing wanted and nothing held, or the session holds (or the user declined)
    // the wanted combination. A decline forgotten by a new grab of the same combination asks
    // again.
    if (wanted_ == current && (!wanted_ || (!session_.isEmpty() && (bound_ || declined_)))) return;
    closeSession();
    if (!wanted_) return;

    const QKeyCombination target = *wanted_;
    busy_ = true;
    binding_ = target;
    const QString sessionToken = QStringLiteral("velory_session_%1").arg(++nextToken_);
    QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken}};
    QPointer<PortalKeyGrabber> self(this);
    request(QStringLiteral("CreateSession"), {}, options, [self, target](uint response, const QVariantMap& results) {
        if (!self) return;
        const QString session = pathText(results.value(QStringLiteral("session_handle")));
        if (response != kResponseSuccess || session.isEmpty()) {
            logger()->warn("The desktop portal made no global shortcuts session (response {})", response);
            self->busy_ = false;
            self->binding_.reset();
            Q_EMIT self->changed();
            return;
        }
        self->session_ = session;
        self->bind(target);
    });
}

void PortalKeyGrabber::bind(QKeyCombination combination) {
    QVariantMap properties{{QStringLiteral("description"), description_}};
    const QString trigger = triggerText(combination);
    if (!trigger.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), trigger);
    const PortalShortcuts shortcuts{{QString::fromLatin1(kShortcutId), properties}};
    QPointer<PortalKeyGrabber> self(this);
    const QString session = session_;
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()}, {},
            [self, combination, session](uint response, const QVariantMap& results) {
                if (!self || self->session_ != session) return;
                self->busy_ = false;
                if (response == kResponseSuccess) {
                    self->bound_ = combination;
                    self->declined_ = false;
                    self->takeShortcuts(results.value(QStringLiteral("shortcuts")));
                } else {
                    // Declined (or the desktop failed): nothing is bound until a new shortcut
                    // is recorded; the session stays so that the same request is not repeated.
                    self->declined_ = response == kResponseCancelled;
                    logger()->warn("The desktop did not bind the push-to-talk shortcut (response {})", response);
                }
                Q_EMIT self->changed();
                self->sync();
            });
}

void PortalKeyGrabber::closeSession() {
    if (!session_.isEmpty()) {
        PortalRequest::closeSession(bus_, service_, session_);
        session_.clear();
    }
    const bool had = bound_.has_value() || !trigger_.isEmpty();
    bound_.reset();
    binding_.reset();
    busy_ = false;
    trigger_.clear();
    if (had) Q_EMIT changed();
}

void PortalKeyGrabber::takeShortcuts(const QVariant& value) {
    for (const PortalShortcut& shortcut : shortcutsFrom(value))
        if (shortcut.id == QLatin1String(kShortcutId))
            trigger_ = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
}

void PortalKeyGrabber::configure() {
    if (!canConfigure() || session_.isEmpty()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("ConfigureShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap();
    bus_.asyncCall(call);
}

void PortalKeyGrabber::refresh() {
    if (!bound_ || session_.isEmpty()) return;
    QPointer<PortalKeyGrabber> self(this);
    const QString session = session_;
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session))}, {},
            [self, session](uint response, const QVariantMap& results) {
                if (!self || self->session_ != session || response != kResponseSuccess) return;
                const QString before = self->trigger_;
                self->takeShortcuts(results.value(QStringLiteral("shortcuts")));
                if (self->trigger_ != before) Q_EMIT self->changed();
            });
}

void PortalKeyGrabber::onActivated(const QDBusMessage& message) { deliver(message, true); }

void PortalKeyGrabber::onDeactivated(const QDBusMessage& message) { deliver(message, false); }

void PortalKeyGrabber::deliver(const QDBusMessage& message, bool down) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || !bound_ || !handler_) return;
    if (pathText(arguments.at(0)) != session_ || arguments.at(1).toString() != QLatin1String(kShortcutId)) return;
    // A copy: the handler may grab another combination.
    const Handler handler = handler_;
    handler(*bound_, down);
}

void PortalKeyGrabber::onShortcutsChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || pathText(arguments.at(0)) != session_ || session_.isEmpty()) return;
    const QString before = trigger_;
    takeShortcuts(arguments.at(1));
    if (trigger_ != before) Q_EMIT changed();
}

void PortalKeyGrabber::request(const QString& method, QVariantList arguments, QVariantMap options, Response response) {
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, method);
    call.setArguments(arguments);
    PortalRequest::send(bus_, call, std::move(options), this,
                        [method, response = std::move(response)](const PortalRequest::Answer& answer) {
                            if (answer.failed())
                                logger()->warn("The desktop portal refused {}: {}", method.toStdString(),
                                               answer.error.message().toStdString());
                            response(answer.response, answer.results);
                        });
}

}  // namespace velory::app::portal

