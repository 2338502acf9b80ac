#include "velory/settings/MicrophoneLevelTest.h"

#include "velory/tasks/PoolTask.h"
#include "velory/tasks/TaskClock.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"

#include <QCoroFuture>
#include <QCoroTask>

namespace velory::app {

const ColorToken& MicrophoneLevelTest::barTint(double level) {
    return level > kDangerAbove ? tokens::danger() : tokens::accent();
}

MicrophoneLevelTest::MicrophoneLevelTest(std::shared_ptr<AudioBackend> backend, std::shared_ptr<QThreadPool> pool,
                                         TaskClock& clock, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), pool_(std::move(pool)), clock_(clock) {}

MicrophoneLevelTest::~MicrophoneLevelTest() { stop(); }

void MicrophoneLevelTest::toggle() {
    if (isTesting_)
        stop();
    else
        start();
}

void MicrophoneLevelTest::start() {
    if (isTesting_) return;
    engine_ = std::make_shared<AudioCaptureEngine>(*backend_);
    std::shared_ptr<AudioCaptureEngine> engine = engine_;
    // No device: the sound server's default source.
    started_ = runOnPool(*pool_, [engine] { engine->start(std::nullopt); });
    ++pendingWork_;
    startEngine(QPointer<MicrophoneLevelTest>(this), backend_, engine, started_);
    isTesting_ = true;
    sampling_.emplace();
    sample(QPointer<MicrophoneLevelTest>(this), clock_, sampling_->get_token());
    Q_EMIT changed();
}

void MicrophoneLevelTest::stop() {
    if (sampling_) {
        sampling_->request_stop();
        sampling_.reset();
    }
    if (engine_) {
        ++pendingWork_;
        stopEngine(QPointer<MicrophoneLevelTest>(this), backend_, pool_, std::move(engine_), started_);
        engine_.reset();
        started_ = QFuture<void>();
    }
    const bool changedState = isTesting_ || inputLevel_ != 0.0;
    isTesting_ = false;
    inputLevel_ = 0.0;
    if (changedState) Q_EMIT changed();
}

QCoro::Task<void> MicrophoneLevelTest::startEngine(QPointer<MicrophoneLevelTest> self,
                                                   std::shared_ptr<AudioBackend> backend,
                                                   std::shared_ptr<AudioCaptureEngine> engine, QFuture<void> started) {
    // `backend` and `engine` are held here so that they outlive the start on the pool.
    static_cast<void>(backend);
    static_cast<void>(engine);
    try {
        co_await started;
    } catch (...) {
        // Not reported: the test shows its testing state at level 0.
    }
    if (self) self->workEnded();
}

QCoro::Task<void> MicrophoneLevelTest::stopEngine(QPointer<MicrophoneLevelTest> self,
                                                  std::shared_ptr<AudioBackend> backend,
                                                  std::shared_ptr<QThreadPool> pool,
                                                  std::shared_ptr<AudioCaptureEngine> engine, QFuture<void> started) {
    // A start still on its way would open its stream after a stop made now.
    try {
        co_await started;
    } catch (...) {
    }
    QFuture<void> stopped = runOnPool(*pool, [engine, backend] {
        try {
            engine->stop();  // the recording is not wanted
        } catch (...) {
            // Not recording (the start failed): nothing to stop.
        }
    });
    co_await stopped;
    if (self) self->workEnded();
}

QCoro::Task<void> MicrophoneLevelTest::sample(QPointer<MicrophoneLevelTest> self, TaskClock& clock,
                                              std::stop_token stop) {
    while (true) {
        if (!co_await clock.sleepFor(kSampleInterval, stop)) co_return;
        if (!self || !self->engine_) co_return;
        const double level = self->engine_->currentInputLevel();
        if (level != self->inputLevel_) {
            self->inputLevel_ = level;
            Q_EMIT self->changed();
        }
    }
}

void MicrophoneLevelTest::workEnded() {
    if (--pendingWork_ == 0) Q_EMIT workFinished();
}

}  // namespace velory::app
