// ServiceNotConfiguredError: the build has no address for a hosted service (the proxy
// service's host is a build-time setting), so calls to it fail at once instead of with a
// network error.
#pragma once

#include <stdexcept>
#include <string>

namespace velory {

class ServiceNotConfiguredError : public std::runtime_error {
public:
    explicit ServiceNotConfiguredError(const std::string& service)
        : std::runtime_error("The " + service + " is not configured in this build.") {}
};

}  // namespace velory
