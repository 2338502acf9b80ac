// MicrophoneLevelTest: the audio tab's live level test. Started, it makes its own capture
// engine on the sound server's default source (whatever the tab's picker shows, so the
// test always tries the microphone the system uses) and samples the engine's level every
// 50 ms on the TaskClock; stopped, it ends the sampling, stops and drops the engine and
// shows 0. The engine's start and stop block on the sound server, so they run on the pool
// and are awaited; a stop waits for a start still on its way, so no stream is left behind.
// A start that fails is not reported: the test shows its testing state at level 0.
//
// States: idle (not testing, no engine, no sampling, level 0) and testing (engine and
// sampling present). pendingWork counts the starts and stops still running on the pool.
// GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QFuture>
#include <chrono>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;

namespace velory {
class AudioBackend;
class AudioCaptureEngine;
}  // namespace velory

namespace velory::app {

class TaskClock;

class MicrophoneLevelTest final : public QObject {
    Q_OBJECT

public:
    static constexpr double kDangerAbove = 0.8;  // −12 dBFS on the engine's scale
    static constexpr std::chrono::milliseconds kSampleInterval{50};

    // The bar's colour for a level: `danger` above kDangerAbove, else `accent`.
    static const ColorToken& barTint(double level);

    MicrophoneLevelTest(std::shared_ptr<AudioBackend> backend, std::shared_ptr<QThreadPool> pool,
                        TaskClock& clock, QObject* parent = nullptr);
    ~MicrophoneLevelTest() override;

    bool isTesting() const { return isTesting_; }
    double inputLevel() const { return inputLevel_; }
    bool hasEngine() const { return engine_ != nullptr; }
    bool isSampling() const { return sampling_.has_value(); }
    int pendingWork() const { return pendingWork_; }

    void toggle();
    void start();
    // Also when no test runs.
    void stop();

Q_SIGNALS:
    void changed();
    void workFinished();

private:
    static QCoro::Task<void> startEngine(QPointer<MicrophoneLevelTest> self, std::shared_ptr<AudioBackend> backend,
                                         std::shared_ptr<AudioCaptureEngine> engine, QFuture<void> started);
    static QCoro::Task<void> stopEngine(QPointer<MicrophoneLevelTest> self, std::shared_ptr<AudioBackend> backend,
                                        std::shared_ptr<QThreadPool> pool, std::shared_ptr<AudioCaptureEngine> engine,
                                        QFuture<void> started);
    static QCoro::Task<void> sample(QPointer<MicrophoneLevelTest> self, TaskClock& clock, std::stop_token stop);
    void workEnded();

    std::shared_ptr<AudioBackend> backend_;
    std::shared_ptr<QThreadPool> pool_;
    TaskClock& clock_;
    std::shared_ptr<AudioCaptureEngine> engine_;
    QFuture<void> started_;
    std::optional<std::stop_source> sampling_;
    bool isTesting_ = false;
    double inputLevel_ = 0.0;
    int pendingWork_ = 0;
};

}  // namespace velory::app
