#include "VeloryCore/audio/AudioInputDevice.h"

#include "VeloryCore/support/Log.h"

#include <algorithm>
#include <charconv>

namespace velory {

namespace {

std::vector<AudioSourceInfo> inputSources(AudioBackend& backend) {
    auto sources = backend.sources();
    std::erase_if(sources, [](const AudioSourceInfo& s) { return s.isMonitor; });
    return sources;
}

}  // namespace

std::optional<std::uint32_t> AudioInputDevice::parseDeviceID(std::string_view text) {
    // Plain decimal digits only: no sign, no spaces, nothing after.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<AudioDevice> AudioInputDevice::availableDevices(AudioBackend& backend) {
    const auto defaultName = backend.defaultSourceName();
    std::vector<AudioDevice> devices;
    for (const auto& source : inputSources(backend)) {
        devices.push_back(AudioDevice{std::to_string(source.index), displayName(source),
                                      defaultName && *defaultName == source.name});
    }
    return devices;
}

std::optional<std::string> AudioInputDevice::uid(AudioBackend& backend, std::uint32_t deviceID) {
    for (const auto& source : backend.sources())
        if (source.index == deviceID && !source.name.empty()) return source.name;
    return std::nullopt;
}

std::optional<std::uint32_t> AudioInputDevice::deviceID(AudioBackend& backend, const std::string& uid) {
    for (const auto& source : inputSources(backend))
        if (source.name == uid) return source.index;
    return std::nullopt;
}

std::optional<std::uint32_t> AudioInputDevice::resolveDeviceID(const std::optional<std::string>& text,
                                                               const std::vector<std::uint32_t>& available,
                                                               std::optional<std::uint32_t> defaultID) {
    if (text) {
        if (auto id = parseDeviceID(*text); id && std::find(available.begin(), available.end(), *id) != available.end())
            return id;
    }
    return defaultID;
}

std::string AudioInputDevice::displayName(const AudioSourceInfo& source) {
    return source.description.empty() ? "Unknown" : source.description;
}

std::optional<std::string> AudioInputDevice::select(AudioBackend& backend, const std::optional<std::string>& deviceID) {
    auto source = selectSource(backend, deviceID);
    if (!source) return std::nullopt;
    return std::move(source->name);
}

std::optional<AudioSourceInfo> AudioInputDevice::selectSource(AudioBackend& backend,
                                                              const std::optional<std::string>& deviceID) {
    // The default is named explicitly, so a stream that recorded from another device before
    // comes back to the default. A server without any input names a sink's monitor as its
    // default source; that is what the computer plays, not a microphone, so it is no default.
    const auto serverDefault = backend.defaultSourceName();
    const auto inputs = inputSources(backend);
    std::vector<std::uint32_t> available;
    std::optional<std::uint32_t> defaultID;
    for (const auto& source : inputs) {
        available.push_back(source.index);
        if (serverDefault && source.name == *serverDefault) defaultID = source.index;
    }
    std::optional<std::uint32_t> target = defaultID;
    if (deviceID) {
        target = resolveDeviceID(deviceID, available, defaultID);
        const auto chosen = parseDeviceID(*deviceID);
        if (!deviceID->empty() && (!chosen || target != chosen))
            log::logger("AudioInputDevice")->info("Input device {} is not available; using the default source", *deviceID);
    }
    if (target)
        for (const auto& source : inputs)
            if (source.index == *target) return source;
    return std::nullopt;
}

}  // namespace velory
