// RAII holder for libsoxr's resampler handle. Included by .cpp files only.
#pragma once

#include <soxr.h>

#include <memory>
#include <type_traits>

namespace velory {

struct SoxrDeleter {
    void operator()(soxr_t resampler) const noexcept { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

}  // namespace velory
