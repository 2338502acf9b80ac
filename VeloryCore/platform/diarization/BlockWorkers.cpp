#include "VeloryCore/platform/diarization/BlockWorkers.h"

#include "VeloryCore/support/Cancellation.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velory::diarization {

BlockWorkers::BlockWorkers(int workers) : workers_(std::max(1, workers)) {}

void BlockWorkers::run(std::size_t blockCount, const std::function<void(std::size_t)>& work,
                       std::stop_token stop) const {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::size_t failedBlock = blockCount;
    std::exception_ptr error;

    auto drain = [&] {
        for (;;) {
            if (stop.stop_requested() || failed.load(std::memory_order_relaxed)) return;
            const std::size_t block = next.fetch_add(1, std::memory_order_relaxed);
            if (block >= blockCount) return;
            try {
                work(block);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (block < failedBlock) {
                    failedBlock = block;
                    error = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    const auto helpers = static_cast<std::size_t>(workers_ - 1);
    {
        std::vector<std::jthread> threads;
        threads.reserve(std::min(helpers, blockCount));
        for (std::size_t i = 0; i < helpers && i + 1 < blockCount; ++i) threads.emplace_back(drain);
        drain();
    }  // joined here, also when the caller's own share threw nothing and a helper failed
    throwIfStopRequested(stop);
    if (error) std::rethrow_exception(error);
}

}  // namespace velory::diarization
