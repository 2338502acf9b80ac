#include "VeloryCore/platform/llama/LlamaHandles.h"

#include "VeloryCore/platform/llama/LibraryLog.h"

#include <mutex>

namespace velory::llama {

void initializeBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
        installLibraryLogging();
        llama_backend_init();
    });
}

}  // namespace velory::llama
