// TruncatedCompletionError: the chat model stopped because it ran out of completion tokens,
// so the text it returned is incomplete and must not be used. It carries nothing; callers
// recognise it by its type.
#pragma once

#include <stdexcept>

namespace velory {

class TruncatedCompletionError : public std::runtime_error {
public:
    TruncatedCompletionError() : std::runtime_error("The model ran out of completion tokens before it finished.") {}
};

}  // namespace velory
