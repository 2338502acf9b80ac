// RecordHash: folds the fields of a record into one hash, so records that compare equal hash
// equal. An optional field adds whether it is present before its value, so an absent note
// and an empty one differ. Internal to the storage records.
#pragma once

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/support/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace velory {

struct RecordHash {
    std::size_t value = 0;

    template <class T>
    RecordHash& add(const T& field) {
        value ^= std::hash<T>{}(field) + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2);
        return *this;
    }
    RecordHash& add(Instant instant) { return add(instant.time_since_epoch().count()); }
    template <class T>
    RecordHash& add(const std::optional<T>& field) {
        add(field.has_value());
        return field ? add(*field) : *this;
    }
};

}  // namespace velory
