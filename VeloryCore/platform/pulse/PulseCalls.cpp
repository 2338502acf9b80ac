// The definitions of the libpulse functions the sound-server backend calls: libpulse (and its
// sound-file, codec and D-Bus libraries) is opened when the backend first starts its main loop
// (OnDemandLibrary), which the application does on the backend's own thread once it runs, so
// the tray icon never waits for them.
#include "VeloryCore/support/OnDemandLibrary.h"

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

namespace {

// Provides the bodies behind the backend's pa_ calls: each row of the function table becomes one
// function that takes libpulse's own name and signature and forwards to the library object held
// here. Callers include the ordinary libpulse headers and need no special syntax. The first call
// on the backend's path is pa_threaded_mainloop_new in Loop::start, so a missing library surfaces
// there as an exception: it leaves the constructor with Start::now, and is logged on the reconnect
// thread with Start::inBackground. In the second case started() stays false, and run() and
// isConnected() return before they touch libpulse.
velory::OnDemandLibrary& pulseLibrary() {
    // A function-local static is built on the first call rather than at program load, and the
    // language makes that safe when several threads arrive together. If the constructor throws,
    // the object counts as not built and the next call tries again. The name carries the ABI
    // number 0 because the plain libpulse.so link usually comes only with development packages.
    static velory::OnDemandLibrary library("libpulse.so.0");
    // Returned by reference, so all the forwarded functions share one library object.
    return library;
}

}  // namespace

// One row per function: return type, name, parameter list, argument list. The parentheses around
// both lists keep their commas inside a single macro argument; a function without parameters uses
// (void) and (). The a0, a1 names must agree between the two lists, and the types must match the
// declarations in the libpulse headers. A libpulse function newly used by the backend needs a row,
// or nothing here defines it; PA_CONTEXT_IS_GOOD and PA_STREAM_IS_GOOD need none, being inline in
// the headers. Each row but the last ends in a backslash, so a // comment inside the table would
// swallow the rows after it.
#define VELORY_PULSE_FUNCTIONS(X)                                                                              \
    X(pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())                                             \
    X(void, pa_threaded_mainloop_free, (pa_threaded_mainloop * a0), (a0))                                      \
    X(int, pa_threaded_mainloop_start, (pa_threaded_mainloop * a0), (a0))                                      \
    X(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * a0), (a0))                                      \
    X(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * a0), (a0))                                      \
    X(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * a0), (a0))                                    \
    X(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * a0), (a0))                                      \
    X(void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * a0, int a1), (a0, a1))                        \
    X(pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * a0), (a0))                       \
    X(pa_proplist*, pa_proplist_new, (void), ())                                                               \
    X(void, pa_proplist_free, (pa_proplist * a0), (a0))                                                        \
    X(int, pa_proplist_sets, (pa_proplist * a0, const char* a1, const char* a2), (a0, a1, a2))                 \
    X(const char*, pa_proplist_gets, (const pa_proplist* a0, const char* a1), (a0, a1))                        \
    X(pa_context*, pa_context_new_with_proplist, (pa_mainloop_api * a0, const char* a1, const pa_proplist* a2), \
      (a0, a1, a2))                                                                                            \
    X(void, pa_context_unref, (pa_context * a0), (a0))                                                         \
    X(int, pa_context_connect, (pa_context * a0, const char* a1, pa_context_flags_t a2, const pa_spawn_api* a3), \
      (a0, a1, a2, a3))                                                                                        \
    X(void, pa_context_disconnect, (pa_context * a0), (a0))                                                    \
    X(pa_context_state_t, pa_context_get_state, (const pa_context* a0), (a0))                                  \
    X(int, pa_context_errno, (const pa_context* a0), (a0))                                                     \
    X(void, pa_context_set_state_callback, (pa_context * a0, pa_context_notify_cb_t a1, void* a2), (a0, a1, a2)) \
    X(void, pa_context_set_subscribe_callback, (pa_context * a0, pa_context_subscribe_cb_t a1, void* a2),      \
      (a0, a1, a2))                                                                                            \
    X(pa_operation*, pa_context_subscribe,                                                                     \
      (pa_context * a0, pa_subscription_mask_t a1, pa_context_success_cb_t a2, void* a3), (a0, a1, a2, a3))    \
    X(pa_operation*, pa_context_get_server_info, (pa_context * a0, pa_server_info_cb_t a1, void* a2), (a0, a1, a2)) \
    X(pa_operation*, pa_context_get_source_info_list, (pa_context * a0, pa_source_info_cb_t a1, void* a2),     \
      (a0, a1, a2))                                                                                            \
    X(pa_operation*, pa_context_get_source_info_by_name,                                                       \
      (pa_context * a0, const char* a1, pa_source_info_cb_t a2, void* a3), (a0, a1, a2, a3))                   \
    X(pa_operation*, pa_context_get_sink_info_by_name,                                                         \
      (pa_context * a0, const char* a1, pa_sink_info_cb_t a2, void* a3), (a0, a1, a2, a3))                     \
    X(pa_operation*, pa_context_get_sink_info_by_index, (pa_context * a0, uint32_t a1, pa_sink_info_cb_t a2, void* a3), \
      (a0, a1, a2, a3))                                                                                        \
    X(pa_operation*, pa_context_get_sink_input_info_list, (pa_context * a0, pa_sink_input_info_cb_t a1, void* a2), \
      (a0, a1, a2))                                                                                            \
    X(void, pa_operation_unref, (pa_operation * a0), (a0))                                                     \
    X(void, pa_operation_cancel, (pa_operation * a0), (a0))                                                    \
    X(pa_operation_state_t, pa_operation_get_state, (const pa_operation* a0), (a0))                            \
    X(void, pa_operation_set_state_callback, (pa_operation * a0, pa_operation_notify_cb_t a1, void* a2),       \
      (a0, a1, a2))                                                                                            \
    X(pa_stream*, pa_stream_new, (pa_context * a0, const char* a1, const pa_sample_spec* a2, const pa_channel_map* a3), \
      (a0, a1, a2, a3))                                                                                        \
    X(void, pa_stream_unref, (pa_stream * a0), (a0))                                                           \
    X(pa_stream_state_t, pa_stream_get_state, (const pa_stream* a0), (a0))                                     \
    X(int, pa_stream_connect_record, (pa_stream * a0, const char* a1, const pa_buffer_attr* a2, pa_stream_flags_t a3), \
      (a0, a1, a2, a3))                                                                                        \
    X(int, pa_stream_disconnect, (pa_stream * a0), (a0))                                                       \
    X(int, pa_stream_set_monitor_stream, (pa_stream * a0, uint32_t a1), (a0, a1))                              \
    X(int, pa_stream_peek, (pa_stream * a0, const void** a1, size_t* a2), (a0, a1, a2))                        \
    X(int, pa_stream_drop, (pa_stream * a0), (a0))                                                             \
    X(const char*, pa_stream_get_device_name, (const pa_stream* a0), (a0))                                     \
    X(void, pa_stream_set_state_callback, (pa_stream * a0, pa_stream_notify_cb_t a1, void* a2), (a0, a1, a2))  \
    X(void, pa_stream_set_read_callback, (pa_stream * a0, pa_stream_request_cb_t a1, void* a2), (a0, a1, a2))  \
    X(void, pa_stream_set_moved_callback, (pa_stream * a0, pa_stream_notify_cb_t a1, void* a2), (a0, a1, a2))  \
    X(size_t, pa_frame_size, (const pa_sample_spec* a0), (a0))                                                 \
    X(int, pa_sample_spec_valid, (const pa_sample_spec* a0), (a0))                                             \
    X(const char*, pa_strerror, (int a0), (a0))

// Adds the library as first argument, which the rows leave out, and passes the rest through with
// parentheses intact. The pa_stream_drop row, for example, becomes
// VELORY_FORWARD_ON_DEMAND(pulseLibrary(), int, pa_stream_drop, (pa_stream * a0), (a0)).
// pulseLibrary() is pasted as text, so expanding the table does not itself call it.
#define VELORY_PULSE_FORWARD(returnType, name, parameters, arguments) \
    VELORY_FORWARD_ON_DEMAND(pulseLibrary(), returnType, name, parameters, arguments)
// Expands the table once, with no separators between rows, so each expansion has to be complete by
// itself. It stands after the unnamed namespace closes, because libpulse declares these functions
// at global scope; pulseLibrary() is still visible from here. Expanding it a second time in the
// program would define the same functions twice.
VELORY_PULSE_FUNCTIONS(VELORY_PULSE_FORWARD)
#undef VELORY_PULSE_FORWARD
