#include "velory/tasks/SanitizerHandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace velory::app {

namespace {

const char eventHandOver = 0;

#if defined(VELORY_THREAD_SANITIZER)
// Qt delivers a posted event only after the posting thread's hand-over, under its event
// queue's lock: whatever the sender announced before posting is the receiver's before the
// event runs.
class EventHandOverFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent*) override {
        announceTakeOver(&eventHandOver);
        return false;
    }
};
#endif

}  // namespace

const void* qtEventHandOver() { return &eventHandOver; }

void announceEventHandOvers([[maybe_unused]] QCoreApplication& application) {
#if defined(VELORY_THREAD_SANITIZER)
    application.installEventFilter(new EventHandOverFilter(&application));
#endif
}

}  // namespace velory::app
