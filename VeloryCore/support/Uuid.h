// Uuid: a 128-bit identifier. New ones are random (version 4, RFC 4122 variant); the text
// form is the canonical 36-character upper-case one; bytes() is the 16-byte form in
// RFC 4122 (network) order, the form the database stores.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velory {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero). Use Uuid::random() for a new one.
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid random();
    // Accepts the canonical 8-4-4-4-12 form in either letter case.
    static std::optional<Uuid> fromString(std::string_view text);
    // Exactly 16 bytes, else no identifier.
    static std::optional<Uuid> fromBytes(std::span<const std::uint8_t> bytes);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace velory

template <>
struct std::hash<velory::Uuid> {
    std::size_t operator()(const velory::Uuid& id) const noexcept;
};
