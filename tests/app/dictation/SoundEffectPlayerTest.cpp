// ctest-labels: integration
// ctest-resource-lock: pulse
// libcanberra playing the application's sounds into the test session's PulseAudio server:
// the null sink "testsink" is the default sink, and parec on its monitor hears what
// reached it. Waits end on libcanberra's own report that a playback ended.
#include "velory/dictation/SoundEffectPlayer.h"

#include "tests/app/DesktopTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/platform/canberra/CanberraSoundPlayer.h"

#include <QProcess>
#include <canberra.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <cstring>
#include <map>
#include <mutex>

namespace velory::app {
namespace {

using test::processEventsUntil;

// Playbacks that ended, by id, with libcanberra's result; filled on its thread.
class FinishedPlays {
public:
    explicit FinishedPlays(canberra::CanberraSoundPlayer& player) {
        player.setFinished([this](std::uint32_t id, int result) {
            std::lock_guard lock(mutex_);
            results_[id] = result;
        });
    }
    int waitFor(std::uint32_t id) {
        std::optional<int> result;
        processEventsUntil([&] {
            std::lock_guard lock(mutex_);
            if (auto found = results_.find(id); found != results_.end()) result = found->second;
            return result.has_value();
        });
        return *result;
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, int> results_;
};

// Records the monitor of the default sink and tells whether anything but silence came.
class SinkMonitor {
public:
    SinkMonitor() {
        process_.start(QStringLiteral("parec"), {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                                                 QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                                 QStringLiteral("--latency-msec=20")});
        EXPECT_TRUE(process_.waitForStarted());
        // A started parec is not yet recording: a short sound played before its stream is
        // up would never be heard. The null sink's monitor streams silence all the time, so
        // the first bytes say the recording runs.
        processEventsUntil([&] { return process_.bytesAvailable() > 0 || process_.state() == QProcess::NotRunning; });
    }
    ~SinkMonitor() {
        process_.kill();
        process_.waitForFinished();
    }
    void waitForSound() {
        processEventsUntil([&] {
            const QByteArray data = process_.readAllStandardOutput();
            for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
                std::int16_t sample = 0;
                std::memcpy(&sample, data.constData() + i, 2);
                if (sample > 64 || sample < -64) return true;
            }
            return process_.state() == QProcess::NotRunning;
        });
        EXPECT_EQ(process_.state(), QProcess::Running) << "parec ended before any sound came";
    }

private:
    QProcess process_;
};

class CanberraSoundPlayerTest : public ::testing::TestWithParam<SystemSound> {};

TEST_P(CanberraSoundPlayerTest, PlaysIntoTheDefaultSink) {
    ASSERT_FALSE(qgetenv("PULSE_SERVER").isEmpty()) << "the test session runs a PulseAudio server";
    canberra::CanberraSoundPlayer player;
    FinishedPlays finished(player);
    SinkMonitor monitor;
    player.play(GetParam(), 7);
    monitor.waitForSound();
    EXPECT_EQ(finished.waitFor(7), CA_SUCCESS) << canberra::CanberraSoundPlayer::eventIdFor(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sounds, CanberraSoundPlayerTest,
                         ::testing::Values(SystemSound::pop, SystemSound::tink, SystemSound::funk, SystemSound::beep),
                         [](const auto& info) {
                             std::string name = canberra::CanberraSoundPlayer::eventIdFor(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(CanberraSoundPlayer, AnUnknownSoundIsSilenceNotAnError) {
    canberra::CanberraSoundPlayer player;
    FinishedPlays finished(player);
    player.playEvent("velory-no-such-sound", 3);
    player.play(SystemSound::tink, 4);
    EXPECT_EQ(finished.waitFor(4), CA_SUCCESS) << "the player still works";
}

TEST(SoundEffectPlayer, ASecondStartSoundCutsOffTheFirst) {
    canberra::CanberraSoundPlayer player;
    FinishedPlays finished(player);
    SoundEffectPlayer effects(player);
    effects.playStartSound();  // id 1
    effects.playStartSound();  // id 2
    EXPECT_EQ(finished.waitFor(1), CA_ERROR_CANCELED);
    EXPECT_EQ(finished.waitFor(2), CA_SUCCESS);
}

TEST(SoundEffectPlayer, CancelsThePreviousPlaybackByItsId) {
    test::FakeSoundPlayer player;
    SoundEffectPlayer effects(player);
    effects.playStartSound();
    effects.playStartSound();
    using Call = test::FakeSoundPlayer::Call;
    EXPECT_EQ(player.calls, (std::vector<Call>{{false, SystemSound::pop, 1}, {true, SystemSound::pop, 1},
                                               {false, SystemSound::pop, 2}}));
}

}  // namespace
}  // namespace velory::app
