// TraceDescribable: an error that gives its own short label for the latency trace's
// summary line ("NetworkError(timedOut)", "HTTP 503"). The trace sits below the network
// and provider layers and cannot know their error types; those types implement this
// instead, and every other error is labelled by its type name.
//
// Implemented next to std::exception by error classes; the label must not depend on
// anything mutable, so it is safe from any thread.
#pragma once

#include <string>

namespace velory {

class TraceDescribable {
public:
    virtual ~TraceDescribable() = default;
    // A short label without secrets or server text: a kind, a status, a type name.
    virtual std::string traceDescription() const = 0;
};

}  // namespace velory
