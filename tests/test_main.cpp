// Test entry: the test thread is the main thread, and the programs the tests
// start run with the same sanitizer settings as the tests themselves.
#include <gtest/gtest.h>

#include "SanitizerDefaults.h"
#include "foundation/Dispatch.h"

int main(int argc, char** argv) {
    sanitizers::prepareProcess(argv);
    foundation::MainLoop::bindToCurrentThread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
