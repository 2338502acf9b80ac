// DeadlineExceededError: the time limit of withDeadline passed before the operation
// finished. It carries nothing; callers recognise it by its type.
#pragma once

#include <stdexcept>

namespace velory {

class DeadlineExceededError : public std::runtime_error {
public:
    DeadlineExceededError() : std::runtime_error("The operation did not finish within its time limit.") {}
};

}  // namespace velory
