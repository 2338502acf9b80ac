// SettingsStore: the user's settings as typed values under fixed keys. The app backs it
// with QSettings; tests and the core's own tests use InMemorySettingsStore. All members
// may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velory {

class SettingsStore {
public:
    using Value = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

    virtual ~SettingsStore() = default;

    virtual std::optional<Value> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    bool contains(std::string_view key) const { return value(key).has_value(); }

    // The stored value when it has type T (any integer type reads an integer); no value
    // when the key is missing or holds another type, so invalid stored values are ignored.
    template <typename T>
    std::optional<T> get(std::string_view key) const {
        auto stored = value(key);
        if (!stored) return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) {
            if (auto* v = std::get_if<bool>(&*stored)) return *v;
        } else if constexpr (std::is_integral_v<T>) {
            if (auto* v = std::get_if<std::int64_t>(&*stored)) return static_cast<T>(*v);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (auto* v = std::get_if<double>(&*stored)) return static_cast<T>(*v);
            if (auto* v = std::get_if<std::int64_t>(&*stored)) return static_cast<T>(*v);
        } else {
            if (auto* v = std::get_if<T>(&*stored)) return *v;
        }
        return std::nullopt;
    }

    template <typename T>
    void set(std::string_view key, const T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            setValue(key, Value{v});
        } else if constexpr (std::is_integral_v<T>) {
            setValue(key, Value{static_cast<std::int64_t>(v)});
        } else if constexpr (std::is_floating_point_v<T>) {
            setValue(key, Value{static_cast<double>(v)});
        } else if constexpr (std::is_convertible_v<T, std::string_view>) {
            setValue(key, Value{std::string(std::string_view(v))});
        } else {
            setValue(key, Value{v});
        }
    }
};

class InMemorySettingsStore final : public SettingsStore {
public:
    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace velory
