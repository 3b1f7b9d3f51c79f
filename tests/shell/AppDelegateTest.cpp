// The application delegate: launch, URLs and user activities.
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "host/HostFactory.h"
#include "host/LinkingManager.h"
#include "platform/app/UIScreen.h"
#include "shell/AppDependencyProvider.h"

namespace shell {
namespace {

using testing::RecordingSubscriber;
using testing::TemporaryMainBundle;

// Gives the delegate a manager of its own holding one RecordingSubscriber, so only that
// subscriber's answer and notes take part; with an empty record the subscriber notes nothing.
std::shared_ptr<AppDelegate> delegateWithSubscriber(bool answer, std::function<void(const std::string&)> record = {}) {
    auto manager = std::make_shared<sdk::SubscriberManager>();
    manager->registerSubscriber(std::make_shared<RecordingSubscriber>(answer, std::move(record)));
    return std::make_shared<AppDelegate>(manager);
}

// Records what reaches the host's linking manager.
class LinkingRecorder {
public:
    // Observes every open-URL notification posted on the default center and records it as "linking
    // <url>", taking the URL from the notification's "url" entry.
    explicit LinkingRecorder(std::function<void(const std::string&)> record) {
        token_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
            host::kOpenURLNotification, nullptr, [record = std::move(record)](const foundation::Notification& n) {
                record("linking " + *n.userInfo.at("url").asString());
            });
    }
    // Removing the observer keeps later postings from calling record after its owner, and what
    // record captured, are gone.
    ~LinkingRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token_); }

private:
    foundation::NotificationToken token_;
};

// A delegate whose one subscriber answers as told, with what reaches the
// subscriber or the linking manager recorded in order.
struct RecordedRouting {
    // Both callbacks capture this and push into reached, so the subscriber's and the linking
    // manager's calls land in one list in the order they happened.
    explicit RecordedRouting(bool subscriberAnswer)
        : linking([this](const std::string& what) { reached.push_back(what); }),
          delegate(
              delegateWithSubscriber(subscriberAnswer, [this](const std::string& what) { reached.push_back(what); })) {}

    // Declared first, so it is built before linking and delegate, whose callbacks write to it, and
    // destroyed after them.
    std::vector<std::string> reached;
    LinkingRecorder linking;
    std::shared_ptr<AppDelegate> delegate;
};

// One launch: options go to didFinishLaunchingWithOptions and must come back unchanged from the
// host; subscriberAnswer is what the subscriber returns, and the delegate must return the same.
struct LaunchCase {
    const char* name;
    platform::LaunchOptions options;
    bool subscriberAnswer;
};
// Lets GoogleTest print a failing case by its name.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class ShellLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ShellLaunch, StartsMainFromTheBundleInAScreenSizedWindow) {
    const auto& param = GetParam();
    TemporaryMainBundle bundle(R"JS(
        AppRegistry.registerRunnable('main', ({ rootTag }) => console.log('main started in ' + rootTag));
    )JS");
    foundation::LogCapture log;
    auto app = platform::UIApplication::sharedApplication();
    auto delegate = delegateWithSubscriber(param.subscriberAnswer);

    const bool answer = delegate->didFinishLaunchingWithOptions(*app, param.options);
    // Runs the queued work, bundle loading and the runnable's start among it, before anything is
    // checked.
    foundation::drainAllQueues();

    EXPECT_EQ(answer, param.subscriberAnswer);
    ASSERT_NE(delegate->hostFactory(), nullptr);
    ASSERT_NE(delegate->hostDelegate(), nullptr);
    EXPECT_EQ(delegate->hostFactory()->delegate(), delegate->hostDelegate());
    EXPECT_NE(std::dynamic_pointer_cast<AppDependencyProvider>(delegate->hostDelegate()->dependencyProvider()),
              nullptr);

    auto host = delegate->hostFactory()->hostInstance();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->launchOptions(), param.options);
    EXPECT_EQ(host->bundleURL(), foundation::URL::fileURL(bundle.bundleFile()));
    EXPECT_TRUE(host->isBundleLoaded());
    // The runnable logs its rootTag, which is 1 here.
    EXPECT_TRUE(log.contains(foundation::LogChannel::System, "main started in 1"));

    auto window = delegate->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame(), platform::UIScreen::mainScreen()->bounds());
    ASSERT_NE(window->rootViewController(), nullptr);
    auto rootView = std::dynamic_pointer_cast<host::RootView>(window->rootViewController()->view());
    ASSERT_NE(rootView, nullptr);
    EXPECT_EQ(rootView->moduleName(), "main");

    // The SDK found the module registry and loaded its modules in order.
    auto context = delegate->hostFactory()->appContext();
    ASSERT_NE(context, nullptr);
    auto names = context->moduleNames();
    // 26 modules, with the one at index 4 going by the definition name Ambrelo.
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[4], "Ambrelo");
}

// Two cases: no options with a refusing subscriber, and a launch URL under the URL key with an
// accepting one; the name generator turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Options, ShellLaunch,
                         ::testing::Values(LaunchCase{"None", std::nullopt, false},
                                           LaunchCase{
                                               "WithURL",
                                               foundation::Dictionary{
                                                   {platform::UIApplicationLaunchOptionsURLKey, "corvessa://launch"}},
                                               true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ShellLaunchFailure, MissingBundleIsLeftToTheHostToReport) {
    // Makes the bundle folder but writes no main.jsbundle.
    TemporaryMainBundle bundle(std::nullopt);
    foundation::LogCapture log;
    auto delegate = delegateWithSubscriber(true);
    // Before launch there is no host delegate yet.
    EXPECT_EQ(delegate->hostDelegate(), nullptr);

    // Launch still returns the subscriber's true; the failure shows on the host instead: no bundle
    // URL, nothing loaded, exit code 1 and a system log line.
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(*platform::UIApplication::sharedApplication(), std::nullopt));
    foundation::drainAllQueues();

    EXPECT_EQ(delegate->hostDelegate()->bundleURL(), std::nullopt);
    auto host = delegate->hostFactory()->hostInstance();
    EXPECT_FALSE(host->isBundleLoaded());
    EXPECT_EQ(host->exitCode(), 1);
    EXPECT_TRUE(log.contains(foundation::LogChannel::System, "No bundle URL"));
}

TEST(ShellBundleLocator, SourceURLIsTheBridgesOwnElseTheBundleResource) {
    // An empty source still writes main.jsbundle, so the bundle resource exists for the fallback.
    TemporaryMainBundle bundle("");
    BundleLocatorDelegate delegate;
    const auto own = foundation::URL::parse("file:///elsewhere/other.jsbundle");

    // A bridge carrying its own URL gets that URL back; one without falls back to the main
    // bundle's main.jsbundle.
    EXPECT_EQ(delegate.sourceURLForBridge(host::HostBridge{own}), own);
    EXPECT_EQ(delegate.sourceURLForBridge(host::HostBridge{}), foundation::URL::fileURL(bundle.bundleFile()));
}

TEST(ShellOpenURL, SubscribersFirstAndTheLinkingManagerOnlyWhenTheyRefuse) {
    const struct {
        bool subscriberAnswer;
        std::vector<std::string> reached;
    } cases[] = {
        {true, {"subscriber openURL corvessa://a"}},
        {false, {"subscriber openURL corvessa://a", "linking corvessa://a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subscriberAnswer);
        // A fresh routing per case, so one case's recorded calls never show in the next.
        RecordedRouting routing(c.subscriberAnswer);

        // The linking manager takes every URL, so the answer is true either way.
        EXPECT_TRUE(routing.delegate->openURL(*platform::UIApplication::sharedApplication(),
                                              *foundation::URL::parse("corvessa://a"), {}));
        EXPECT_EQ(routing.reached, c.reached);
    }
}

TEST(ShellUserActivity, ReachesTheLinkingManagerThenTheSubscribersAlways) {
    // The browsing-web activity carries a URL and reaches the linking manager; the handoff
    // activity has a custom type and no URL, and reaches only the subscriber.
    platform::NSUserActivity webPage{
        platform::NSUserActivityTypeBrowsingWeb, foundation::URL::parse("https://t.example/x"), {}};
    platform::NSUserActivity handoff{"com.tonvara.handoff", std::nullopt, {}};
    // The answer is true when the linking manager or the subscriber accepts: the web page is
    // accepted by linking alone, the handoff only by the subscriber.
    const struct {
        const char* name;
        // A reference is enough, as webPage and handoff outlive the loop.
        const platform::NSUserActivity& activity;
        bool subscriberAnswer;
        bool answer;
        std::vector<std::string> reached;
    } cases[] = {
        {"both accept", webPage, true, true, {"linking https://t.example/x", "subscriber activity"}},
        {"linking accepts", webPage, false, true, {"linking https://t.example/x", "subscriber activity"}},
        {"subscriber accepts", handoff, true, true, {"subscriber activity"}},
        {"neither accepts", handoff, false, false, {"subscriber activity"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedRouting routing(c.subscriberAnswer);
        int restorations = 0;

        // RecordingSubscriber calls the handler once with nullopt; a count of exactly 1 also shows
        // no other party calls it.
        auto handler = [&](const platform::RestorableObjects& objects) {
            EXPECT_FALSE(objects.has_value());
            ++restorations;
        };
        EXPECT_EQ(
            routing.delegate->continueUserActivity(*platform::UIApplication::sharedApplication(), c.activity, handler),
            c.answer);
        EXPECT_EQ(routing.reached, c.reached);
        // The subscriber's call of the given handler gets through.
        EXPECT_EQ(restorations, 1);
    }
}

}  // namespace
}  // namespace shell
