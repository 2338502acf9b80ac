// DictionaryEntry: one preferred spelling of the user dictionary, one row of
// "user_dictionary". A plain value; `id` and `createdAt` stay fixed, the rest may change.
#pragma once

#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/support/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

struct DictionaryEntry {
    static constexpr std::string_view tableName = "user_dictionary";
    static constexpr std::array<std::string_view, 6> columns{"id", "from", "to", "enabled", "note", "createdAt"};

    Uuid id;
    std::string from;  // the term as the recognizer tends to write it
    std::string to;    // the spelling the user wants instead
    bool enabled = true;
    std::optional<std::string> note;  // absent and empty are different notes
    Instant createdAt;                // the dictionary lists in this order

    // The pair that correction and the vocabulary prompt use; `enabled` and `note` stay
    // behind.
    GlossaryEntry glossaryEntry() const { return {from, to}; }

    bool operator==(const DictionaryEntry&) const = default;
};

}  // namespace velory

template <>
struct std::hash<velory::DictionaryEntry> {
    std::size_t operator()(const velory::DictionaryEntry& entry) const noexcept;
};
