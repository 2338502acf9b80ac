// Test entry for app and ui tests: a QApplication lives for the whole run, on the thread
// that runs the tests, as it does in the application.
#include "tests/main/TestEnvironment.h"

#include "velory/tasks/SanitizerHandOver.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velory::test::installTestEnvironment();
    QApplication app(argc, argv);
    velory::app::announceEventHandOvers(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
