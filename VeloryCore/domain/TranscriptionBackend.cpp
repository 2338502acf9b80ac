#include "VeloryCore/domain/TranscriptionBackend.h"

namespace velory {

std::string_view TranscriptionBackend::rawValue() const {
    switch (value) {
    case proxy: return "proxy";
    case cloud: return "cloud";
    case local: return "local";
    }
    return "proxy";
}

TranscriptionBackend TranscriptionBackend::fromStoredValue(std::optional<std::string_view> storedValue) {
    if (storedValue == "cloud") return cloud;
    if (storedValue == "local") return local;
    return proxy;
}

}  // namespace velory
