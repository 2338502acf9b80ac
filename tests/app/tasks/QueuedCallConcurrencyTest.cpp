// ctest-labels: concurrency
// The hop from the core to the application: a core object's signal, emitted on the
// core's worker thread, reaches a QObject on the GUI thread through postQueued. Runs
// under ThreadSanitizer too, where the data the worker wrote must be seen handed over.
#include "velory/tasks/QueuedCall.h"

#include "VeloryCore/support/SerialWorker.h"
#include "VeloryCore/support/Signal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velory::app {
namespace {

// What a core service reports: plain data, written on the worker, read on the GUI thread.
struct Progress {
    int index = 0;
    std::string text;
    std::vector<int> samples;
};

// Lives on the GUI thread; remembers what reached it and on which thread.
class Receiver : public QObject {
public:
    void take(const Progress& progress) {
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        received.push_back(progress);
        if (received.size() == expected && loop) loop->quit();
    }

    std::vector<Progress> received;
    std::size_t expected = 0;
    bool onOwnThread = true;
    QEventLoop* loop = nullptr;
};

// A core observable driven from its own worker thread, as the core's services are.
class CoreService {
public:
    Signal<const Progress&> progressed;

    void reportOnWorker(int count) {
        for (int i = 0; i < count; ++i) {
            worker_.post([this, i] {
                Progress progress{i, "step " + std::to_string(i), std::vector<int>(64, i)};
                progressed.emit(progress);
            });
        }
    }
    void drain() { worker_.drain(); }
    std::thread::id workerThreadId() {
        std::thread::id id;
        worker_.post([&id] { id = std::this_thread::get_id(); });
        worker_.drain();
        return id;
    }

private:
    SerialWorker worker_;
};

TEST(QueuedCall, CoreCallbacksOnAWorkerReachTheGuiThreadInOrder) {
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << "tests run on the GUI thread";
    constexpr int kCount = 200;
    CoreService service;
    ASSERT_NE(service.workerThreadId(), std::this_thread::get_id());
    Receiver receiver;
    receiver.expected = kCount;
    service.progressed.connect([&receiver](const Progress& progress) {
        postQueued(&receiver, [&receiver, progress] { receiver.take(progress); });
    });

    QEventLoop loop;
    receiver.loop = &loop;
    service.reportOnWorker(kCount);
    loop.exec();  // quit by the last delivery

    EXPECT_TRUE(receiver.onOwnThread);
    ASSERT_EQ(receiver.received.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(receiver.received[i].index, i);
        EXPECT_EQ(receiver.received[i].text, "step " + std::to_string(i));
        EXPECT_EQ(receiver.received[i].samples, std::vector<int>(64, i));
    }
}

TEST(QueuedCall, WorkForAnObjectDestroyedBeforeItRunsIsDropped) {
    CoreService service;
    auto receiver = std::make_unique<Receiver>();
    int ran = 0;
    service.progressed.connect([target = receiver.get(), &ran](const Progress&) {
        postQueued(target, [&ran] { ++ran; });
    });
    service.reportOnWorker(5);
    service.drain();  // all five are queued; the GUI thread has not run its loop since
    receiver.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace velory::app
