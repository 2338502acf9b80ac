// BlockWorkers: runs numbered blocks of work over a few threads of the caller's own, for
// the diarization stages. Work is cut into blocks by the caller, never by the number of
// workers, and each block writes only its own slot, so results do not depend on how many
// threads ran them or in which order.
//
// run() blocks until every block is done or the stop token is set; the stop token and a
// failure are looked at between blocks. Every thread is joined before run() returns or
// throws: no thread outlives the call. A stop throws CancellationError; else the failure
// of the lowest-numbered failed block is rethrown.
//
// One run() at a time per object; the object holds nothing between runs.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace velory::diarization {

class BlockWorkers {
public:
    // At least one worker (the calling thread itself).
    explicit BlockWorkers(int workers);

    int workers() const { return workers_; }

    void run(std::size_t blockCount, const std::function<void(std::size_t block)>& work, std::stop_token stop) const;

private:
    int workers_;
};

}  // namespace velory::diarization
