// ctest-qt-platform: offscreen
// One portal request, the way both portal clients call the desktop portal, against the
// portal stand-in (GlobalShortcutsPortal) on a private bus: however the portal orders the
// call's reply and the Request's Response, and in whatever order it answers the requests of
// clients that share a connection, each answer reaches the one caller that awaits it, once,
// and none reaches a caller that has gone.
#include "velory/platform/portal/PortalRequest.h"

#include "tests/fixtures/EventWaiting.h"
#include "tests/fixtures/GlobalShortcutsPortal.h"

#include <QDBusPendingCallWatcher>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velory::app::portal {
namespace {

using velory::test::GlobalShortcutsPortal;
using velory::test::PrivateBus;
using velory::test::processEventsUntil;
using Answering = GlobalShortcutsPortal::Answering;

class PortalRequestRig {
public:
    PortalRequestRig() : portal(bus), client(bus.connect(QStringLiteral("request-client"))) {}

    // Asks for a session named `sessionToken`: the stand-in's answer carries the session's
    // path, which ends in that name, so each answer tells which call it belongs to.
    void call(const QString& method, const QString& sessionToken, QObject* owner,
              std::vector<PortalRequest::Answer>& answers) {
        const QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(GlobalShortcutsPortal::kInterface), method);
        PortalRequest::send(client, message, {{QStringLiteral("session_handle_token"), sessionToken}}, owner,
                            [&answers](const PortalRequest::Answer& answer) { answers.push_back(answer); });
    }

    // Returns once `message`'s answer has been handled here: all that reached the client
    // before it has been handled too, and all the client sent before it has reached the one
    // who answers.
    void roundTrip(const QDBusMessage& message) {
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher, [&answered] { answered = true; });
        processEventsUntil([&] { return answered; }, "a round trip on the bus");
    }
    void roundTripToPortal() {
        roundTrip(QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                 QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    }
    void roundTripToBus() {
        roundTrip(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }

    PrivateBus bus;
    GlobalShortcutsPortal portal;
    QDBusConnection client;
};

QString sessionOf(const PortalRequest::Answer& answer) {
    return answer.results.value(QStringLiteral("session_handle")).toString();
}

TEST(PortalRequest, TheAnswerIsKeptHoweverThePortalOrdersIt) {
    PortalRequestRig rig;
    ASSERT_TRUE(rig.portal.isRegistered());
    struct Case {
        const char* name;
        Answering answering;
        const char* token;  // the session asked for, which the answer names
        bool refused = false;
    };
    for (const Case& c : {
             Case{"the reply, then the Response", Answering::replyFirst, "reply_first"},
             Case{"the Response before the call's reply", Answering::responseFirst, "response_first"},
             Case{"an older portal's Request on a path of its own", Answering::heldOnPathOfItsOwn, "path_of_its_own"},
             Case{"a call the portal refuses: no Request at all", Answering::replyFirst, "refused", true},
         }) {
        SCOPED_TRACE(c.name);
        rig.portal.answering = c.answering;
        const QString token = QString::fromLatin1(c.token);
        QObject owner;
        std::vector<PortalRequest::Answer> answers;
        rig.call(c.refused ? QStringLiteral("NoSuchMethod") : QStringLiteral("CreateSession"), token, &owner, answers);
        if (c.answering == Answering::heldOnPathOfItsOwn) {
            // The Response goes out once the client has read the reply that names the path
            // and the bus has taken the client's new subscription: a signal is routed to
            // whoever listens when it passes the bus.
            processEventsUntil([&] { return rig.portal.heldResponses() == 1; }, "the call at the portal");
            rig.roundTripToPortal();
            rig.roundTripToBus();
            rig.portal.sendHeldResponses();
        }
        processEventsUntil([&] { return !answers.empty(); }, std::string("the answer to ") + c.name);
        // A second answer would come before the answer to a later call.
        rig.roundTripToPortal();
        ASSERT_EQ(answers.size(), 1U);
        const PortalRequest::Answer& answer = answers.front();
        EXPECT_EQ(answer.failed(), c.refused);
        if (c.refused) {
            EXPECT_EQ(answer.response, kResponseOther);
            EXPECT_TRUE(answer.results.isEmpty());
        } else {
            EXPECT_EQ(answer.response, kResponseSuccess);
            EXPECT_TRUE(sessionOf(answer).endsWith(QLatin1Char('/') + token)) << sessionOf(answer).toStdString();
        }
    }
}

// The key grabber and the paste keyboard share the session bus: their requests are in
// flight together, and the portal answers each when its dialog is done, not in call order.
TEST(PortalRequest, EachClientOnAConnectionGetsItsOwnAnswers) {
    PortalRequestRig rig;
    rig.portal.answering = Answering::held;
    QObject grabber;
    QObject keyboard;
    std::vector<PortalRequest::Answer> grabberAnswers;
    std::vector<PortalRequest::Answer> keyboardAnswers;
    rig.call(QStringLiteral("CreateSession"), QStringLiteral("grabbers"), &grabber, grabberAnswers);
    rig.call(QStringLiteral("CreateSession"), QStringLiteral("keyboards"), &keyboard, keyboardAnswers);
    rig.call(QStringLiteral("CreateSession"), QStringLiteral("grabbers_second"), &grabber, grabberAnswers);
    processEventsUntil([&] { return rig.portal.heldResponses() == 3; }, "the calls at the portal");
    rig.portal.sendHeldResponses();  // the last call's first
    processEventsUntil([&] { return grabberAnswers.size() + keyboardAnswers.size() >= 3; }, "the answers");
    rig.roundTripToPortal();

    ASSERT_EQ(grabberAnswers.size(), 2U);
    ASSERT_EQ(keyboardAnswers.size(), 1U);
    EXPECT_TRUE(sessionOf(grabberAnswers[0]).endsWith(QStringLiteral("/grabbers_second")));
    EXPECT_TRUE(sessionOf(grabberAnswers[1]).endsWith(QStringLiteral("/grabbers")));
    EXPECT_TRUE(sessionOf(keyboardAnswers[0]).endsWith(QStringLiteral("/keyboards")));
}

TEST(PortalRequest, AClientThatHasGoneGetsNoAnswer) {
    PortalRequestRig rig;
    rig.portal.answering = Answering::held;
    auto gone = std::make_unique<QObject>();
    std::vector<PortalRequest::Answer> goneAnswers;
    rig.call(QStringLiteral("CreateSession"), QStringLiteral("gone"), gone.get(), goneAnswers);
    processEventsUntil([&] { return rig.portal.heldResponses() == 1; }, "the call at the portal");
    gone.reset();
    rig.portal.sendHeldResponses();

    // The next request's answer comes after the Response to the one that has gone.
    rig.portal.answering = Answering::replyFirst;
    QObject next;
    std::vector<PortalRequest::Answer> nextAnswers;
    rig.call(QStringLiteral("CreateSession"), QStringLiteral("next"), &next, nextAnswers);
    processEventsUntil([&] { return !nextAnswers.empty(); }, "the next request's answer");
    EXPECT_TRUE(goneAnswers.empty());
    EXPECT_TRUE(sessionOf(nextAnswers.front()).endsWith(QStringLiteral("/next")));
}

}  // namespace
}  // namespace velory::app::portal
