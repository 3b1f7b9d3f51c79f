// The application-object stand-ins: bundles, runtime classes, the
// application's state transitions and main loop.
#include <gtest/gtest.h>

#include <csignal>

#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Directories.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "platform/app/NSBundle.h"
#include "platform/app/PropertyList.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIScreen.h"

namespace {

using foundation::Value;

// Builds a bundle folder under the temporary directory, named with the process id so that test
// programs running side by side do not share it. Each call writes the same three files again, so a
// test that changed Info.plist in an earlier run starts from the full list.
std::filesystem::path makeBundleFolder() {
    auto dir = foundation::temporaryDirectory() / ("corvessa-app-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "main.jsbundle") << "//";
    std::ofstream(dir / "sub" / "x.txt") << "x";
    // The list holds an escaped ampersand, an XML comment between two entries and an integer, so
    // reading it checks entity decoding, skipped comments and integer values together.
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.corvessa.app</string>
  <!-- a comment -->
  <key>NSMicrophoneUsageDescription</key>
  <string>Record &amp; play</string>
  <key>n</key>
  <integer>2</integer>
</dict>
</plist>)";
    return dir;
}

TEST(NSBundleTest, FindsResourcesInsideTheBundleOnly) {
    auto dir = makeBundleFolder();
    // bundleWithPath gives a bundle for a folder; for a path to a plain file it gives none, as the
    // last check of this test shows.
    auto bundle = platform::NSBundle::bundleWithPath(dir);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->pathForResource("main", "jsbundle"), dir / "main.jsbundle");
    // The type is accepted with or without its leading dot: ".jsbundle" here and "jsbundle" above
    // find the same file.
    EXPECT_EQ(bundle->URLForResource("main", ".jsbundle")->absoluteString(),
              foundation::URL::fileURL(dir / "main.jsbundle").absoluteString());
    // Each pair names something the lookup must refuse: a wrong type, a missing name, a name that
    // leads out of the folder, a subfolder, a name with a separator reaching into a subfolder, and
    // an empty name.
    for (auto [name, type] : {std::pair{"main", "js"},
                              {"missing", "jsbundle"},
                              {"..", ""},
                              {"sub", ""},
                              {"sub/x", "txt"},
                              {"", "jsbundle"}})
        EXPECT_FALSE(bundle->pathForResource(name, type)) << name << "." << type;
    EXPECT_FALSE(platform::NSBundle::bundleWithPath(dir / "main.jsbundle"));
}

TEST(NSBundleTest, ReadsTheInformationDictionary) {
    auto dir = makeBundleFolder();
    // setMainBundlePathForTesting points the main bundle at the test folder; passing an empty path
    // afterwards goes back to the default, which the check below confirms by finding a different
    // path.
    platform::NSBundle::setMainBundlePathForTesting(dir);
    auto main = platform::NSBundle::mainBundle();
    // The ampersand entity comes back decoded, and the integer element comes back as a 64-bit
    // integer Value rather than a double.
    EXPECT_EQ(main->objectForInfoDictionaryKey("NSMicrophoneUsageDescription"), Value("Record & play"));
    EXPECT_EQ(main->objectForInfoDictionaryKey("n"), Value(int64_t(2)));
    // A key that the dictionary lacks gives an empty result, not an error.
    EXPECT_FALSE(main->objectForInfoDictionaryKey("Missing"));
    platform::NSBundle::setMainBundlePathForTesting({});
    EXPECT_NE(platform::NSBundle::mainBundle()->bundlePath(), dir);

    // Text that is no property list leaves the information dictionary empty instead of failing; a
    // fresh NSBundle is built so that the file is read again.
    std::ofstream(dir / "Info.plist") << "not a property list";
    EXPECT_TRUE(platform::NSBundle(dir).infoDictionary().empty());
}

// Only a regular file is read as the information property list: a pipe in
// its place blocked start-up until a writer came, and a device was read
// without end.
TEST(NSBundleTest, AnInformationListThatIsNoRegularFileIsNotRead) {
    auto dir = makeBundleFolder();
    const auto info = dir / "Info.plist";
    const std::string list = R"(<plist version="1.0"><dict><key>n</key><integer>1</integer></dict></plist>)";

    std::filesystem::remove(info);
    // A named pipe takes the list's place; a bundle that opened it for reading without a writer
    // would wait.
    ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
    // A writer that waits for a reader: a bundle that opens the pipe reads
    // the list from it. A bundle that only opens and closes it may leave the
    // writer with nobody to read: its write then fails, which is no failure
    // of the bundle.
    std::thread writer([&] {
        // SIGPIPE is blocked in this thread only, so a write after the other end closed fails with
        // an error instead of ending the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Opening a pipe for writing waits until some reader opens it, which is why the writer
        // runs on a thread of its own.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, list.data(), list.size());
            ::close(fd);
        }
    });
    // The bundle must give an empty dictionary even though a writer stands ready with a valid
    // list.
    EXPECT_TRUE(platform::NSBundle(dir).infoDictionary().empty());
    // A reader of the test's own lets a writer still waiting to open go on.
    const int drain = ::open(info.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    // The drain is closed only after the join, so the writer has a reader for as long as it opens
    // and writes.
    if (drain >= 0) ::close(drain);

    std::filesystem::remove(info);
    // A link to a device that can be read without end must be refused as well.
    std::filesystem::create_symlink("/dev/zero", info);
    EXPECT_TRUE(platform::NSBundle(dir).infoDictionary().empty());
    std::filesystem::remove(info);
    // A folder in the list's place is refused too.
    std::filesystem::create_directory(info);
    EXPECT_TRUE(platform::NSBundle(dir).infoDictionary().empty());
    std::filesystem::remove(info);
    // The same list in a regular file is read, which shows that the refusals above came from the
    // kind of file and not from its content.
    std::ofstream(info) << list;
    EXPECT_EQ(platform::NSBundle(dir).objectForInfoDictionaryKey("n"), Value(int64_t(1)));
}

TEST(PropertyListTest, ReadsEveryValueKindAndRefusesMalformedLists) {
    using foundation::Array;
    using foundation::Dictionary;
    // Wraps a body in the root element, so each case below states only the value inside it.
    auto plist = [](const std::string& body) { return "<plist version=\"1.0\">" + body + "</plist>"; };
    // Each value kind maps to its Value counterpart: booleans, a negative integer, a real, a date,
    // data, an empty dictionary and an empty string element that gives an empty string.
    EXPECT_EQ(platform::parsePropertyList(
                  plist("<dict><key>a</key><array><true/><false/><integer>-3</integer><real>2.5</real></array>"
                        "<key>d</key><date>1970-01-02T00:00:00Z</date><key>b</key><data>AQI=</data>"
                        "<key>e</key><dict/><key>s</key><string></string></dict>")),
              Value(Dictionary{{"a", Array{true, false, int64_t(-3), 2.5}},
                               {"d", foundation::Date{86400}},
                               {"b", foundation::Data{1, 2}},
                               {"e", Dictionary{}},
                               {"s", ""}}));
    // Each body is malformed: a value without a key, a key without a value, an integer that is no
    // number, an unclosed dictionary, an unknown element and two root values; each gives no
    // result.
    for (const char* broken :
         {"<dict><string>no key</string></dict>", "<dict><key>a</key></dict>", "<integer>x</integer>",
          "<dict><key>a</key><string>x</string>", "<unknown/>", "<string>a</string><string>b</string>"})
        EXPECT_FALSE(platform::parsePropertyList(plist(broken))) << broken;
    // A closing tag that does not match the open one also gives no result.
    EXPECT_FALSE(platform::parsePropertyList("<plist><string>unclosed</plist>"));
}

struct Greeter : foundation::Object {};
// The registrar runs during static initialisation, so the class can be found by name before any
// test starts.
platform::ClassRegistrar<Greeter> greeterRegistrar("Greeter");

TEST(RuntimeClassTest, ClassesAreFoundByNameAndType) {
    auto cls = platform::NSClassFromString("Greeter");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls, platform::classOf<Greeter>());
    EXPECT_EQ(platform::NSStringFromClass(cls), "Greeter");
    EXPECT_TRUE(std::dynamic_pointer_cast<Greeter>(cls->createInstance()));
    // createInstance makes a new object on each call rather than handing out one shared instance.
    EXPECT_NE(cls->createInstance(), cls->createInstance());
    EXPECT_FALSE(platform::NSClassFromString("Nobody"));
    EXPECT_EQ(platform::registerClass<foundation::Object>("Greeter"), cls);  // the first registration stays
}

// Records the callbacks it hears; quits the main loop once launched.
struct RecordingDelegate : platform::UIApplicationDelegate {
    // Static, so that the delegate which UIApplicationMain creates from its class name and the
    // test see one record; each test clears it before use.
    static inline std::vector<std::string> calls;
    bool didFinishLaunchingWithOptions(platform::UIApplication&, const platform::LaunchOptions& options) override {
        calls.push_back(options ? "launch with options" : "launch");
        // Quitting inside the launch callback ends the main loop right after launch, and 7 becomes
        // the value UIApplicationMain returns.
        foundation::MainLoop::quit(7);
        return true;
    }
    void applicationDidBecomeActive(platform::UIApplication&) override { calls.push_back("active"); }
    void applicationWillResignActive(platform::UIApplication&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(platform::UIApplication&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(platform::UIApplication&) override { calls.push_back("foreground"); }
    void applicationWillTerminate(platform::UIApplication&) override { calls.push_back("terminate"); }
};
// Registering under this name lets UIApplicationMain create the delegate from a string.
platform::ClassRegistrar<RecordingDelegate> delegateRegistrar("RecordingDelegate");

TEST(UIApplicationTest, MainRunsLaunchLoopAndTermination) {
    RecordingDelegate::calls.clear();
    int code = platform::UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate");
    EXPECT_EQ(code, 7);
    // Launch is followed by becoming active, and termination comes after the loop has quit; no
    // options were passed, so the plain launch is recorded.
    EXPECT_EQ(RecordingDelegate::calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    // Once UIApplicationMain returns, the shared application no longer holds a delegate.
    EXPECT_FALSE(platform::UIApplication::sharedApplication()->delegate());
    // A delegate class name that is not registered makes UIApplicationMain return 1.
    EXPECT_EQ(platform::UIApplicationMain(0, nullptr, nullptr, "NoSuchDelegate"), 1);
}

TEST(UIApplicationTest, TransitionsCallTheDelegateAndPostNotifications) {
    auto app = platform::UIApplication::sharedApplication();
    auto delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
    // Moving to the foreground first gives the transitions below a known starting state; the calls
    // it makes are cleared right after.
    app->transitionToForeground();
    RecordingDelegate::calls.clear();
    std::vector<std::string> posted;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // With an empty name the observer hears each notification posted with the application as
    // object.
    auto token =
        center.addObserverForName("", app.get(), [&](const foundation::Notification& n) { posted.push_back(n.name); });

    app->transitionToBackground();
    app->transitionToBackground();  // already there: nothing
    EXPECT_EQ(app->applicationState(), platform::UIApplicationState::Background);
    app->transitionToForeground();
    // The observer and delegate are removed before the checks, because the shared application
    // outlives this test.
    center.removeObserver(token);
    app->setDelegate(nullptr);

    EXPECT_EQ(RecordingDelegate::calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}));
    EXPECT_EQ(posted, (std::vector<std::string>{platform::UIApplicationWillResignActiveNotification,
                                                platform::UIApplicationDidEnterBackgroundNotification,
                                                platform::UIApplicationWillEnterForegroundNotification,
                                                platform::UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(platform::UIScreen::mainScreen()->bounds().size, (platform::CGSize{390, 844}));
}

}  // namespace
