#include "VeloryCore/support/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace velory {
namespace {

TEST(Uuid, RandomIsVersion4WithRfcVariantAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id.uuidString()).second);
    }
}

TEST(Uuid, TextIsCanonicalUpperCaseInByteOrder) {
    const Uuid::Bytes bytes{0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x42, 0xd3,
                            0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    EXPECT_EQ(Uuid(bytes).uuidString(), "123E4567-E89B-42D3-A456-426614174000");
}

TEST(Uuid, ParsesEitherCaseAndRoundTrips) {
    const auto lower = Uuid::fromString("123e4567-e89b-42d3-a456-426614174000");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "123E4567-E89B-42D3-A456-426614174000");
    EXPECT_EQ(lower->bytes()[0], 0x12);
    EXPECT_EQ(lower->bytes()[15], 0x00);
    const Uuid id = Uuid::random();
    EXPECT_EQ(Uuid::fromString(id.uuidString()), id);
    EXPECT_EQ(Uuid::fromBytes(id.bytes()), id);
}

TEST(Uuid, RejectsMalformedText) {
    for (const char* text : {"", "123e4567e89b42d3a456426614174000", "123e4567-e89b-42d3-a456-42661417400",
                             "123e4567-e89b-42d3-a456-4266141740000", "123e4567-e89b-42d3-a456_426614174000",
                             "g23e4567-e89b-42d3-a456-426614174000", "{123e4567-e89b-42d3-a456-426614174000}"}) {
        EXPECT_FALSE(Uuid::fromString(text)) << text;
    }
    const std::uint8_t fifteen[15] = {};
    EXPECT_FALSE(Uuid::fromBytes(fifteen));
}

}  // namespace
}  // namespace velory
