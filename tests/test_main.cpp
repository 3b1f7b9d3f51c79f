// Test entry: the test thread is the main thread.
#include <gtest/gtest.h>

#include "foundation/Dispatch.h"

int main(int argc, char** argv) {
    foundation::MainLoop::bindToCurrentThread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
