// URLs and user activities handed to JavaScript, and the string-to-URL
// conversion.
#include <gtest/gtest.h>

#include "host/LinkingManager.h"
#include "host/UrlConversion.h"
#include "platform/app/NSBundle.h"
#include "tests/host/HostTestSupport.h"

namespace {

using foundation::Dictionary;
using foundation::Value;
using hosttest::HostHarness;
using hosttest::TestModule;

// The bundle reports each 'url' event body as it arrives, and reports the initial URL once,
// wrapped as { initial: url }, so the reports tell the launch URL apart from later ones by their
// key.
constexpr const char* kListeningApp = R"JS(
    const report = (v) => NativeModules.Test.report(v);
    new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', (event) => report(event));
    NativeModules.LinkingManager.getInitialURL().then((url) => report({ initial: url }));
)JS";

class HostLinkingTest : public ::testing::Test {
protected:
    // Registers the Test module before starting, because the bundle reads NativeModules.Test when
    // it loads. The options default to none, which the second test uses to see a null initial URL.
    // A non-zero exit code fails the test and prints the log.
    void start(platform::LaunchOptions options = std::nullopt) {
        h.dependencies->providers["Test"] = module;
        h.start(hosttest::mainApp(kListeningApp).c_str(), std::move(options));
        ASSERT_FALSE(h.exitCode()) << h.logText();
    }

    HostHarness h;
    std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
    // The application object handed to the LinkingManager calls, in the same way the platform
    // would pass it.
    platform::UIApplication& app = *platform::UIApplication::sharedApplication();
};

TEST_F(HostLinkingTest, KeepsTheInitialURLOfTheLaunchOptions) {
    // The launch options carry the URL under the URL key, and getInitialURL reports that same
    // string back.
    start(Dictionary{{platform::UIApplicationLaunchOptionsURLKey, "corvessa://open/track?id=7"}});
    EXPECT_EQ(module->reports.values(),
              std::vector<Value>{Value(Dictionary{{"initial", "corvessa://open/track?id=7"}})});
}

TEST_F(HostLinkingTest, OpenedURLsAndBrowsingActivitiesReachListeners) {
    start();
    // With no launch options, the initial URL arrives as null, which shows up as an empty Value.
    EXPECT_EQ(module->reports.values(), std::vector<Value>{Value(Dictionary{{"initial", Value()}})});
    module->reports.clear();

    EXPECT_TRUE(host::LinkingManager::openURL(app, *foundation::URL::parse("corvessa://a"), {}));
    platform::NSUserActivity web{
        platform::NSUserActivityTypeBrowsingWeb, foundation::URL::parse("https://corvessa.example/b"), {}};
    // A browsing-web activity with a URL is accepted and reaches listeners like an opened URL. An
    // activity of another type, or a browsing activity with no URL, returns false and sends
    // nothing, so only two events are expected after the drain.
    EXPECT_TRUE(host::LinkingManager::continueUserActivity(app, web, {}));
    platform::NSUserActivity handoff{"com.corvessa.handoff", foundation::URL::parse("https://corvessa.example/c"), {}};
    EXPECT_FALSE(host::LinkingManager::continueUserActivity(app, handoff, {}));
    platform::NSUserActivity noURL{platform::NSUserActivityTypeBrowsingWeb, std::nullopt, {}};
    EXPECT_FALSE(host::LinkingManager::continueUserActivity(app, noURL, {}));
    // Events are delivered through the harness's time, so they appear in the reports only after it
    // is drained.
    h.time.drain();
    EXPECT_EQ(module->reports.values(), (std::vector<Value>{Value(Dictionary{{"url", "corvessa://a"}}),
                                                            Value(Dictionary{{"url", "https://corvessa.example/b"}})}));
}

TEST(UrlConversionTest, ConvertsStringsLikeTheHost) {
    using namespace std::string_literals;
    // Relative paths name resources of the main bundle.
    platform::NSBundle::setMainBundlePathForTesting("/opt/Corvessa.app");
    struct Case {
        Value input;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {Value("https://corvessa.example/a.mp3?x=1"), "https://corvessa.example/a.mp3?x=1"},
        {Value("data:audio/mp3;base64,AAAA"), "data:audio/mp3;base64,AAAA"},
        {Value("file:///tmp/a.mp3"), "file:///tmp/a.mp3"},
        {Value("/music/My Song.mp3"), "file:///music/My%20Song.mp3"},
        {Value("Sounds.bundle/a.wav"), "file:///opt/Corvessa.app/Sounds.bundle/a.wav"},
        {Value("My Song.mp3"), "file:///opt/Corvessa.app/My%20Song.mp3"},
        {Value("/music/a.mp3\0.txt"s), std::nullopt},
        {Value("a.mp3\0"s), std::nullopt},
        {Value(""), std::nullopt},
        {Value("https://bad host/"), std::nullopt},
        {Value(3), std::nullopt},
        {Value(), std::nullopt},
        {Value::boxed(*foundation::URL::parse("https://boxed.example/")), "https://boxed.example/"},
    };
    for (const auto& c : cases) {
        auto url = host::convertToURL(c.input);
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.url)
            << c.input.debugDescription();
        // isConvertibleToURL takes only strings, and for them it must agree with whether
        // convertToURL produced a URL.
        if (const auto* text = c.input.asString()) {
            EXPECT_EQ(host::isConvertibleToURL(*text), c.url.has_value()) << c.input.debugDescription();
        }
    }
    // Clears the bundle path override so that later tests use the default path.
    platform::NSBundle::setMainBundlePathForTesting({});
}

}  // namespace
