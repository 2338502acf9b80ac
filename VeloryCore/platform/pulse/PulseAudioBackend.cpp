#include "VeloryCore/platform/pulse/PulseAudioBackend.h"

#include "VeloryCore/platform/pulse/PulseHandles.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SerialWorker.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <variant>

namespace velory {

static_assert(AudioBackendError::serverBusy == PA_ERR_BUSY, "the busy code is the sound server's own");
static_assert(AudioBackendError::serverUnreachable == PA_ERR_CONNECTIONREFUSED, "so is the unreachable code");

using pulse::LoopLock;
using pulse::OperationPtr;
using pulse::StreamPtr;

namespace {

std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

std::optional<std::int64_t> parseProcessID(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// The main loop, the context and the blocking helpers around them.
//
// The main loop lives as long as the backend. The context does not: when the server goes
// away the context fails for good, so the reconnect thread drops it and makes a new one,
// first after kFirstRetryDelay and then at doubling intervals up to kLongestRetryDelay,
// until a server answers. Each attempt resolves the server's address anew (PULSE_SERVER,
// client.conf, the runtime folder), so a server that comes back elsewhere is found too.
//
// Lock order: the loop lock, then reconnectMutex; the reconnect thread never holds
// reconnectMutex while it takes the loop lock. `context` and `connected` change only under
// the loop lock.
struct PulseAudioBackend::Loop {
    pa_threaded_mainloop* mainloop = nullptr;  // set once, before isStarted
    std::atomic<bool> isStarted{false};
    std::mutex startMutex;
    bool destroying = false;  // startMutex
    pa_context* context = nullptr;
    bool connected = false;  // loop lock
    bool stopping = false;   // loop lock: the backend is going away, no more attempts
    pulse::ProplistPtr properties;
    std::string applicationName;
    Clock& clock;
    Signal<> changed;
    SerialWorker notifier;  // listeners never run on the loop thread, so they may call back in

    std::mutex reconnectMutex;
    std::condition_variable_any reconnectWanted;
    bool lost = true;  // reconnectMutex: no usable context; the reconnect thread works on it
    std::jthread reconnector;

    Loop(std::string name, Clock& clockToUse, PulseAudioBackend::Start startMode)
        : applicationName(std::move(name)), clock(clockToUse) {
        if (startMode == PulseAudioBackend::Start::now) {
            start();
            connectOrWait();
        }
        reconnector = std::jthread([this, startMode](std::stop_token stop) {
            if (startMode == PulseAudioBackend::Start::inBackground) {
                try {
                    start();
                } catch (const std::exception& error) {
                    log::logger("AudioBackend")->error("No sound: {}", error.what());
                    return;
                }
                if (!started()) return;  // the backend went away first
                connectOrWait();
            }
            reconnect(stop);
        });
    }

    ~Loop() {
        notifier.stop();
        {
            // A start on the reconnect thread has ended, or will not begin.
            std::lock_guard startLock(startMutex);
            destroying = true;
        }
        if (started()) {
            LoopLock lock(mainloop);
            stopping = true;
            signal();  // an attempt waiting for its context gives up
        }
        reconnector.request_stop();
        if (reconnector.joinable()) reconnector.join();
        if (!started()) return;
        {
            LoopLock lock(mainloop);
            dropContext();
        }
        // The loop is stopped outside its lock.
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
    }

    // Makes and starts the main loop, loading libpulse. Throws AudioBackendError (or
    // OnDemandLibraryError without libpulse).
    void start() {
        std::lock_guard startLock(startMutex);
        if (destroying) return;
        mainloop = pa_threaded_mainloop_new();
        if (!mainloop) throw AudioBackendError("Could not create the PulseAudio main loop");
        properties.reset(pa_proplist_new());
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, applicationName.c_str());
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "velory");
        if (pa_threaded_mainloop_start(mainloop) < 0) {
            pa_threaded_mainloop_free(mainloop);
            mainloop = nullptr;
            throw AudioBackendError("Could not start the PulseAudio main loop");
        }
        isStarted.store(true, std::memory_order_release);
    }
    // Whether the main loop runs; until it does, the backend is as without a server.
    bool started() const { return isStarted.load(std::memory_order_acquire); }

    // The first attempt: on failure the reconnect thread goes on trying.
    void connectOrWait() {
        std::string failure;
        if (connect(failure)) return;
        {
            LoopLock lock(mainloop);
            if (stopping) return;  // gone before it could connect: nothing to tell
        }
        log::logger("AudioBackend")->info("No sound server yet ({}); connecting when one appears", failure);
    }

    // Called with the loop lock held. No callback of the old context runs after this.
    void dropContext() {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        connected = false;
    }

    // Call without the loop lock. Replaces the context by a new one and waits until it is
    // ready or has failed; `failure` says why it failed.
    bool connect(std::string& failure) {
        LoopLock lock(mainloop);
        dropContext();
        if (stopping) return false;
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop), applicationName.c_str(),
                                               properties.get());
        if (!context) {
            failure = "could not create a context";
            return false;
        }
        pa_context_set_state_callback(context, &Loop::onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failure = lastError();
            return false;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                failure = lastError();
                return false;
            }
            if (stopping) {
                failure = "closing";
                return false;
            }
            pa_threaded_mainloop_wait(mainloop);
        }
        pa_context_set_subscribe_callback(context, &Loop::onSubscription, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        OperationPtr op(pa_context_subscribe(context, mask, nullptr, nullptr));
        connected = true;
        {
            std::lock_guard reconnectLock(reconnectMutex);
            lost = false;
        }
        log::logger("AudioBackend")->info("Connected to the sound server");
        notifyChanged();  // the devices are back
        return true;
    }

    // The reconnect thread: waits until the context is lost, then tries at growing
    // intervals until a server answers.
    void reconnect(std::stop_token stop) {
        for (;;) {
            {
                std::unique_lock lock(reconnectMutex);
                if (!reconnectWanted.wait(lock, stop, [this] { return lost; })) return;
            }
            Clock::Duration delay = kFirstRetryDelay;
            std::string failure;
            for (;;) {
                if (!clock.sleepFor(delay, stop)) return;
                if (connect(failure)) break;
                delay = nextRetryDelay(delay);
                log::logger("AudioBackend")
                    ->debug("No sound server ({}); next attempt in {} ms", failure,
                            std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
            }
        }
    }

    bool contextGood() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }
    bool isConnected() {
        if (!started()) return false;
        LoopLock lock(mainloop);
        return contextGood();
    }
    std::string lastError() const {
        return context ? pa_strerror(pa_context_errno(context)) : std::string("not connected");
    }
    int lastErrorCode() const { return context ? pa_context_errno(context) : 0; }
    void signal() { pa_threaded_mainloop_signal(mainloop, 0); }
    void notifyChanged() {
        notifier.post([this] { changed.emit(); });
    }

    // Call without the loop lock. Starts the operation under the lock and waits while it
    // runs; gives up when the context fails. Returns whether the operation completed.
    template <typename Start>
    bool run(Start&& start) {
        if (!started()) return false;
        LoopLock lock(mainloop);
        if (!contextGood()) return false;
        OperationPtr op(start());
        if (!op) return false;
        pa_operation_set_state_callback(op.get(), &Loop::onOperationState, this);
        while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) {
            if (!contextGood()) {
                pa_operation_cancel(op.get());
                return false;
            }
            pa_threaded_mainloop_wait(mainloop);
        }
        return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
    }

    // On the loop thread, with the loop lock held.
    static void onContextState(pa_context* context, void* userdata) {
        auto* self = static_cast<Loop*>(userdata);
        self->signal();
        if (!self->connected || PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return;
        // The server went away (or dropped us): the devices go with it. Streams of this
        // context fail right after this callback returns.
        self->connected = false;
        log::logger("AudioBackend")->warn("Lost the sound server: {}", pa_strerror(pa_context_errno(context)));
        {
            std::lock_guard reconnectLock(self->reconnectMutex);
            self->lost = true;
        }
        self->reconnectWanted.notify_all();
        self->notifyChanged();
    }
    static void onOperationState(pa_operation*, void* userdata) { static_cast<Loop*>(userdata)->signal(); }
    static void onSubscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
        static_cast<Loop*>(userdata)->notifyChanged();
    }

    struct ServerDefaults {
        std::string source;
        std::string sink;
    };
    std::optional<ServerDefaults> serverDefaults() {
        std::optional<ServerDefaults> result;
        run([&] {
            return pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    auto* out = static_cast<std::optional<ServerDefaults>*>(userdata);
                    if (info) *out = ServerDefaults{textOrEmpty(info->default_source_name),
                                                    textOrEmpty(info->default_sink_name)};
                },
                &result);
        });
        return result;
    }

    static AudioSourceInfo toSource(const pa_source_info& info) {
        return AudioSourceInfo{info.index, textOrEmpty(info.name), textOrEmpty(info.description),
                               info.monitor_of_sink != PA_INVALID_INDEX,
                               AudioFormat{info.sample_spec.rate, info.sample_spec.channels, SampleLayout::interleaved}};
    }

    static void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol == 0 && info) static_cast<std::vector<AudioSourceInfo>*>(userdata)->push_back(toSource(*info));
    }

    static void collectSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol == 0 && info)
            *static_cast<std::optional<AudioSinkInfo>*>(userdata) =
                AudioSinkInfo{info->index, textOrEmpty(info->name), textOrEmpty(info->monitor_source_name)};
    }

    std::optional<AudioSourceInfo> sourceByName(const std::string& name) {
        std::vector<AudioSourceInfo> found;
        run([&] { return pa_context_get_source_info_by_name(context, name.c_str(), &Loop::collectSource, &found); });
        if (found.empty()) return std::nullopt;
        return found.front();
    }
};

namespace {

// A record stream. The read callback runs on the loop thread with the loop lock held: it
// copies each fragment into a recycled buffer and hands it to the delivery thread, which
// calls the consumer. Nothing on the loop thread waits for the consumer.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(PulseAudioBackend::Loop& loop, CaptureCallbacks callbacks)
        : loop_(loop), callbacks_(std::move(callbacks)) {}

    ~PulseCaptureStream() override {
        if (stream_) {
            LoopLock lock(loop_.mainloop);
            detach();
            // A stream that failed with its context is already cut loose from it.
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
            stream_.reset();
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (delivery_.joinable()) delivery_.join();
    }

    void open(const CaptureRequest& request, const AudioSourceInfo& source) {
        sourceName_ = source.name;
        format_ = source.format;
        frameSamples_ = format_.channelCount;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, format_.sampleRateHz,
                            static_cast<std::uint8_t>(format_.channelCount)};
        if (!pa_sample_spec_valid(&spec))
            throw AudioBackendError("Source " + source.name + " has no usable sample format");
        delivery_ = std::thread([this] { deliver(); });

        LoopLock lock(loop_.mainloop);
        if (!loop_.contextGood()) throw AudioBackendError("Sound server connection lost: " + loop_.lastError(), loop_.lastErrorCode());
        stream_.reset(pa_stream_new(loop_.context, request.streamName.c_str(), &spec, nullptr));
        if (!stream_) throw AudioBackendError("Could not create a record stream: " + loop_.lastError(), loop_.lastErrorCode());
        pa_stream_set_state_callback(stream_.get(), &PulseCaptureStream::onState, this);
        pa_stream_set_read_callback(stream_.get(), &PulseCaptureStream::onRead, this);
        pa_stream_set_moved_callback(stream_.get(), &PulseCaptureStream::onMoved, this);
        if (request.sinkInputIndex && pa_stream_set_monitor_stream(stream_.get(), *request.sinkInputIndex) < 0)
            throw AudioBackendError("Could not restrict the stream to one application: " + loop_.lastError(), loop_.lastErrorCode());

        const std::uint32_t fragmentBytes =
            std::max<std::uint32_t>(1, request.fragmentFrames) * static_cast<std::uint32_t>(pa_frame_size(&spec));
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = fragmentBytes;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream_.get(), source.name.c_str(), &attr, flags) < 0)
            throw AudioBackendError("Could not connect the record stream: " + loop_.lastError(), loop_.lastErrorCode());
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_.get());
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state) || !loop_.contextGood()) {
                const std::string reason = loop_.lastError();
                const int code = loop_.lastErrorCode();
                detach();
                stream_.reset();
                throw AudioBackendError("Could not record from " + source.name + ": " + reason, code);
            }
            pa_threaded_mainloop_wait(loop_.mainloop);
        }
        opened_ = true;
    }

    AudioFormat format() const override { return format_; }
    std::string sourceName() const override { return sourceName_; }

private:
    struct Fragment {
        std::vector<float> samples;
    };
    using Item = std::variant<Fragment, CaptureStreamEvent>;

    void detach() {
        pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
        pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
        pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
    }

    static void onState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        self->loop_.signal();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (self->opened_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            self->report(CaptureStreamEvent{CaptureStreamEvent::failed, self->loop_.lastError()});
    }

    static void onMoved(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        self->report(CaptureStreamEvent{CaptureStreamEvent::moved,
                                        std::string("moved to ") + textOrEmpty(pa_stream_get_device_name(stream))});
    }

    static void onRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        const std::size_t frameBytes = self->frameSamples_ * sizeof(float);
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                self->report(CaptureStreamEvent{CaptureStreamEvent::failed, self->loop_.lastError()});
                return;
            }
            if (bytes == 0) return;  // nothing left to read
            const std::size_t samples = bytes / frameBytes * self->frameSamples_;
            // A hole (no data) still covers time: it becomes silence so the timeline holds.
            self->push(data ? static_cast<const float*>(data) : nullptr, samples);
            pa_stream_drop(stream);
        }
    }

    void push(const float* samples, std::size_t count) {
        if (count == 0) return;
        {
            std::lock_guard lock(mutex_);
            std::vector<float> buffer;
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
            if (samples)
                buffer.assign(samples, samples + count);
            else
                buffer.assign(count, 0.0F);
            queue_.emplace_back(Fragment{std::move(buffer)});
        }
        changed_.notify_one();
    }

    void report(CaptureStreamEvent event) {
        {
            std::lock_guard lock(mutex_);
            if (event.kind == CaptureStreamEvent::failed) {
                if (failureReported_) return;
                failureReported_ = true;
            }
            queue_.emplace_back(std::move(event));
        }
        changed_.notify_one();
    }

    // Delivers in arrival order; after the stream closed, delivers what is left and ends.
    void deliver() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (auto* fragment = std::get_if<Fragment>(&item)) {
                if (callbacks_.onData) callbacks_.onData(fragment->samples, format_);
                std::lock_guard lock(mutex_);
                if (spare_.size() < 8) spare_.push_back(std::move(fragment->samples));
            } else if (callbacks_.onEvent) {
                callbacks_.onEvent(std::get<CaptureStreamEvent>(item));
            }
        }
    }

    PulseAudioBackend::Loop& loop_;
    CaptureCallbacks callbacks_;
    StreamPtr stream_;
    AudioFormat format_;
    std::string sourceName_;
    std::size_t frameSamples_ = 1;
    bool opened_ = false;  // loop lock

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::vector<std::vector<float>> spare_;
    bool closing_ = false;
    bool failureReported_ = false;
    std::thread delivery_;
};

}  // namespace

Clock::Duration PulseAudioBackend::nextRetryDelay(Clock::Duration delay) {
    return std::min(delay * 2, kLongestRetryDelay);
}

PulseAudioBackend::PulseAudioBackend(std::string applicationName, Clock& clock, Start start)
    : loop_(std::make_unique<Loop>(std::move(applicationName), clock, start)) {}

PulseAudioBackend::~PulseAudioBackend() = default;

bool PulseAudioBackend::isServerConnected() { return loop_->isConnected(); }

std::vector<AudioSourceInfo> PulseAudioBackend::sources() {
    std::vector<AudioSourceInfo> result;
    if (!loop_->run([&] { return pa_context_get_source_info_list(loop_->context, &Loop::collectSource, &result); }))
        result.clear();
    return result;
}

std::optional<std::string> PulseAudioBackend::defaultSourceName() {
    auto defaults = loop_->serverDefaults();
    if (!defaults || defaults->source.empty()) return std::nullopt;
    return defaults->source;
}

std::optional<AudioSinkInfo> PulseAudioBackend::defaultSink() {
    auto defaults = loop_->serverDefaults();
    if (!defaults || defaults->sink.empty()) return std::nullopt;
    std::optional<AudioSinkInfo> result;
    loop_->run([&] {
        return pa_context_get_sink_info_by_name(loop_->context, defaults->sink.c_str(), &Loop::collectSink, &result);
    });
    return result;
}

std::optional<AudioSinkInfo> PulseAudioBackend::sink(std::uint32_t index) {
    std::optional<AudioSinkInfo> result;
    loop_->run([&] { return pa_context_get_sink_info_by_index(loop_->context, index, &Loop::collectSink, &result); });
    return result;
}

std::vector<SinkInputInfo> PulseAudioBackend::sinkInputs() {
    std::vector<SinkInputInfo> result;
    const bool done = loop_->run([&] {
        return pa_context_get_sink_input_info_list(
            loop_->context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                if (eol != 0 || !info) return;
                SinkInputInfo entry;
                entry.index = info->index;
                entry.sinkIndex = info->sink;
                entry.applicationName = textOrEmpty(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME));
                entry.processID = parseProcessID(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID));
                static_cast<std::vector<SinkInputInfo>*>(userdata)->push_back(std::move(entry));
            },
            &result);
    });
    if (!done) result.clear();
    return result;
}

std::unique_ptr<AudioCaptureStream> PulseAudioBackend::openCapture(const CaptureRequest& request,
                                                                   CaptureCallbacks callbacks) {
    // The source's own format is asked first so the stream records without conversion in
    // the server, and the fragment size can be given in whole frames.
    std::string name;
    if (request.sourceName) {
        name = *request.sourceName;
    } else if (auto defaults = loop_->serverDefaults(); defaults && !defaults->source.empty()) {
        name = defaults->source;
    } else {
        if (!loop_->isConnected()) throw AudioBackendError::noSoundServer();
        throw AudioBackendError("The sound server has no default source");
    }
    auto source = loop_->sourceByName(name);
    if (!source) {
        if (!loop_->isConnected()) throw AudioBackendError::noSoundServer();
        throw AudioBackendError("No such source: " + name);
    }
    auto stream = std::make_unique<PulseCaptureStream>(*loop_, std::move(callbacks));
    stream->open(request, *source);
    return stream;
}

Signal<>& PulseAudioBackend::devicesChanged() { return loop_->changed; }

}  // namespace velory
