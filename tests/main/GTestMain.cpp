#include "tests/main/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velory::test::installTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
