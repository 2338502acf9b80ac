// The definitions of the libsecret functions the secret store calls: libsecret, and GIO,
// GObject and libgcrypt with it, is opened when the first secret is read or written
// (OnDemandLibrary), after the tray icon is up, not as the program starts.
#include "VeloryCore/support/OnDemandLibrary.h"

#include <libsecret/secret.h>

namespace {

velory::OnDemandLibrary& secretLibrary() {
    static velory::OnDemandLibrary library("libsecret-1.so.0");
    return library;
}

}  // namespace

#define VELORY_SECRET_FUNCTIONS(X)                                                                             \
    X(SecretValue*, secret_value_new, (const gchar* a0, gssize a1, const gchar* a2), (a0, a1, a2))             \
    X(const gchar*, secret_value_get, (SecretValue * a0, gsize * a1), (a0, a1))                                \
    X(void, secret_value_unref, (gpointer a0), (a0))                                                           \
    X(gboolean, secret_password_storev_binary_sync,                                                            \
      (const SecretSchema* a0, GHashTable* a1, const gchar* a2, const gchar* a3, SecretValue* a4,              \
       GCancellable* a5, GError** a6),                                                                         \
      (a0, a1, a2, a3, a4, a5, a6))                                                                            \
    X(SecretValue*, secret_password_lookupv_binary_sync,                                                       \
      (const SecretSchema* a0, GHashTable* a1, GCancellable* a2, GError** a3), (a0, a1, a2, a3))               \
    X(gboolean, secret_password_clearv_sync, (const SecretSchema* a0, GHashTable* a1, GCancellable* a2, GError** a3), \
      (a0, a1, a2, a3))

#define VELORY_SECRET_FORWARD(returnType, name, parameters, arguments) \
    VELORY_FORWARD_ON_DEMAND(secretLibrary(), returnType, name, parameters, arguments)
VELORY_SECRET_FUNCTIONS(VELORY_SECRET_FORWARD)
#undef VELORY_SECRET_FORWARD
