// The application-delegate base and subscriber manager, the module
// registry lookups and the SDK's host factory registration.
#include <gtest/gtest.h>

#include "sdk/AppDelegateBase.h"
#include "sdk/ModuleRegistryBase.h"
#include "tests/sdk/SdkTestSupport.h"

namespace {

using foundation::Value;
using platform::UIBackgroundFetchResult;

// Answers what it is told and records what it heard, under its name.
struct Subscriber : sdk::AppDelegateSubscriber {
    // journal is a reference, so it must outlive the subscriber; in the fixture both live as long
    // as the test.
    Subscriber(std::string n, bool a, std::vector<std::string>& j) : name(std::move(n)), answer(a), journal(j) {}
    std::string name;
    bool answer;
    std::vector<std::string>& journal;
    UIBackgroundFetchResult fetchResult = UIBackgroundFetchResult::NoData;

    void appDelegateWillBeginInitialization() override { journal.push_back(name + ":init"); }
    bool didFinishLaunchingWithOptions(platform::UIApplication&, const platform::LaunchOptions&) override {
        journal.push_back(name + ":launch");
        return answer;
    }
    bool openURL(platform::UIApplication&, const foundation::URL&, const foundation::Dictionary&) override {
        journal.push_back(name + ":url");
        return answer;
    }
    bool continueUserActivity(platform::UIApplication&, const platform::NSUserActivity&,
                              const platform::RestorationHandler&) override {
        journal.push_back(name + ":activity");
        return answer;
    }
    void applicationDidEnterBackground(platform::UIApplication&) override { journal.push_back(name + ":background"); }
    void didReceiveRemoteNotification(platform::UIApplication&, const foundation::Dictionary&,
                                      std::function<void(UIBackgroundFetchResult)> completion) override {
        // Answers twice; the manager must pass on only one combined result.
        completion(fetchResult);
        completion(UIBackgroundFetchResult::NewData);  // a second answer counts once
    }
};

class SubscriberManagerTest : public ::testing::Test {
protected:
    // Subscribers are asked in the order they were registered here.
    std::shared_ptr<Subscriber> add(const std::string& name, bool answer) {
        auto s = std::make_shared<Subscriber>(name, answer, journal);
        manager->registerSubscriber(s);
        return s;
    }
    std::vector<std::string> journal;
    std::shared_ptr<sdk::SubscriberManager> manager = std::make_shared<sdk::SubscriberManager>();
    platform::UIApplication& app = *platform::UIApplication::sharedApplication();
};

TEST_F(SubscriberManagerTest, AsksEverySubscriberInOrderAndAnswersTrueWhenAnyDoes) {
    add("a", false);
    auto b = add("b", true);
    add("c", false);
    // Constructing the base sends the initialisation call to each subscriber, which is why the
    // journal starts with the three init entries.
    sdk::AppDelegateBase base(manager);
    // Only b answers true, yet the journal shows a and c were asked as well.
    EXPECT_TRUE(base.didFinishLaunchingWithOptions(app, std::nullopt));
    EXPECT_TRUE(base.openURL(app, *foundation::URL::parse("corvessa://x"), {}));
    base.applicationDidEnterBackground(app);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a:init", "b:init", "c:init", "a:launch", "b:launch", "c:launch", "a:url",
                                        "b:url", "c:url", "a:background", "b:background", "c:background"}));
    // With every subscriber answering false, the combined answer is false.
    b->answer = false;
    EXPECT_FALSE(base.continueUserActivity(app, platform::NSUserActivity{}, {}));
    // A manager with no subscribers answers false.
    EXPECT_FALSE(sdk::SubscriberManager().openURL(app, *foundation::URL::parse("corvessa://x"), {}));
}

TEST_F(SubscriberManagerTest, CombinesFetchResultsAndCompletesOnce) {
    struct Case {
        std::vector<UIBackgroundFetchResult> results;
        UIBackgroundFetchResult combined;
    };
    // With no subscribers the result is NoData. Failed beats NoData, and NewData beats Failed.
    const Case cases[] = {
        {{}, UIBackgroundFetchResult::NoData},
        {{UIBackgroundFetchResult::NoData, UIBackgroundFetchResult::Failed}, UIBackgroundFetchResult::Failed},
        {{UIBackgroundFetchResult::Failed, UIBackgroundFetchResult::NewData}, UIBackgroundFetchResult::NewData},
    };
    for (const auto& c : cases) {
        // A fresh manager for each case keeps earlier subscribers out.
        manager = std::make_shared<sdk::SubscriberManager>();
        for (auto r : c.results) add("s", false)->fetchResult = r;
        std::vector<UIBackgroundFetchResult> completions;
        manager->didReceiveRemoteNotification(app, {}, [&](UIBackgroundFetchResult r) { completions.push_back(r); });
        // Exactly one completion, even though each subscriber answers twice.
        EXPECT_EQ(completions, std::vector<UIBackgroundFetchResult>{c.combined});
    }
    int urlSessionCompletions = 0;
    add("s", false);
    manager->handleEventsForBackgroundURLSession(app, "session", [&] { ++urlSessionCompletions; });
    EXPECT_EQ(urlSessionCompletions, 1);
}

// Subscribers and handlers listed by the test executable's module registry.
struct ListedSubscriber : sdk::AppDelegateSubscriber {
    // A static counter, since the registry creates the instance itself.
    static inline int initialised = 0;
    void appDelegateWillBeginInitialization() override { ++initialised; }
};
struct ListedHandler : sdk::HostDelegateHandler {
    // One fixed controller, so the test can compare pointers.
    static inline std::shared_ptr<platform::UIViewController> controller =
        std::make_shared<platform::UIViewController>();
    std::shared_ptr<platform::UIViewController> createRootViewController() override { return controller; }
};
struct LegacyDelegate : platform::UIApplicationDelegate {
    bool openURL(platform::UIApplication&, const foundation::URL&, const foundation::Dictionary&) override {
        return true;
    }
};

TEST(SharedSubscriberManagerTest, StartsWithTheLegacyWrapperThenTheRegistrysSubscribers) {
    // Set before shared() is called, which the test then expects to list this class after the
    // legacy wrapper.
    sdktest::TestModulesProvider::subscribers = {
        sdk::classRef<ListedSubscriber, sdk::AppDelegateSubscriber>("ListedSubscriber")};
    auto shared = sdk::SubscriberManager::shared();
    auto subscribers = shared->subscribers();
    ASSERT_EQ(subscribers.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ListedSubscriber>(subscribers[1]));
    // A default-constructed base uses the shared manager.
    sdk::AppDelegateBase base;  // tells every subscriber that initialisation begins
    EXPECT_EQ(ListedSubscriber::initialised, 1);

    auto& app = *platform::UIApplication::sharedApplication();
    // Before a legacy delegate is registered the wrapper answers false; afterwards it returns the
    // delegate's true.
    EXPECT_FALSE(shared->openURL(app, *foundation::URL::parse("corvessa://legacy"), {}));
    sdk::SubscriberManager::registerLegacyDelegate(std::make_shared<LegacyDelegate>());
    EXPECT_TRUE(shared->openURL(app, *foundation::URL::parse("corvessa://legacy"), {}));
}

TEST(ModuleRegistryBaseTest, FindsTheApplicationsRegistryAndReadsEntitlements) {
    auto registry = sdk::ModuleRegistryBase::applicationRegistry();
    ASSERT_TRUE(std::dynamic_pointer_cast<sdktest::TestModulesProvider>(registry));
    // Each call returns a new instance, so the two pointers differ.
    EXPECT_NE(registry, sdk::ModuleRegistryBase::applicationRegistry());  // a new instance each time
    EXPECT_EQ(registry->getAppCodeSignEntitlements(), sdk::AppCodeSignEntitlements{});
    auto groups =
        sdk::AppCodeSignEntitlements::fromJSON(R"({"com.apple.security.application-groups": ["group.a", 3]})");
    EXPECT_EQ(groups.appGroups, std::vector<std::string>{"group.a"});
    // JSON that is not an object gives empty entitlements.
    EXPECT_EQ(sdk::AppCodeSignEntitlements::fromJSON("[1]"), sdk::AppCodeSignEntitlements{});
}

TEST(SdkHostFactoryTest, RegistersTheRegistrysModulesInOrderBeforeTheBundleRuns) {
    struct Second : sdktest::ProbeModule {
        using ProbeModule::ProbeModule;
    };
    // std::nullopt keeps the module's own name, which the assertion below expects to be "Probe",
    // while Second is registered as "Renamed".
    sdktest::TestModulesProvider::modules = {{sdk::moduleClass<sdktest::ProbeModule>("ProbeModule"), std::nullopt},
                                             {sdk::moduleClass<Second>("Second"), std::string("Renamed")}};
    sdktest::TestModulesProvider::handlers = {
        {"test", sdk::classRef<ListedHandler, sdk::HostDelegateHandler>("ListedHandler")}};
    sdktest::SdkHarness h;
    // The script asks Renamed to report the type of Probe's add and then exits with 0.
    h.start(hosttest::mainApp(
                "requireNativeModule('Renamed').report(typeof requireNativeModule('Probe').add); __corvessa.exit(0);")
                .c_str());
    EXPECT_EQ(h.exitCode(), std::optional<int>(0)) << h.logText();
    auto context = h.factory->appContext();
    EXPECT_EQ(context->moduleNames(), (std::vector<std::string>{"Probe", "Renamed"}));
    auto renamed = std::dynamic_pointer_cast<Second>(context->module("Renamed"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->reports.values(), std::vector<Value>{Value("function")});
    EXPECT_EQ(h.factory->defaultModuleName(), "main");
    // The listed handler's controller becomes the window's root view controller.
    EXPECT_EQ(h.window->rootViewController(), ListedHandler::controller);

    sdk::FileSystem files;
    auto nested = files.cachesDirectory() + "/Ambrelo/a/b";
    // Creates every missing level of the nested path.
    EXPECT_TRUE(files.ensureDirExists(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_FALSE(files.documentDirectory().empty());
    // The provider's lists are static and shared between tests, so this drops the Second entry
    // again.
    sdktest::TestModulesProvider::modules.resize(1);
}

}  // namespace
