// The recorder's own bookkeeping on the scripted capture backend and the
// virtual clock: delayed and timed takes, pauses, the delegate's reports,
// metering, release.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"
#include "platform/AVAudioRecorder.h"
#include "platform/AVAudioSettings.h"
#include "platform/testing/ScriptedCapture.h"

namespace {

using namespace platform;
using foundation::seconds;
namespace fs = std::filesystem;

// Delegate that keeps every finish flag and every error description in arrival order, so a test
// can compare the whole history at once: {true} means exactly one successful finish.
struct Reports : AVAudioRecorderDelegate {
    void audioRecorderDidFinishRecording(const std::shared_ptr<AVAudioRecorder>&, bool ok) override {
        finished.push_back(ok);
    }
    void audioRecorderEncodeErrorDidOccur(const std::shared_ptr<AVAudioRecorder>&,
                                          const std::optional<NSError>& error) override {
        // An error report that carries no error records the description of a default NSError.
        errors.push_back(error.value_or(NSError{}).localizedDescription);
    }
    std::vector<bool> finished;
    std::vector<std::string> errors;
};

class ScriptedRecorderTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory and the scripted backend as current; the recorder writes
    // take.wav at 8000 samples per second, so one recorded second shows up as 8000 frames.
    ScriptedRecorderTest() {
        fs::create_directories(dir);
        CaptureBackend::setCurrent(backend);
        recorder = AVAudioRecorder::initWithURL(foundation::URL::fileURL(dir / "take.wav"), {{AVSampleRateKey, 8000.0}},
                                                nullptr);
        recorder->setDelegate(reports);
    }
    ~ScriptedRecorderTest() override {
        // The recorder goes first, while the backend is still current, so any open take is
        // finished before the backend is uninstalled and the files removed.
        recorder.reset();
        CaptureBackend::setCurrent(nullptr);
        fs::remove_all(dir);
    }
    // Latest session the backend opened; call it only after prepareToRecord or record has opened
    // one, since back() on an empty list is undefined.
    std::shared_ptr<platform::testing::ScriptedRecordingSession> session() { return backend->sessions().back(); }

    foundation::VirtualTime time;
    // A UUID in the name keeps concurrent runs out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("recorder-" + foundation::newUuidString());
    std::shared_ptr<platform::testing::ScriptedCaptureBackend> backend =
        std::make_shared<platform::testing::ScriptedCaptureBackend>();
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<AVAudioRecorder> recorder;
};

TEST_F(ScriptedRecorderTest, DelayedTimedTakeStartsAtItsDeviceTimeAndFinishesByItself) {
    // From 10 s, the take is set for device time +2 and 1 s long: it reads as recording at once,
    // counts nothing for 2 s, is at 0.5 s at the 2.5 s mark and ends by itself at 3 s with 8000
    // frames.
    time.advance(seconds(10));
    ASSERT_TRUE(recorder->recordAtTime(recorder->deviceCurrentTime() + 2, 1.0));
    EXPECT_TRUE(recorder->isRecording());
    time.advance(seconds(1.5));
    EXPECT_EQ(recorder->currentTime(), 0);
    time.advance(seconds(1));
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 0.5);
    EXPECT_TRUE(reports->finished.empty());
    time.advance(seconds(0.5));
    EXPECT_EQ(reports->finished, std::vector<bool>{true});
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->currentTime(), 0);
    EXPECT_EQ(session()->framesWritten(), 8000u);
}

TEST_F(ScriptedRecorderTest, PausedStretchesAreNotRecordedAndStopReportsLater) {
    ASSERT_TRUE(recorder->record());
    time.advance(seconds(1.5));
    // Only the 1.5 s before the pause and the 0.5 s after resuming count, 2.0 in all; the 3.5 s
    // between adds nothing.
    recorder->pause();
    EXPECT_FALSE(recorder->isRecording());
    time.advance(seconds(3.5));
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 1.5);
    ASSERT_TRUE(recorder->record());
    time.advance(seconds(0.5));
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 2.0);
    recorder->stop();
    EXPECT_TRUE(reports->finished.empty());  // not from inside stop
    time.drain();
    time.advance(seconds(0));
    EXPECT_EQ(reports->finished, std::vector<bool>{true});
    recorder->stop();  // nothing left to stop
    time.advance(seconds(1));
    EXPECT_EQ(reports->finished.size(), 1u);
    // Resuming reused the first session instead of opening another.
    EXPECT_EQ(backend->sessions().size(), 1u);
}

TEST_F(ScriptedRecorderTest, AFileThatCouldNotBeFinalisedIsReportedUnsuccessful) {
    // A failed finalisation turns the stop into a finish report of false, not an error report.
    backend->setFinishSucceeds(false);
    ASSERT_TRUE(recorder->record());
    recorder->stop();
    time.advance(seconds(0));
    EXPECT_EQ(reports->finished, std::vector<bool>{false});
}

TEST_F(ScriptedRecorderTest, EncodeErrorEndsTheTake) {
    ASSERT_TRUE(recorder->record());
    // A session failure reaches only the error callback, and the next record opens a second
    // session.
    session()->fail(NSError{"test", 1, "disk full"});
    time.advance(seconds(0));
    EXPECT_EQ(reports->errors, std::vector<std::string>{"disk full"});
    EXPECT_TRUE(reports->finished.empty());
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(recorder->record());  // a new take
    EXPECT_EQ(backend->sessions().size(), 2u);
}

TEST_F(ScriptedRecorderTest, MetersReadTheTakesLevelsOnlyWhenEnabled) {
    ASSERT_TRUE(recorder->prepareToRecord());
    session()->setLevels({{-12.0f}, {-3.0f}});
    // With metering off, every channel stays at the -160 floor; once enabled, updateMeters copies
    // the session's levels, and a channel they don't cover still reads -160.
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePowerForChannel(0), -160.0f);
    recorder->setMeteringEnabled(true);
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePowerForChannel(0), -12.0f);
    EXPECT_EQ(recorder->peakPowerForChannel(0), -3.0f);
    EXPECT_EQ(recorder->peakPowerForChannel(1), -160.0f);
}

TEST_F(ScriptedRecorderTest, ReleasingARecorderFinishesItsTake) {
    ASSERT_TRUE(recorder->record());
    time.advance(seconds(1));
    recorder->pause();
    auto take = session();
    recorder.reset();
    EXPECT_TRUE(take->ended());
    EXPECT_EQ(take->framesWritten(), 8000u);
}

TEST_F(ScriptedRecorderTest, WithoutABackendNothingPrepares) {
    // The backend is looked up when preparing, not at creation, so removing it afterwards makes
    // prepare and record fail.
    CaptureBackend::setCurrent(nullptr);
    EXPECT_FALSE(recorder->prepareToRecord());
    EXPECT_FALSE(recorder->record());
    EXPECT_FALSE(recorder->isRecording());
}

}  // namespace
