// The definitions of the libcanberra functions the sound player calls: libcanberra (with its
// sound-file decoders and plugin loader) is opened when the first sound plays
// (OnDemandLibrary), not as the program starts.
#include "VeloryCore/support/OnDemandLibrary.h"

#include <canberra.h>

namespace {

velory::OnDemandLibrary& canberraLibrary() {
    static velory::OnDemandLibrary library("libcanberra.so.0");
    return library;
}

}  // namespace

#define VELORY_CANBERRA_FUNCTIONS(X)                                                                           \
    X(int, ca_context_create, (ca_context * *a0), (a0))                                                        \
    X(int, ca_context_destroy, (ca_context * a0), (a0))                                                        \
    X(int, ca_context_change_props_full, (ca_context * a0, ca_proplist * a1), (a0, a1))                       \
    X(int, ca_context_play_full, (ca_context * a0, uint32_t a1, ca_proplist * a2, ca_finish_callback_t a3, void* a4), \
      (a0, a1, a2, a3, a4))                                                                                    \
    X(int, ca_context_cancel, (ca_context * a0, uint32_t a1), (a0, a1))                                        \
    X(int, ca_proplist_create, (ca_proplist * *a0), (a0))                                                      \
    X(int, ca_proplist_destroy, (ca_proplist * a0), (a0))                                                      \
    X(int, ca_proplist_sets, (ca_proplist * a0, const char* a1, const char* a2), (a0, a1, a2))

#define VELORY_CANBERRA_FORWARD(returnType, name, parameters, arguments) \
    VELORY_FORWARD_ON_DEMAND(canberraLibrary(), returnType, name, parameters, arguments)
VELORY_CANBERRA_FUNCTIONS(VELORY_CANBERRA_FORWARD)
#undef VELORY_CANBERRA_FORWARD
