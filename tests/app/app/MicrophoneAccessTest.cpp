/*
 * Checks that requestMicrophoneAccess puts the question to the platform only while the
 * authorization is undecided, and otherwise answers from the status alone. A fake permission
 * supplies the status and the user's reply and counts the requests. The remaining tests delay the
 * reply until another thread gives it, and run the same call on the Linux permission.
 */
#include "velory/app/MicrophoneAccess.h"

#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/EventWaiting.h"
#include "velory/platform/linux/LinuxMicrophonePermission.h"

#include <QCoroTask>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace velory::app {
namespace {

struct StatusCase {
    MicrophoneAuthorization status;
    bool grant;
    bool expected;
    int requests;
};

// The enumerator's number indexes the array, so its order must follow MicrophoneAuthorization. The
// suffix keeps the two notDetermined cases apart, since test names must be unique.
std::string caseName(const StatusCase& c) {
    static const char* const names[] = {"notDetermined", "restricted", "denied", "authorized"};
    return std::string(names[static_cast<int>(c.status)]) + (c.grant ? "_granting" : "_refusing");
}

class MicrophoneAccessTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MicrophoneAccessTest, AsksOnlyWhenNeverAsked) {
    velory::test::FakeMicrophonePermission permission;
    permission.authorization = GetParam().status;
    permission.grant = GetParam().grant;
    EXPECT_EQ(velory::test::waitForTask(requestMicrophoneAccess(permission)), GetParam().expected);
    EXPECT_EQ(permission.requests, GetParam().requests);
}

// In the settled states grant is the opposite of the expected answer, so a reply taken from a
// request would show.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MicrophoneAccessTest,
    ::testing::Values(StatusCase{MicrophoneAuthorization::authorized, false, true, 0},
                      StatusCase{MicrophoneAuthorization::denied, true, false, 0},
                      StatusCase{MicrophoneAuthorization::restricted, true, false, 0},
                      StatusCase{MicrophoneAuthorization::notDetermined, true, true, 1},
                      StatusCase{MicrophoneAuthorization::notDetermined, false, false, 1}),
    [](const auto& info) { return caseName(info.param); });

TEST(MicrophoneAccess, TheAnswerMayComeFromAnotherThread) {
    velory::test::FakeMicrophonePermission permission;
    permission.deferred = true;
    std::optional<bool> result;
    // The references are parameters, not captures: the closure is gone after this statement, while
    // the suspended coroutine still needs them.
    [](MicrophonePermission& p, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await requestMicrophoneAccess(p);
    }(permission, result);
    ASSERT_TRUE(permission.pending);
    EXPECT_FALSE(result.has_value()) << "waits for the user";
    std::thread([&] { permission.pending(true); }).join();
    velory::test::processEventsUntil([&] { return result.has_value(); }, "the answer");
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST(MicrophoneAccess, LinuxHasNoPermissionToAskFor) {
    linux_desktop::LinuxMicrophonePermission permission;
    EXPECT_EQ(permission.status(), MicrophoneAuthorization::authorized);
    EXPECT_TRUE(velory::test::waitForTask(requestMicrophoneAccess(permission)));
}

}  // namespace
}  // namespace velory::app
