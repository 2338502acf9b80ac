// The definitions of the libcrypto functions the core uses for file digests (a download's
// SHA-256 or SHA-1, the bundled voice-activity model's check): libcrypto is opened on the first
// digest (OnDemandLibrary) instead of being linked, as the network's libcurl is.
#include "VeloryCore/support/OnDemandLibrary.h"

#include <openssl/evp.h>

namespace {

velory::OnDemandLibrary& cryptoLibrary() {
    static velory::OnDemandLibrary library("libcrypto.so.3");
    return library;
}

}  // namespace

#define VELORY_DIGEST_FUNCTIONS(X)                                                                             \
    X(const EVP_MD*, EVP_sha1, (void), ())                                                                     \
    X(const EVP_MD*, EVP_sha256, (void), ())                                                                   \
    X(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())                                                                 \
    X(void, EVP_MD_CTX_free, (EVP_MD_CTX * a0), (a0))                                                          \
    X(int, EVP_DigestInit_ex, (EVP_MD_CTX * a0, const EVP_MD* a1, ENGINE* a2), (a0, a1, a2))                   \
    X(int, EVP_DigestUpdate, (EVP_MD_CTX * a0, const void* a1, size_t a2), (a0, a1, a2))                       \
    X(int, EVP_DigestFinal_ex, (EVP_MD_CTX * a0, unsigned char* a1, unsigned int* a2), (a0, a1, a2))           \
    X(int, EVP_Digest, (const void* a0, size_t a1, unsigned char* a2, unsigned int* a3, const EVP_MD* a4, ENGINE* a5), \
      (a0, a1, a2, a3, a4, a5))

#define VELORY_DIGEST_FORWARD(returnType, name, parameters, arguments) \
    VELORY_FORWARD_ON_DEMAND(cryptoLibrary(), returnType, name, parameters, arguments)
VELORY_DIGEST_FUNCTIONS(VELORY_DIGEST_FORWARD)
#undef VELORY_DIGEST_FORWARD
