// GStreamer's start-up thread: the session's inputs are published from it,
// and a look at them right after the start waits for that publication
// rather than answering the session's built-in default.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/AVAudioSession.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstInit.h"
#include "platform/gst/GstInputConfig.h"

namespace platform::gst {
namespace {

TEST(GstStartupTest, FirstLookAtTheInputsFindsThePublishedOnes) {
    setenv("CORVESSA_AUDIO_INPUT", "tone", 1);  // only the virtual input, whatever the machine has
    // GStreamer itself first: on a fresh registry its plugin scan alone can
    // outlast the bounded wait on a loaded machine. What is left to the
    // thread is the publication this test is about.
    ensureInitialized();
    const auto startup = StartupThread::start();

    const auto inputs = AVAudioSession::sharedInstance()->availableInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->UID(), kVirtualInputUid);
}

}  // namespace
}  // namespace platform::gst
