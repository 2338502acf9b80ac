// AudioInputDevice: the microphones the user can choose, and how a choice becomes the
// source a capture stream records from. A device is a sound-server input source that is not
// the monitor of a sink. Its id is the server's source index in decimal; its UID is the
// source name, which survives replugging and server restarts, so settings keep the UID.
//
// Stateless helpers over an AudioBackend; any thread may call them. None of them fails:
// every problem with a choice ends at the server's default source.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velory {

struct AudioDevice {
    std::string id;  // decimal source index
    std::string name;
    bool isDefault = false;
    bool operator==(const AudioDevice&) const = default;
};

class AudioInputDevice {
public:
    AudioInputDevice() = delete;

    // The input sources in the server's order; the default one is flagged.
    static std::vector<AudioDevice> availableDevices(AudioBackend& backend);
    static std::optional<std::string> uid(AudioBackend& backend, std::uint32_t deviceID);
    static std::optional<std::uint32_t> deviceID(AudioBackend& backend, const std::string& uid);

    // The parsed id when the text names one of `available`; otherwise `defaultID`.
    static std::optional<std::uint32_t> resolveDeviceID(const std::optional<std::string>& text,
                                                        const std::vector<std::uint32_t>& available,
                                                        std::optional<std::uint32_t> defaultID);

    // The source a capture stream should record from for a device choice: the chosen input
    // when it still exists, else the default source. No value when there is no input to
    // record from: the server names no default source, or names a sink's monitor.
    static std::optional<std::string> select(AudioBackend& backend, const std::optional<std::string>& deviceID);
    // The same choice, with the whole source.
    static std::optional<AudioSourceInfo> selectSource(AudioBackend& backend,
                                                       const std::optional<std::string>& deviceID);

    // The name the user sees for a source.
    static std::string displayName(const AudioSourceInfo& source);

    static std::optional<std::uint32_t> parseDeviceID(std::string_view text);
};

}  // namespace velory
