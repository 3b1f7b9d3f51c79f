// "AudioRecorder" as JavaScript sees it, on the scripted capture backend:
// the file it names, the status and its duration bookkeeping on the device
// clock, the starts that the mode and the permission allow, the reports of
// finished, failed and reset takes, and takes that are never lost.
#include <regex>

#include "CaptureJsSupport.h"
#include "audio/AudioRecorder.h"
#include "platform/AVAudioSession.h"
#include "sdk/Exceptions.h"

namespace {

using capturejs::at;
using foundation::Dictionary;
using foundation::Value;
using platform::testing::ScriptedSession;

// Allows recording through the audio mode. Tests that omit it show which calls the mode alone
// refuses, and the preparation in the reset test runs without it.
constexpr const char* kAllowRecording =
    "await A.setAudioModeAsync({ playsInSilentMode: true, allowsRecording: true });\n";

// A WAV recorder r whose first take (its file globalThis.first) is running.
constexpr const char* kFirstTake = R"JS(
        const r = globalThis.r = new A.AudioRecorder({ extension: '.wav' });
        listen(r, ['recordingStatusUpdate']);
        await r.prepareToRecordAsync();
        globalThis.first = r.uri;
        r.record();
)JS";

// Builds the values the tests expect from getStatus() and from status events, and turns a reported
// URL into a path on disk.
class RecorderJsTest : public capturejs::CaptureJsTest {
protected:
    // The dictionary getStatus() should return. Millis is stored as a double so that 2000 compares
    // equal to the number JavaScript reports, and url is passed as given, so a null URL is
    // expected as an empty Value.
    Value status(bool canRecord, bool isRecording, int64_t millis, const Value& url, bool reset = false) {
        return Value(Dictionary{{"canRecord", canRecord},
                                {"isRecording", isRecording},
                                {"durationMillis", double(millis)},
                                {"mediaServicesDidReset", reset},
                                {"url", url}});
    }
    // The status event expected when a take ends. error is an empty Value on success and the fixed
    // finishing message otherwise, so hasError and error always agree.
    static Value finished(const Value& id, const Value& url, bool ok = true) {
        return Value(Dictionary{{"event", "recordingStatusUpdate"},
                                {"id", id},
                                {"isFinished", true},
                                {"hasError", !ok},
                                {"error", ok ? Value() : Value("The recording could not be finished")},
                                {"url", url}});
    }
    // Returns the filesystem path of a file URL, or an empty string when the value is not a string
    // or does not parse. A bad report then makes the next comparison fail instead of dereferencing
    // null.
    static std::string path(const Value& url) {
        auto parsed = url.isString() ? foundation::URL::parse(*url.asString()) : std::nullopt;
        return parsed ? parsed->path() : std::string();
    }
};

// The timeline: a record before preparation, then a prepared take that runs 1500 ms. The second
// pause changes nothing, 3500 ms paused are not counted, and 500 ms more gives 1500 + 500 = 2000
// ms in the status.
TEST_F(RecorderJsTest, StatusCountsWholeMillisecondsOfTheDeviceClockAcrossPauses) {
    start(std::string(R"JS(
      (async () => {
        const r = new A.AudioRecorder({ extension: '.wav', sampleRate: 8000 });
        listen(r, ['recordingStatusUpdate']);
        report([r.id, r.uri]);
        )JS") +
          kAllowRecording + R"JS(
        report(r.record());
        await sleep(10000);
        await r.prepareToRecordAsync();
        report(r.record());
        await sleep(1500);
        r.pause();
        r.pause();
        await sleep(3500);
        r.record();
        await sleep(500);
        report(r.getStatus());
        await r.stop();
        report(r.getStatus());
        report(r.record());
        await sleep(10);
        report(events);
      })();
    )JS");
    // Twenty virtual seconds cover the whole script: 10 s + 1.5 s + 3.5 s + 0.5 s of sleeps, the
    // stop, and the final 10 ms wait.
    h.time.advance(foundation::seconds(20));
    auto r = reports();
    // Seven reports: [id, uri], the early record, the started record, the running status, the
    // stopped status, the record after stop, and the events.
    ASSERT_EQ(r.size(), 7u) << h.logText();
    const Value id = at(r[0], 0), url = at(r[0], 1);
    // A file URL inside an Ambrelo folder, named recording- plus 36 uppercase hex digits and
    // dashes, ending in the requested extension.
    EXPECT_TRUE(std::regex_match(*url.asString(), std::regex("file://.*/Ambrelo/recording-[0-9A-F-]{36}\\.wav")))
        << url.debugDescription();
    EXPECT_EQ(std::filesystem::path(path(url)).parent_path(), recordings());
    // A record before any preparation returns an empty dictionary, not a status.
    EXPECT_EQ(r[1], Value(Dictionary{}));
    // record() returns the status at once: recordable, running, 0 ms.
    EXPECT_EQ(r[2], status(true, true, 0, url));
    EXPECT_EQ(r[3], status(true, true, 2000, url));
    // After the stop the recorder cannot record and the duration is back to 0, while the URL stays
    // the same.
    EXPECT_EQ(r[4], status(false, false, 0, url));
    // A record after the stop gets the same empty dictionary as one before preparation.
    EXPECT_EQ(r[5], Value(Dictionary{}));
    // Exactly one error-free finished event, carrying this recorder's id and file.
    EXPECT_EQ(r[6], Value(foundation::Array{finished(id, url)}));
    // The stopped take left a real file at the reported path.
    EXPECT_TRUE(std::filesystem::is_regular_file(path(url)));
}

// Constructing recorders only names files. The default and document directories are checked, three
// bad options are rejected, and nothing reaches the disk.
TEST_F(RecorderJsTest, FilesGoToTheChosenFolderAndExtensionsCannotLeaveIt) {
    start(R"JS(
      (async () => {
        report(new A.AudioRecorder({}).uri);
        report(new A.AudioRecorder({ directory: 'document', extension: '.m4a' }).uri);
        await attempt(() => new A.AudioRecorder({ extension: '/../../escape.wav' }));
        await attempt(() => new A.AudioRecorder({ extension: '.wav\u0000.txt' }));
        await attempt(() => new A.AudioRecorder({ extension: '.caf', outputFormat: 'aac ' }));
      })();
    )JS");
    auto r = reports();
    ASSERT_EQ(r.size(), 5u) << h.logText();
    // Without an extension option the generated name has no suffix at all.
    EXPECT_TRUE(std::regex_match(path(r[0]), std::regex(".*/Ambrelo/recording-[0-9A-F-]{36}"))) << path(r[0]);
    EXPECT_EQ(std::filesystem::path(path(r[0])).parent_path(), recordings());
    const auto documents = files->documentDirectory();
    // The document option puts the file in an Ambrelo folder inside the document directory.
    EXPECT_EQ(std::filesystem::path(path(r[1])).parent_path(), std::filesystem::path(documents) / "Ambrelo");
    // Reports 2 to 4 are the errors for a path-escaping extension, an extension with a NUL
    // character, and a .caf extension paired with the "aac " format. Each must start with the
    // recorder-creation prefix.
    for (size_t i = 2; i < 5; ++i) {
        const auto* text = r[i]["message"].asString();
        // A missing message becomes an empty string, so the prefix check fails instead of
        // dereferencing null.
        const std::string message = text ? *text : "";
        EXPECT_EQ(message.rfind("Audio recording error: Failed to create recorder: ", 0), 0u) << message;
    }
    size_t count = 0;
    // Counts regular files in every folder under the sandbox root.
    for (auto& entry : std::filesystem::recursive_directory_iterator(files->root)) count += entry.is_regular_file();
    EXPECT_EQ(count, 0u) << "nothing is written before a preparation";
}

// Four phases run in separate evaluations: the mode forbids recording, then the permission is
// denied, then both allow a timed take, then the permission is denied while that take runs.
TEST_F(RecorderJsTest, StartsNeedTheModeAndThePermissionButAStopOfARunningTakeDoesNot) {
    start(R"JS(
      (async () => {
        const r = new A.AudioRecorder({ extension: '.wav' });
        await r.prepareToRecordAsync();
        await attempt(() => r.record());
        await attempt(() => r.record({ atTime: 1 }));
        await attempt(() => r.record({ forDuration: 1 }));
        report([r.isRecording, r.getStatus().canRecord]);
        globalThis.r = r;
      })();
    )JS");
    // The permission changes on the scripted session between evaluations, so each phase sees only
    // its own setting.
    ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Denied);
    // The mode still forbids recording here, yet all five calls, even pause and stop with no take
    // running, must report the permission error.
    h.evaluate(R"JS(
      (async () => {
        for (const f of [() => r.record(), () => r.pause(), () => r.startRecordingAtTime(1),
                         () => r.recordForDuration(1), () => r.stop()]) await attempt(f);
      })();
    )JS");
    ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Granted);
    // With both mode and permission allowing it, the timed take starts. Report 9 pairs
    // r.isRecording with getStatus().isRecording.
    h.evaluate(std::string("(async () => {") + kAllowRecording + R"JS(
        r.recordForDuration(5);
        report([r.isRecording, r.getStatus().isRecording]);
      })();
    )JS");
    // Permission is denied again while the timed take runs, and its stop must still succeed.
    ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Denied);
    h.evaluate(R"JS(
      (async () => { await attempt(() => r.stop()); report([r.isRecording, r.getStatus().canRecord]); })();
    )JS");

    const auto disabled =
        error("ERR_RECORDING_DISABLED", "Recording not allowed on iOS. Enable with Audio.setAudioModeAsync");
    const auto denied = error("ERR_AUDIO_PERMISSIONS", "Recording permission has not been granted");
    auto r = reports();
    ASSERT_EQ(r.size(), 12u) << h.logText();
    // Expected in order: three disabled starts, state after preparation, five denied calls, the
    // timed start, the empty result of the allowed stop, and the state after it.
    const std::vector<Value> expected{disabled, disabled,
                                      disabled, Value(foundation::Array{false, true}),
                                      denied,   denied,
                                      denied,   denied,
                                      denied,   Value(foundation::Array{true, false}),
                                      Value(),  Value(foundation::Array{false, false})};
    for (size_t i = 0; i < expected.size(); ++i) {
        // The codes come from the exception names; the messages are what matters.
        if (expected[i].find("message")) {
            EXPECT_EQ(r[i]["message"], expected[i]["message"]) << i;
        } else {
            EXPECT_EQ(r[i], expected[i]) << i;
        }
    }
    // The stop made under a denied permission really ended the capture session.
    EXPECT_TRUE(capture->sessions().back()->ended());
}

// NaN, negative and zero times are refused, while atTime 1 with forDuration 2 runs and ends by
// itself. A capture failure and a failed finish then each report their own error.
TEST_F(RecorderJsTest, TimedTakesFinishByThemselvesAndUnfinishedOrBrokenTakesReportErrors) {
    start(std::string("(async () => {") + kAllowRecording + R"JS(
        await sleep(10000);
        const timed = new A.AudioRecorder({ extension: '.wav' });
        listen(timed, ['recordingStatusUpdate']);
        await timed.prepareToRecordAsync();
        for (const o of [{ atTime: NaN }, { forDuration: -1 }, { atTime: 1, forDuration: 0 }])
          report(timed.record(o).isRecording);
        report(timed.record({ atTime: 1, forDuration: 2 }).isRecording);
        await sleep(2000);
        report(timed.getStatus().durationMillis);
        await sleep(1500);
        report([timed.isRecording, timed.getStatus().canRecord, events.length, events[0].hasError]);
        globalThis.broken = new A.AudioRecorder({ extension: '.wav' });
        listen(broken, ['recordingStatusUpdate']);
        await broken.prepareToRecordAsync();
        broken.record();
      })();
    )JS");
    // Fifteen seconds cover the 10 s sleep and the 2 s and 1.5 s waits, and leave the broken take
    // recording.
    h.time.advance(foundation::seconds(15));
    // Fails the newest session, the broken recorder's take, while it is recording.
    capture->sessions().back()->fail(platform::NSError{"Encoder", 7, "The encoder broke"});
    // From here on finishing fails, so the broken recorder's next stop must report the finishing
    // error.
    capture->setFinishSucceeds(false);
    h.evaluate(R"JS(
      (async () => {
        await sleep(10);
        report([events[1].hasError, events[1].error, events[1].url, broken.getStatus().canRecord]);
        await broken.prepareToRecordAsync();
        broken.record();
        await broken.stop();
        await sleep(10);
        report([events[2].hasError, events[2].error, events[2].url === broken.uri]);
      })();
    )JS");
    h.time.advance(foundation::seconds(1));
    auto r = reports();
    ASSERT_EQ(r.size(), 8u) << h.logText();
    EXPECT_EQ(std::vector<Value>(r.begin(), r.begin() + 4), (std::vector<Value>{false, false, false, true}))
        << "times that cannot start a take change nothing";
    // Drops the three refused starts, so r[0] becomes the accepted start and r[1] the duration
    // read 2000 ms after the call.
    r.erase(r.begin(), r.begin() + 3);
    EXPECT_EQ(r[1], Value(2000.0)) << "counted from the call, not from the delayed start";
    // At 3500 ms the timed take (start at 1 s plus 2 s) has ended: not recording, not recordable,
    // one event, no error.
    EXPECT_EQ(r[2], Value(foundation::Array{false, false, 1.0, false}));
    // A take that failed while recording reports a null URL and leaves the recorder unable to
    // record until it is prepared again.
    EXPECT_EQ(r[3], Value(foundation::Array{true, "The encoder broke", Value(), false}));
    EXPECT_EQ(r[4], Value(foundation::Array{true, "The recording could not be finished", true}));
}

TEST_F(RecorderJsTest, AStoppedTakesLateEndIsReportedWithoutStoppingTheNextTake) {
    // The stopped take's end is held on the clock until the next take runs.
    start(std::string("(async () => {") + kAllowRecording + R"JS(
        const r = globalThis.r = new A.AudioRecorder({ extension: '.wav', sampleRate: 8000 });
        listen(r, ['recordingStatusUpdate']);
        await sleep(1000);
        await r.prepareToRecordAsync();
        r.record();
        await r.stop();
        await r.prepareToRecordAsync();
        r.record();
        report(events.length);
        await sleep(2000);
        report([r.getStatus().isRecording, r.getStatus().durationMillis, events.length, events[0]?.hasError]);
        await r.stop();
        await sleep(10);
        report(events.length);
      })();
    )JS");
    // After 2 s (the 1 s sleep plus 1 s of the second take) the second session is still writing,
    // so the first take's late end did not stop it.
    h.time.advance(foundation::seconds(2));
    ASSERT_EQ(capture->sessions().size(), 2u);
    EXPECT_TRUE(capture->sessions()[1]->writing());
    h.time.advance(foundation::seconds(2));
    auto r = reports();
    ASSERT_EQ(r.size(), 3u) << h.logText();
    // No event right after the second record, because the first take's end is still pending.
    EXPECT_EQ(r[0], Value(0.0));
    // Two seconds into the second take: still running, 2000 ms counted, and one error-free event
    // from the first take.
    EXPECT_EQ(r[1], Value(foundation::Array{true, 2000.0, 1.0, false}));
    EXPECT_EQ(r[2], Value(2.0)) << "each take is reported finished once";
}

TEST_F(RecorderJsTest, ATakeThatIsReplacedOrReleasedIsFinishedAndReportedFirst) {
    start(std::string("(async () => {") + kAllowRecording + R"JS(
        const r = globalThis.r = new A.AudioRecorder({ extension: '.wav' });
        globalThis.idle = new A.AudioRecorder({});
        listen(r, ['recordingStatusUpdate']);
        listen(idle, ['recordingStatusUpdate']);
        await r.prepareToRecordAsync();
        globalThis.first = r.uri;
        r.record();
        await r.prepareToRecordAsync();
        report(events.length);
        r.record();
        globalThis.second = r.uri;
      })();
    )JS");
    // Ten milliseconds let the replaced take's end arrive and be reported.
    h.time.advance(foundation::seconds(0.01));
    h.evaluate("report([events.length, events[0].url === first, r.uri !== first, r.getStatus().canRecord]);");
    ASSERT_EQ(capture->sessions().size(), 2u);
    EXPECT_TRUE(capture->sessions()[0]->ended());
    // A reset while the second take runs: its finish event must come first, then the reset event.
    ScriptedSession::postMediaServicesReset();
    h.evaluate(R"JS(
      (async () => {
        await sleep(10);
        report(events.slice(1).map((e) => [e.id === r.id, e.url === second, e.hasError, e.error, e.mediaServicesDidReset]));
        report([r.getStatus().mediaServicesDidReset, r.getStatus().canRecord, r.uri !== second]);
        r.record();
        r.pause();
        r.release();
      })();
    )JS");
    h.time.advance(foundation::seconds(1));
    auto r = reports();
    ASSERT_EQ(r.size(), 4u) << h.logText();
    EXPECT_EQ(r[0], Value(0.0)) << "reported when the replaced take has ended";
    r.erase(r.begin());
    // One event for the first file, a new file for the second take, and the recorder still
    // recordable.
    EXPECT_EQ(r[0], Value(foundation::Array{1.0, true, true, true}));
    using foundation::Array;
    EXPECT_EQ(r[1], Value(Array{Array{true, true, false, Value(), Value()}, Array{true, false, false, Value(), true}}))
        << "the open take is reported before the reset; the idle recorder is left alone";
    // After the reset the status does not keep the reset flag, the recorder can record, and it has
    // a fresh file.
    EXPECT_EQ(r[2], Value(Array{false, true, true}));
    ASSERT_EQ(capture->sessions().size(), 3u);
    EXPECT_TRUE(capture->sessions()[1]->ended());
    EXPECT_TRUE(capture->sessions()[2]->ended()) << "a released paused take is finished";
}

TEST_F(RecorderJsTest, ATakeReplacedByNewOptionsIsReportedWithItsOwnOutcomeOnceItHasEnded) {
    // Finishing fails from the start, so the replaced take's event must carry the finishing error.
    capture->setFinishSucceeds(false);
    start(std::string("(async () => {") + kAllowRecording + kFirstTake + R"JS(
        await r.prepareToRecordAsync({ extension: '.wav', sampleRate: 8000 });
        report(events.length);
      })();
    )JS");
    h.time.advance(foundation::seconds(0.01));
    h.evaluate("report(events.map((e) => [e.url === first, e.hasError, e.error]));");
    auto r = reports();
    ASSERT_EQ(r.size(), 2u) << h.logText();
    EXPECT_EQ(r[0], Value(0.0)) << "nothing before the take has ended";
    EXPECT_EQ(r[1], Value(foundation::Array{foundation::Array{true, true, "The recording could not be finished"}}));
}

TEST_F(RecorderJsTest, ATakeStoppedBeforeNewOptionsIsStillReportedFinished) {
    // "stop" resolves before the take's end comes; what happens next must not
    // lose that report.
    start(std::string("(async () => {") + kAllowRecording + kFirstTake + R"JS(
        await r.stop();
        await r.prepareToRecordAsync({ extension: '.wav', sampleRate: 8000 });
        globalThis.second = r.uri;
        r.record();
        await r.stop();
        report(events.length);
      })();
    )JS");
    h.time.advance(foundation::seconds(0.01));
    h.evaluate(
        "report(events.map((e) => [e.url, e.hasError, e.mediaServicesDidReset ?? false]));"
        "report([first, second]);");
    auto r = reports();
    ASSERT_EQ(r.size(), 3u) << h.logText();
    EXPECT_EQ(r[0], Value(0.0));
    // Both URLs come from JavaScript itself, so the events are compared without parsing paths.
    const Value first = at(r[2], 0), second = at(r[2], 1);
    EXPECT_EQ(r[1], Value(foundation::Array{foundation::Array{first, false, false},
                                            foundation::Array{second, false, false}}));
}

TEST_F(RecorderJsTest, APreparationThatFailsAfterStoppingATakeStillLeavesThatTakesFileAlone) {
    // The session refuses the preparation that stops the running take; the
    // retry must not prepare the stopped take's file again.
    start(std::string("(async () => {") + kAllowRecording + kFirstTake + R"JS(
      })();
    )JS");
    h.time.advance(foundation::seconds(1));
    // The next session activation is refused, so the preparation that stops the running take fails
    // with this message.
    ScriptedSession::refuseActivation(platform::NSError{"Session", 1, "No"});
    h.evaluate(R"JS(
      r.prepareToRecordAsync().then(() => report('prepared'), (e) => report(e.message));
    )JS");
    h.time.advance(foundation::seconds(0.01));
    // Activation is allowed again for the retry.
    ScriptedSession::refuseActivation(std::nullopt);
    h.evaluate(R"JS(
      (async () => {
        await r.prepareToRecordAsync();
        r.record({ forDuration: 1 });
        report([r.uri !== first, events.length, events[0]?.url === first]);
        await sleep(2000);
        report([r.getStatus().isRecording, events.length]);
      })();
    )JS");
    // Three seconds cover the 2 s sleep, which outlasts the 1 s timed take.
    h.time.advance(foundation::seconds(3));
    auto r = reports();
    ASSERT_EQ(r.size(), 3u) << h.logText();
    EXPECT_EQ(r[0], Value("Audio recording error: Failed to configure audio session: No"));
    EXPECT_EQ(r[1], Value(foundation::Array{true, 1.0, true})) << "a new file; the stopped take reported once";
    EXPECT_EQ(r[2], Value(foundation::Array{false, 2.0})) << "the new take's own end still stops it";
    ASSERT_EQ(capture->sessions().size(), 2u);
    // Two sessions with different paths: the failed preparation opened none, and the retry did not
    // reuse the first file.
    EXPECT_NE(capture->sessions()[0]->path(), capture->sessions()[1]->path());
}

TEST_F(RecorderJsTest, AResetThatCannotPrepareAgainLeavesTheRecorderInError) {
    start(R"JS(
      (async () => {
        globalThis.r = new A.AudioRecorder({});
        listen(r, ['recordingStatusUpdate']);
        await r.prepareToRecordAsync();
      })();
    )JS");
    // Activation is refused before the reset is posted, so the preparation the reset leads to
    // fails.
    ScriptedSession::refuseActivation(platform::NSError{"Session", 1, "No"});
    ScriptedSession::postMediaServicesReset();
    h.evaluate(R"JS(report([events, r.getStatus().canRecord]);)JS");
    auto r = reports();
    ASSERT_EQ(r.size(), 1u) << h.logText();
    // The first event inside the events array of the single report.
    const auto& event = at(at(r[0], 0), 0);
    EXPECT_EQ(event["hasError"], Value(true));
    EXPECT_EQ(event["error"], Value("Media services were reset by the system"));
    EXPECT_EQ(at(r[0], 1), Value(false));
}

TEST_F(RecorderJsTest, APreparationThatReachesAReleasedRecorderTouchesNothing) {
    // A preparation that passed the released-object check just before
    // JavaScript released the recorder reaches it after the release hook.
    start(std::string("(async () => {") + kAllowRecording + R"JS(
        globalThis.r = new A.AudioRecorder({ extension: '.wav' });
      })();
    )JS");
    // Reaches the native recorder behind the JavaScript object so prepare can be called on it
    // directly after the release.
    ASSERT_TRUE(registry());
    const auto recorders = registry()->allRecorders();
    ASSERT_EQ(recorders.size(), 1u);
    const auto recorder = recorders.begin()->second;
    // Category and activity are read before the release, to show that the late preparation changes
    // neither.
    const auto session = platform::AVAudioSession::sharedInstance();
    const auto category = session->category();
    const bool active = session->isActive();
    h.evaluate("r.release();");
    // The late preparation throws the released-object exception and leaves the recorder
    // unprepared.
    EXPECT_THROW(recorder->prepare(std::nullopt, 0), sdk::ReleasedObjectException);
    EXPECT_NE(recorder->currentState(), audio::RecordingState::prepared);
    EXPECT_EQ(session->category(), category);
    EXPECT_EQ(session->isActive(), active);
    EXPECT_TRUE(capture->sessions().empty());
}

}  // namespace
