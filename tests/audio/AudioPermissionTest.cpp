// The recording permission (the session's permission and the app's usage
// description), the module's permission check and recording directory, and
// the input ports as the recorder's functions see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/AudioExceptions.h"
#include "audio/AudioRecordingRequester.h"
#include "audio/RecordingUtils.h"
#include "platform/app/NSBundle.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using audio::AudioRecordingRequester;
using audio::RecordingUtils;
using audiotest::AudioModuleTest;
using platform::AVAudioSessionRecordPermission;
using platform::testing::ScriptedSession;
namespace fs = std::filesystem;

// Makes a bundle folder whose Info.plist has the usage description or not,
// the main bundle while it lives.
class MainBundle {
public:
    // The property list is written first and only then handed over as the main bundle. The usage
    // description key is present only when withUsageDescription is true, which is the one thing
    // the status cases vary.
    explicit MainBundle(bool withUsageDescription) {
        fs::create_directories(path_);
        std::ofstream(path_ / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CFBundleIdentifier</key><string>test</string>"
            << (withUsageDescription ? "<key>NSMicrophoneUsageDescription</key><string>Records.</string>" : "")
            << "</dict></plist>\n";
        platform::NSBundle::setMainBundlePathForTesting(path_);
    }
    // The main bundle path is cleared before the folder is deleted, so no later test is left
    // pointing at a removed folder.
    ~MainBundle() {
        platform::NSBundle::setMainBundlePathForTesting({});
        fs::remove_all(path_);
    }

private:
    // A new folder each time: a bundle reads its property list once.
    static inline int count_ = 0;
    // The process id keeps concurrent test processes apart, and the counter keeps bundles within
    // one process apart. For example, the third bundle in process 1234 gets audio-bundle-1234-3.
    fs::path path_ =
        fs::temp_directory_path() / ("audio-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
};

class AudioPermissionTest : public AudioModuleTest {
protected:
    // Reads the integer under "status" in the requester's permission dictionary; this is the
    // number the cases compare.
    int64_t status(AudioRecordingRequester& requester) { return *requester.getPermissions().at("status").asInteger(); }
};

TEST_F(AudioPermissionTest, StatusFollowsTheSessionOnlyWithAUsageDescription) {
    // With a usage description, status follows the session: Denied 0, Granted 1, Undetermined 2.
    // Without one, status is 0 even when the session has granted.
    struct Case {
        bool description;
        AVAudioSessionRecordPermission system;
        int64_t status;
    };
    const Case cases[] = {
        {true, AVAudioSessionRecordPermission::Denied, 0},        {true, AVAudioSessionRecordPermission::Granted, 1},
        {true, AVAudioSessionRecordPermission::Undetermined, 2},  {false, AVAudioSessionRecordPermission::Granted, 0},
        {false, AVAudioSessionRecordPermission::Undetermined, 0},
    };
    // One requester serves every case, so each call must read the current bundle and session
    // rather than values fixed when it was made.
    auto requester = std::make_shared<AudioRecordingRequester>();
    for (const auto& c : cases) {
        MainBundle bundle(c.description);
        ScriptedSession::setRecordPermission(c.system);
        // Logs are cleared so the warning check below sees only this case's status call.
        logs.clear();
        EXPECT_EQ(status(*requester), c.status);
        EXPECT_EQ(logs.contains(foundation::LogChannel::Logger, "missing NSMicrophoneUsageDescription"),
                  !c.description);
    }
    EXPECT_STREQ(AudioRecordingRequester::permissionType(), "audioRecording");
}

TEST_F(AudioPermissionTest, RequestAnswersWhenTheUserDoesOrRejectsWhenTheRequesterIsGone) {
    MainBundle bundle(true);
    // With no scripted answer the prompt stays pending, so both requests wait until
    // answerPermissionPrompt is called.
    ScriptedSession::setPermissionPromptAnswer(std::nullopt);
    std::vector<foundation::Value> answers;
    std::mutex mutex;
    // Both callbacks take the mutex because the answers arrive from a concurrent queue.
    auto resolve = [&](const foundation::Value& v) {
        std::lock_guard lock(mutex);
        answers.push_back(v);
    };
    // Code and message are joined into one string so a rejection can be compared as a single
    // value, as in rejected below.
    auto reject = [&](const std::string& code, const std::string& message, const foundation::Value&) {
        std::lock_guard lock(mutex);
        answers.push_back(foundation::Value(code + ": " + message));
    };
    auto requester = std::make_shared<AudioRecordingRequester>();
    requester->requestPermissions(resolve, reject);
    // The second requester is released while its request is still pending; its answer is expected
    // to be the rejection.
    auto gone = std::make_shared<AudioRecordingRequester>();
    gone->requestPermissions(resolve, reject);
    gone.reset();
    platform.drain();
    // Draining before the user answers yields nothing, not even the released requester's
    // rejection.
    EXPECT_TRUE(answers.empty());

    ScriptedSession::answerPermissionPrompt(true);
    platform.drain();
    // The two answers come from a concurrent queue, in either order.
    ASSERT_EQ(answers.size(), 2u);
    // Status 1 is the same value the Granted case gives in the status test.
    const foundation::Value granted(foundation::Dictionary{{"status", 1}});
    const foundation::Value rejected("AudioRecordingRequester: Failed to request audio recording permission");
    EXPECT_TRUE((answers[0] == granted && answers[1] == rejected) || (answers[0] == rejected && answers[1] == granted))
        << answers[0].debugDescription() << " " << answers[1].debugDescription();
}

TEST_F(AudioPermissionTest, PermissionCheckAndRecordingDirectory) {
    // Denied and Undetermined are both refused, with the same reason.
    for (auto permission : {AVAudioSessionRecordPermission::Denied, AVAudioSessionRecordPermission::Undetermined}) {
        ScriptedSession::setRecordPermission(permission);
        try {
            module->checkPermissions();
            ADD_FAILURE() << "passed";
        } catch (const audio::AudioPermissionsException& e) {
            EXPECT_EQ(e.reason(), "Recording permission has not been granted");
        }
    }
    ScriptedSession::setRecordPermission(AVAudioSessionRecordPermission::Granted);
    EXPECT_NO_THROW(module->checkPermissions());
    // Even with permission granted, the cache directory throws AppContextLostException in this
    // fixture.
    EXPECT_THROW(module->recordingDirectory(audio::RecordingDirectory::cache), sdk::AppContextLostException);
}

TEST_F(AudioPermissionTest, InputPortsListChooseAndReportTheActiveOne) {
    // Makes USB ports that differ only by name and uid.
    auto port = [](const char* name, const char* uid) {
        return std::make_shared<platform::AVAudioSessionPortDescription>(name, platform::AVAudioSessionPortUSBAudio,
                                                                         uid);
    };
    ScriptedSession::setAvailableInputs({port("Desk", "usb-1"), port("Headset", "usb-2")});
    const foundation::Array listed = RecordingUtils::getAvailableInputs();
    ASSERT_EQ(listed.size(), 2u);
    // Each listed input is a dictionary of name, type and uid, in the session's order.
    EXPECT_EQ(listed[1], foundation::Value(foundation::Dictionary{
                             {"name", "Headset"}, {"type", platform::AVAudioSessionPortUSBAudio}, {"uid", "usb-2"}}));

    // Not recording, nothing preferred: the first input becomes the preferred one.
    auto session = platform::AVAudioSession::sharedInstance();
    // The check below shows that choosing the first input also changes the session's preferred
    // input, not just the reported value.
    EXPECT_EQ(*RecordingUtils::getCurrentInput().at("uid").asString(), "usb-1");
    ASSERT_TRUE(session->preferredInput());
    EXPECT_EQ(session->preferredInput()->UID(), "usb-1");

    // setInput looks the port up by uid; the session then holds the matching port, Headset.
    RecordingUtils::setInput("usb-2");
    EXPECT_EQ(session->preferredInput()->portName(), "Headset");
    try {
        // An unknown uid throws, and the reason quotes it.
        RecordingUtils::setInput("nowhere");
        ADD_FAILURE() << "accepted";
    } catch (const audio::PreferredInputFoundException& e) {
        EXPECT_EQ(e.reason(), "Preferred input 'nowhere' not found!");
    }

    // With no inputs, listing is empty and getting the current input throws. setInput also throws
    // for usb-1, which was valid before, because the lookup uses the current list.
    ScriptedSession::setAvailableInputs({});
    EXPECT_TRUE(RecordingUtils::getAvailableInputs().empty());
    EXPECT_THROW(RecordingUtils::getCurrentInput(), audio::NoInputFoundException);
    EXPECT_THROW(RecordingUtils::setInput("usb-1"), audio::PreferredInputFoundException);
}

}  // namespace
