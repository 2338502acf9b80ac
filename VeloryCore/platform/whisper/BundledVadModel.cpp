#include "VeloryCore/platform/whisper/BundledVadModel.h"

#include <openssl/evp.h>

#include <cstdio>

// The file itself, placed in the read-only data by the assembler; the build names it in
// VELORY_BUNDLED_VAD_FILE and rebuilds this file when it changes.
__asm__(".pushsection .rodata.velory_bundled_vad,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl velory_bundled_vad_begin\n"
        ".hidden velory_bundled_vad_begin\n"
        "velory_bundled_vad_begin:\n"
        ".incbin \"" VELORY_BUNDLED_VAD_FILE "\"\n"
        ".globl velory_bundled_vad_end\n"
        ".hidden velory_bundled_vad_end\n"
        "velory_bundled_vad_end:\n"
        ".popsection\n");

extern "C" const char velory_bundled_vad_begin[];
extern "C" const char velory_bundled_vad_end[];

namespace velory::whisper {

std::span<const char> BundledVadModel::bytes() {
    return {velory_bundled_vad_begin, static_cast<std::size_t>(velory_bundled_vad_end - velory_bundled_vad_begin)};
}

std::optional<std::string> BundledVadModel::problem(std::span<const char> model) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(model.data(), model.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "its digest could not be computed";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    if (hex != kSha256) return "its digest " + hex + " is not the pinned one";
    return std::nullopt;
}

}  // namespace velory::whisper
