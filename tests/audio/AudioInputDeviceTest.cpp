#include "VeloryCore/audio/AudioInputDevice.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

constexpr AudioFormat kFormat{48000, 2, SampleLayout::interleaved};

class AudioInputDeviceTest : public ::testing::Test {
protected:
    AudioInputDeviceTest() {
        backend.addSource({0, "out.monitor", "Monitor of Speakers", true, kFormat});
        backend.addSource({4, "alsa_input.usb", "USB Headset", false, kFormat});
        backend.addSource({9, "alsa_input.pci", "", false, kFormat});
        backend.setDefaultSource("alsa_input.pci");
    }
    SimulatedAudioBackend backend;
};

TEST_F(AudioInputDeviceTest, ListsInputsWithoutMonitorsAndFlagsTheDefault) {
    EXPECT_EQ(AudioInputDevice::availableDevices(backend),
              (std::vector<AudioDevice>{{"4", "USB Headset", false}, {"9", "Unknown", true}}));

    // A monitor as the server's default is no input: nothing is flagged.
    backend.setDefaultSource("out.monitor");
    for (const auto& device : AudioInputDevice::availableDevices(backend)) EXPECT_FALSE(device.isDefault);
    backend.setDefaultSource(std::nullopt);
    for (const auto& device : AudioInputDevice::availableDevices(backend)) EXPECT_FALSE(device.isDefault);
}

TEST_F(AudioInputDeviceTest, TranslatesBetweenIdsAndNames) {
    EXPECT_EQ(AudioInputDevice::uid(backend, 4), "alsa_input.usb");
    EXPECT_EQ(AudioInputDevice::uid(backend, 77), std::nullopt);
    EXPECT_EQ(AudioInputDevice::deviceID(backend, "alsa_input.usb"), 4U);
    EXPECT_EQ(AudioInputDevice::deviceID(backend, "out.monitor"), std::nullopt);  // not an input
    EXPECT_EQ(AudioInputDevice::deviceID(backend, "unplugged"), std::nullopt);
    // Every listed id turns back into the same number and selects exactly that device.
    for (const auto& device : AudioInputDevice::availableDevices(backend)) {
        const auto id = AudioInputDevice::parseDeviceID(device.id);
        ASSERT_TRUE(id);
        EXPECT_EQ(std::to_string(*id), device.id);
        EXPECT_EQ(AudioInputDevice::select(backend, device.id), AudioInputDevice::uid(backend, *id));
    }
}

TEST_F(AudioInputDeviceTest, ResolvesOnlyListedDecimalIds) {
    const std::vector<std::uint32_t> available{4, 9};
    struct Case {
        std::optional<std::string> text;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Case> cases{
        {"4", 4U},          {"9", 9U},         {std::nullopt, 9U}, {"", 9U},    {"abc", 9U}, {"4294967296", 9U},
        {"+4", 9U},         {" 4", 9U},        {"4 ", 9U},         {"04", 4U},  {"0", 9U},   {"5", 9U},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioInputDevice::resolveDeviceID(c.text, available, 9U), c.expected) << c.text.value_or("(none)");
    // Without a default, an unknown id resolves to nothing.
    EXPECT_EQ(AudioInputDevice::resolveDeviceID("5", available, std::nullopt), std::nullopt);
}

TEST_F(AudioInputDeviceTest, SelectsTheChosenInputOrTheDefault) {
    EXPECT_EQ(AudioInputDevice::select(backend, "4"), "alsa_input.usb");
    for (const std::optional<std::string>& text : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                  std::optional<std::string>{"abc"}, std::optional<std::string>{"0"},
                                                  std::optional<std::string>{"4294967296"}})
        EXPECT_EQ(AudioInputDevice::select(backend, text), "alsa_input.pci") << text.value_or("(none)");
    // No default on the server: there is nothing to fall back on.
    backend.setDefaultSource(std::nullopt);
    EXPECT_EQ(AudioInputDevice::select(backend, "99"), std::nullopt);
    EXPECT_EQ(AudioInputDevice::select(backend, std::nullopt), std::nullopt);
    // A server without a microphone names a monitor as its default source: that is the
    // computer's output, never a stand-in for the microphone. A chosen input still counts.
    backend.setDefaultSource("out.monitor");
    EXPECT_EQ(AudioInputDevice::select(backend, std::nullopt), std::nullopt);
    EXPECT_EQ(AudioInputDevice::select(backend, "99"), std::nullopt);
    EXPECT_EQ(AudioInputDevice::select(backend, "0"), std::nullopt);
    EXPECT_EQ(AudioInputDevice::select(backend, "4"), "alsa_input.usb");
}

}  // namespace
}  // namespace velory
