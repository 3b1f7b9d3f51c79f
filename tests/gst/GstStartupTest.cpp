// GStreamer's start-up thread and the session's inputs. JavaScript looks at
// the inputs while the thread is held before GStreamer's initialisation: it
// is answered at once from what the configuration names. Once released, the
// thread publishes the same input again, which announces nothing; its end
// stops the session events, so nothing reaches the session after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <utility>

#include <gst/gst.h>

#include "platform/gst/GstInit.h"
#include "platform/gst/GstInputConfig.h"
#include "platform/gst/GstSessionEvents.h"
#include "tests/audio/CaptureJsSupport.h"
#include "tests/platform/Recorders.h"

namespace platform::gst {
namespace {

using foundation::Dictionary;
using foundation::Value;

class GstStartupTest : public capturejs::CaptureJsTest {
protected:
    // Only the virtual input, whatever the machine has.
    GstStartupTest() { ::setenv("CORVESSA_AUDIO_INPUT", "tone", 1); }
    ~GstStartupTest() override { ::unsetenv("CORVESSA_AUDIO_INPUT"); }

    // Holds the start-up thread before GStreamer until released (at the
    // latest when the test ends, before the thread is joined).
    struct Hold {
        std::promise<void> promise;
        std::shared_future<void> released = promise.get_future().share();
        bool done = false;
        void release() {
            if (!std::exchange(done, true)) promise.set_value();
        }
        ~Hold() { release(); }
    };
};

TEST_F(GstStartupTest, JavaScriptIsAnsweredFromTheConfiguredInputWhileTheStartUpIsHeld) {
    std::unique_ptr<StartupThread> startup;
    Hold hold;
    StartupThread::publishKnownInputs();
    startup = StartupThread::start([released = hold.released] { released.wait(); });
    // A bounded wait in the session would answer, late, with its built-in
    // microphone: only the configured input shows that nothing waited.
    start(R"JS(
      const r = globalThis.r = new A.AudioRecorder({});
      report(r.getAvailableInputs());
      report(r.getCurrentInput());
      try { r.setInput('alsa_input.usb-microphone'); report('accepted'); } catch (e) { report([e.code, e.message]); }
    )JS");
    const Value virtualInput(
        Dictionary{{"name", kVirtualInputName}, {"type", AVAudioSessionPortBuiltInMic}, {"uid", kVirtualInputUid}});
    EXPECT_EQ(reports(),
              (std::vector<Value>{Value(foundation::Array{virtualInput}), virtualInput,
                                  Value(foundation::Array{"ERR_PREFERRED_INPUT_FOUND",
                                                          "Preferred input 'alsa_input.usb-microphone' not found!"})}))
        << h.logText();

    testsupport::NotificationRecorder routes({AVAudioSessionRouteChangeNotification});
    hold.release();
    startup.reset();  // GStreamer is up and the inputs are found
    h.time.drain();   // and handed to the session
    h.evaluate("report(r.getAvailableInputs());");
    ASSERT_EQ(reports().size(), 4u);
    EXPECT_EQ(reports()[3], Value(foundation::Array{virtualInput}));
    EXPECT_TRUE(routes.named(AVAudioSessionRouteChangeNotification).empty()) << "nothing joined";

    // A sound server's cork request after the end (a renderer still playing
    // as the process exits) is dropped, not posted to a session whose statics
    // may be going.
    testsupport::NotificationRecorder interruptions({AVAudioSessionInterruptionNotification});
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    GstMessage* request = gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PAUSED);
    handleRendererBusMessage(request, sink);
    gst_message_unref(request);
    gst_object_unref(sink);
    h.time.drain();
    EXPECT_TRUE(interruptions.named(AVAudioSessionInterruptionNotification).empty());
}

}  // namespace
}  // namespace platform::gst
