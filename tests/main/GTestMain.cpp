#include "tests/main/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    velory::test::installTestEnvironment();
    return RUN_ALL_TESTS();
}
