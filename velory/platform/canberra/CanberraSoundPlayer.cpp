#include "velory/platform/canberra/CanberraSoundPlayer.h"

#include "VeloryCore/support/OnDemandLibrary.h"

#include <canberra.h>

#include <mutex>

namespace velory::app::canberra {
namespace {

// The callback runs on libcanberra's own thread; the slot is guarded for it.
std::mutex finishedMutex;

}  // namespace

void CanberraSoundPlayer::ContextDeleter::operator()(ca_context* context) const noexcept { ca_context_destroy(context); }

CanberraSoundPlayer::CanberraSoundPlayer() = default;

ca_context* CanberraSoundPlayer::context() {
    if (contextTried_) return context_.get();
    contextTried_ = true;
    try {
        ca_context* context = nullptr;
        if (ca_context_create(&context) != CA_SUCCESS) return nullptr;
        context_.reset(context);
        ca_proplist* props = nullptr;
        if (ca_proplist_create(&props) == CA_SUCCESS) {
            ca_proplist_sets(props, CA_PROP_APPLICATION_NAME, "velory");
            ca_proplist_sets(props, CA_PROP_APPLICATION_ID, "velory");
            ca_context_change_props_full(context, props);
            ca_proplist_destroy(props);
        }
    } catch (const OnDemandLibraryError&) {
        // Without libcanberra the sounds are silence, as a missing theme's are.
    }
    return context_.get();
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    // Destroying the context cancels what still plays and joins libcanberra's thread, so
    // no callback comes after this.
    context_.reset();
}

const char* CanberraSoundPlayer::eventIdFor(SystemSound sound) {
    switch (sound) {
        case SystemSound::pop: return "message-new-instant";
        case SystemSound::tink: return "complete";
        case SystemSound::funk: return "dialog-warning";
        case SystemSound::beep: return "bell";
    }
    return "bell";
}

void CanberraSoundPlayer::play(SystemSound sound, std::uint32_t playId) { playEvent(eventIdFor(sound), playId); }

void CanberraSoundPlayer::playEvent(const char* eventId, std::uint32_t playId) {
    if (!context()) return;
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS) return;
    ca_proplist_sets(props, CA_PROP_EVENT_ID, eventId);
    // Asynchronous: the sound plays on the server while the call returns. Failures (no
    // such sound, no server) are silence by design.
    ca_context_play_full(context_.get(), playId, props, &CanberraSoundPlayer::finishedTrampoline, this);
    ca_proplist_destroy(props);
}

void CanberraSoundPlayer::cancel(std::uint32_t playId) {
    if (context_) ca_context_cancel(context_.get(), playId);
}

void CanberraSoundPlayer::setFinished(Finished finished) {
    std::lock_guard lock(finishedMutex);
    finished_ = finished ? std::make_shared<Finished>(std::move(finished)) : nullptr;
}

void CanberraSoundPlayer::finishedTrampoline(ca_context*, std::uint32_t id, int result, void* userdata) {
    auto* self = static_cast<CanberraSoundPlayer*>(userdata);
    std::shared_ptr<Finished> finished;
    {
        std::lock_guard lock(finishedMutex);
        finished = self->finished_;
    }
    if (finished) (*finished)(id, result);
}

}  // namespace velory::app::canberra
