// The module "Ambrelo" as JavaScript sees it: records and enumerations
// converted (or refused) before the module runs, exception reasons as
// rejection messages, the permission functions with and without a
// permissions service, and the class shells.
#include <gtest/gtest.h>

#include "platform/testing/ScriptedPlatform.h"
#include "sdk/HostFactory.h"
#include "tests/audio/AudioJsSupport.h"

namespace {

using foundation::Dictionary;
using foundation::Value;

// Bundles call done() once their awaited steps are over, and run then expects the exit code 0 that
// done() passes.
constexpr const char* kExit = "const done = () => __corvessa.exit(0);\n";

class AudioJsTest : public ::testing::Test {
protected:
    // reports is a static inline member shared by every test, so clearing it here keeps one test's
    // reports out of the next test's results.
    AudioJsTest() { audiojs::TestProbe::reports.clear(); }

    // Prepends the prelude and the definition of done to body, starts the host on that bundle, and
    // returns every value report() handed over, in call order. A failed exit check prints the
    // host's log but does not stop the test.
    std::vector<Value> run(const std::string& body) {
        h.start(hosttest::mainApp(std::string(audiojs::kPrelude) + kExit + body).c_str());
        EXPECT_EQ(h.exitCode(), std::optional<int>(0)) << h.logText();
        return audiojs::TestProbe::reports.values();
    }
    // Builds the {code, message} dictionary that attempt() reports for a rejection, so it can be
    // compared with reported values.
    static Value error(const char* code, const std::string& message) {
        return Value(Dictionary{{"code", code}, {"message", message}});
    }
    // The size is checked with ASSERT so the loop never indexes past the end of reports; each
    // mismatch names its index.
    static void expectReports(const std::vector<Value>& reports, const std::vector<Value>& expected) {
        ASSERT_EQ(reports.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(reports[i], expected[i]) << i << ": " << reports[i].debugDescription();
        }
    }

    // Members are constructed in declaration order, so the scripted platform exists before the
    // harness is constructed.
    platform::testing::ScriptedPlatform platform;
    hosttest::Harness<sdk::HostFactory, sdk::HostFactoryDelegate> h;
};

// The empty records show which fields take defaults (for stream: 48000 Hz, 1 channel, float32) and
// which stay absent. The later calls show each conversion failure rejecting with ERR_ARGUMENT_CAST
// and naming the failing argument, field or key.
TEST_F(AudioJsTest, RecordsTakeTheirDefaultsAndRefuseWhatDoesNotConvert) {
    auto reports = run(R"JS(
      (async () => {
        await attempt(() => T.stream({}));
        await attempt(() => T.lockScreen({}));
        await attempt(() => T.recording({}));
        await attempt(() => T.mode({ playsInSilentMode: true, interruptionMode: 'duckOthers' }));
        await attempt(() => T.source({ uri: 'https://example.test/a.mp3?q=1', headers: { 'X-A': '1' }, name: 'A' }));
        await attempt(() => T.recordOptions({ atTime: 1.5 }));
        await attempt(() => T.metadata({ title: 'T', artworkUrl: 'https://example.test/art.png' }));
        await attempt(() => T.enums('all', 'high', 'longTermAverage'));
        await attempt(() => T.recording({ directory: 'Document' }));
        await attempt(() => T.stream({ channels: '2' }));
        await attempt(() => T.source({ headers: { 'X-A': 1 } }));
        await attempt(() => T.mode({ playsInSilentMode: 'yes' }));
        await attempt(() => T.enums('none', 'low', 'average'));
        done();
      })();
    )JS");
    // Expected values in call order: eight converted values, then five rejections. Enumeration
    // values match case-sensitively, so 'Document' fails against "document".
    expectReports(
        reports,
        {
            Value(Dictionary{{"sampleRate", 48000.0}, {"channels", 1.0}, {"encoding", "float32"}}),
            Value(Dictionary{{"showSeekForward", false}, {"showSeekBackward", false}, {"isLiveStream", false}}),
            Value(Dictionary{{"extension", ""},
                             {"sampleRate", 0.0},
                             {"numberOfChannels", 0.0},
                             {"bitRate", 0.0},
                             {"audioQuality", 0.0},
                             {"isMeteringEnabled", false}}),
            Value(Dictionary{{"playsInSilentMode", true},
                             {"interruptionMode", "duckOthers"},
                             {"allowsRecording", false},
                             {"shouldPlayInBackground", false},
                             {"shouldRouteThroughEarpiece", false},
                             {"allowsBackgroundRecording", false}}),
            Value(Dictionary{
                {"uri", "https://example.test/a.mp3?q=1"}, {"headers", Dictionary{{"X-A", "1"}}}, {"name", "A"}}),
            Value(Dictionary{{"atTime", 1.5}}),
            Value(Dictionary{{"title", "T"}, {"artworkUrl", "https://example.test/art.png"}}),
            Value(foundation::Array{"all", "high", "longTermAverage"}),
            error(
                "ERR_ARGUMENT_CAST",
                "argument 1 of 'recording': field 'directory': expected one of \"cache\" \"document\", got string \"Document\""),
            error("ERR_ARGUMENT_CAST", "argument 1 of 'stream': field 'channels': expected a number, got string \"2\""),
            error("ERR_ARGUMENT_CAST",
                  "argument 1 of 'source': field 'headers': key 'X-A': expected a string, got number 1"),
            error("ERR_ARGUMENT_CAST",
                  "argument 1 of 'mode': field 'playsInSilentMode': expected a boolean, got string \"yes\""),
            error("ERR_ARGUMENT_CAST",
                  "argument 3 of 'enums': expected one of \"constant\" \"longTermAverage\" \"variableConstrained\" "
                  "\"variable\", got string \"average\""),
        });
}

TEST_F(AudioJsTest, ModuleFunctionsAnswerOrRejectWithTheReason) {
    // Deactivation is scripted to fail, so setIsAudioActiveAsync(false) rejects with the error's
    // description while activation resolves.
    platform::testing::ScriptedSession::refuseDeactivation(
        platform::NSError{platform::NSOSStatusErrorDomain, 560030580, "Session is busy"});
    // interruptionMode duckOthers without playsInSilentMode rejects as an impossible mode rather
    // than a cast error. A preloaded uri then shows up in getPreloadedSources until it is cleared,
    // and a numeric uri fails conversion.
    auto reports = run(R"JS(
      (async () => {
        await attempt(() => A.setAudioModeAsync({ interruptionMode: 'duckOthers' }));
        await attempt(() => A.setAudioModeAsync({ interruptionMode: 'DuckOthers' }));
        await attempt(() => A.setAudioModeAsync({ playsInSilentMode: true, allowsRecording: true }));
        await attempt(() => A.setIsAudioActiveAsync(true));
        await attempt(() => A.setIsAudioActiveAsync(false));
        await attempt(() => A.preload({ uri: 'https://example.test/a.mp3' }, 5));
        await attempt(() => A.preload({}, 5));
        await attempt(() => A.getPreloadedSources());
        await attempt(() => A.clearPreloadedSource({ uri: 'https://example.test/a.mp3' }));
        await attempt(() => A.clearAllPreloadedSources());
        await attempt(() => A.getPreloadedSources());
        await attempt(() => A.preload({ uri: 5 }, 1));
        report([typeof A.AudioPlayer, typeof A.AudioPlaylist, typeof A.AudioRecorder, typeof A.AudioStream]);
        const recorder = new A.AudioRecorder({});
        report(typeof recorder);
        recorder.release();
        done();
      })();
    )JS");
    // preload({}, 5) also resolves, yet the list holds only the uri preloaded first; after
    // clearPreloadedSource and clearAllPreloadedSources, the list is empty.
    expectReports(
        reports,
        {
            error("ERR_INVALID_AUDIO_MODE",
                  "Impossible audio mode: playsInSilentMode == false and duckOthers == true cannot be set on iOS"),
            error("ERR_ARGUMENT_CAST",
                  "argument 1 of 'setAudioModeAsync': field 'interruptionMode': expected one of "
                  "\"mixWithOthers\" \"doNotMix\" \"duckOthers\", got string \"DuckOthers\""),
            Value(),
            Value(),
            error("ERR_AUDIO_STATE", "Failed to change audio state: Session is busy"),
            Value(),
            Value(),
            Value(foundation::Array{"https://example.test/a.mp3"}),
            Value(),
            Value(),
            Value(foundation::Array{}),
            error("ERR_ARGUMENT_CAST", "argument 1 of 'preload': field 'uri': expected a URL, got number 5"),
            Value(foundation::Array{"function", "function", "function", "function"}),
            Value("object"),
        });
    // The third setAudioModeAsync, with playsInSilentMode and allowsRecording, is the last one
    // that succeeds, and it leaves the session in the play-and-record category.
    EXPECT_EQ(platform::AVAudioSession::sharedInstance()->category(), platform::AVAudioSessionCategoryPlayAndRecord);
}

// The permission calls run twice: first through the app context's permissions service, then with
// the service removed, where each call rejects with ERR_APP_CONTEXT_LOST.
TEST_F(AudioJsTest, PermissionFunctionsAnswerThroughTheServiceOrRejectWithoutOne) {
    // The prompt would answer yes, yet both reports below expect denied, so the result does not
    // come from the prompt.
    platform::testing::ScriptedSession::setPermissionPromptAnswer(true);
    auto reports = run(R"JS(
      (async () => {
        await attempt(() => A.getRecordingPermissionsAsync());
        await attempt(() => A.requestRecordingPermissionsAsync());
        done();
      })();
    )JS");
    // ASSERT stops the test before reports[1] is indexed if fewer than two reports came back. A
    // missing status field compares as an empty string and fails.
    ASSERT_EQ(reports.size(), 2u);
    // The test executable's folder has no Info.plist: no usage description, so denied.
    EXPECT_EQ(reports[0].find("status") ? *reports[0]["status"].asString() : "", "denied")
        << reports[0].debugDescription();
    EXPECT_EQ(reports[1].find("status") ? *reports[1]["status"].asString() : "", "denied")
        << reports[1].debugDescription();

    // The host is still running after run(), so the service can be removed and more script
    // evaluated in that same host.
    h.factory->appContext()->setPermissions(nullptr);
    // Clears the first round's reports so that only the second round is compared.
    audiojs::TestProbe::reports.clear();
    h.evaluate(R"JS(
      (async () => {
        await attempt(() => A.getRecordingPermissionsAsync());
        await attempt(() => A.requestRecordingPermissionsAsync());
      })();
    )JS");
    // Both calls reject with the same value, so one expected error serves for both.
    const auto noService = error("ERR_APP_CONTEXT_LOST",
                                 "Recording permissions are unavailable: the app context has no permissions service");
    expectReports(audiojs::TestProbe::reports.values(), {noService, noService});
}

}  // namespace
