// Instants as the database keeps them: UTC text "yyyy-MM-dd HH:mm:ss.SSS" (Gregorian,
// ASCII digits, milliseconds always present). The fixed width makes text order equal time
// order, so the store sorts on these columns directly. Free functions, any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velory {

// The resolution the database keeps. Records hold instants at this resolution so a record
// reads back equal to the one that was saved.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Years 0 to 9999 give the fixed 23-character form.
std::string instantText(Instant instant);

// Only the exact fixed-width form with a valid date and time; anything else gives no value.
std::optional<Instant> instantFromText(std::string_view text);

}  // namespace velory
