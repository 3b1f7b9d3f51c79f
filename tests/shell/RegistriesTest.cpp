// The application's registries: the module registry the SDK finds by name,
// the module provider table, the component class table and the empty lists.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <typeindex>

#include "foundation/Log.h"
#include "host/ModuleTable.h"
#include "host/NativeModule.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIWindow.h"
#include "sdk/ModuleRegistryBase.h"
#include "sdk/SubscriberManager.h"
#include "shell/AppDependencyProvider.h"
#include "shell/ComponentViews.h"
#include "shell/ModuleProviders.h"
#include "shell/PlatformSubscribers.h"

namespace shell {
namespace {

// Counts its instances; stands in for a module class that provides a method
// table.
template <int Tag>
class CountingProvider final : public host::NativeModule, public host::ModuleProvider {
public:
    // One counter per Tag instantiation, so each alias counts on its own; atomic because the race
    // test constructs from eight threads.
    static inline std::atomic<int> instances{0};
    CountingProvider() { ++instances; }
    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override {
        return std::make_shared<host::ModuleBinding>(params);
    }
};

// The queue player module is not linked into these tests; this class takes
// its runtime name.
using FakeVerdimo = CountingProvider<0>;
// Registered as Verdimo so the shell's NativeVerdimo entry resolves to this class.
const platform::ClassRegistrar<FakeVerdimo> verdimoRegistrar("Verdimo");

using RacedProvider = CountingProvider<1>;
// These names appear only in the builder tests below.
const platform::ClassRegistrar<RacedProvider> racedRegistrar("ShellTestRacedProvider");
using KeptProvider = CountingProvider<2>;
const platform::ClassRegistrar<KeptProvider> keptRegistrar("ShellTestKeptProvider");

class NotAProvider final : public host::NativeModule {};
// A runtime class that is a module but not a ModuleProvider, for the does-not-conform case.
const platform::ClassRegistrar<NotAProvider> notAProviderRegistrar("ShellTestNotAProvider");

TEST(ShellModuleRegistry, SdkFindsItByNameAndGetsTheModuleListInOrder) {
    auto registry = sdk::ModuleRegistryBase::applicationRegistry();
    ASSERT_NE(registry, nullptr);

    auto modules = registry->getModuleClasses();
    ASSERT_EQ(modules.size(), 26u);
    // The class at index 4 is AudioModule, while its definition names it Ambrelo.
    EXPECT_EQ(modules[4].first.name, "AudioModule");

    // Every pair is nameless, so each module goes by its definition's name;
    // a name used twice would make the SDK replace one module by another.
    std::vector<std::string> definitionNames;
    std::set<std::string> distinct;
    for (const auto& [cls, name] : modules) {
        EXPECT_FALSE(name.has_value()) << cls.name;
        // Each module is created with a null argument only to read its definition.
        auto module = cls.create(nullptr);
        ASSERT_NE(module, nullptr) << cls.name;
        definitionNames.push_back(module->definition().moduleName());
        EXPECT_FALSE(definitionNames.back().empty()) << cls.name;
        distinct.insert(definitionNames.back());
    }
    EXPECT_EQ(definitionNames[4], "Ambrelo");
    // Equal counts mean no two modules share a definition name.
    EXPECT_EQ(distinct.size(), modules.size());
}

TEST(ShellModuleRegistry, ThreeSubscribersReachTheSdkNoHandlersNoEntitlements) {
    auto registry = sdk::ModuleRegistryBase::applicationRegistry();
    ASSERT_NE(registry, nullptr);

    EXPECT_EQ(registry->getAppDelegateSubscribers().size(), 3u);
    // The SDK's shared manager holds them, in order, after its legacy wrapper.
    auto subscribers = sdk::SubscriberManager::shared()->subscribers();
    ASSERT_EQ(subscribers.size(), 4u);
    EXPECT_NE(std::dynamic_pointer_cast<FileSystemBackgroundSessionSubscriber>(subscribers[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<NotificationsAppDelegateSubscriber>(subscribers[2]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<LaunchScreenAppDelegateSubscriber>(subscribers[3]), nullptr);

    EXPECT_TRUE(registry->getHostDelegateHandlers().empty());
    // No entitlements: equal to those read from an empty JSON object.
    EXPECT_EQ(registry->getAppCodeSignEntitlements(), sdk::AppCodeSignEntitlements::fromJSON("{}"));
}

TEST(ShellDependencyProvider, ConformerAndMainQueueListsAreEmptyAndTablesBuiltOnce) {
    AppDependencyProvider first, second;
    EXPECT_TRUE(first.URLRequestHandlerClassNames().empty());
    EXPECT_TRUE(first.imageDataDecoderClassNames().empty());
    EXPECT_TRUE(first.imageURLLoaderClassNames().empty());
    EXPECT_TRUE(first.unstableModulesRequiringMainQueueSetup().empty());

    // Two separate providers hand out the same objects, so the lists and tables are shared rather
    // than built per provider.
    EXPECT_EQ(&first.URLRequestHandlerClassNames(), &second.URLRequestHandlerClassNames());
    EXPECT_EQ(&first.thirdPartyComponents(), &second.thirdPartyComponents());
    EXPECT_EQ(&first.moduleProviders(), &second.moduleProviders());
}

TEST(ShellModuleProviders, OneNativeVerdimoProviderCreatedOnce) {
    AppDependencyProvider provider;
    const auto& table = provider.moduleProviders();
    const auto& again = provider.moduleProviders();
    EXPECT_EQ(&table, &again);

    // One entry, NativeVerdimo, holding a FakeVerdimo whose binding is made from the given name.
    ASSERT_EQ(table.size(), 1u);
    auto it = table.find("NativeVerdimo");
    ASSERT_NE(it, table.end());
    EXPECT_NE(std::dynamic_pointer_cast<FakeVerdimo>(it->second), nullptr);
    EXPECT_NE(it->second->getModuleBinding({"NativeVerdimo", nullptr}), nullptr);
    // The count is process-wide, so however often the table is asked for, one instance exists.
    EXPECT_EQ(FakeVerdimo::instances.load(), 1);
}

TEST(ShellModuleProviders, ConcurrentFirstCallsShareOneBuildAndOneInstance) {
    // A builder of its own with one entry, so this race starts from an unbuilt table.
    ModuleProviderTableBuilder builder(std::vector<ModuleProviderName>{{"Raced", "ShellTestRacedProvider"}});
    constexpr int kThreads = 8;
    // Each thread waits at the latch until all eight arrive, so their first calls to table()
    // overlap.
    std::latch start(kThreads);
    std::vector<const host::ModuleProviderTable*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &builder.table();
        });
    }
    for (auto& t : threads) t.join();

    // Every thread saw the same table, with one entry, built from one RacedProvider.
    for (const auto* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(seen[0]->size(), 1u);
    EXPECT_EQ(RacedProvider::instances.load(), 1);
}

TEST(ShellModuleProviders, UnresolvableEntriesAreLoggedWithTheirSourceAndSkipped) {
    foundation::LogCapture log;
    // An unknown class name, a class that is no provider, and a good one: only the last is kept.
    ModuleProviderTableBuilder builder(std::vector<ModuleProviderName>{
        {"Missing", "ShellTestNoSuchClass"},
        {"Plain", "ShellTestNotAProvider"},
        {"Kept", "ShellTestKeptProvider"},
    });
    const auto& table = builder.table();

    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.contains("Kept"));
    const struct {
        const char* name;
        const char* message;
    } failures[] = {
        {"Missing", "Module provider ShellTestNoSuchClass cannot be found in the runtime"},
        {"Plain", "Module provider ShellTestNotAProvider does not conform to the module provider protocol"},
    };
    for (const auto& failure : failures) {
        EXPECT_FALSE(table.contains(failure.name));
        bool logged = false;
        for (const auto& line : log.lines()) {
            if (line.text.find(failure.message) == std::string::npos) continue;
            logged = true;
            // Each failure is logged at error level, tagged with its source file.
            EXPECT_EQ(line.level, foundation::LogLevel::Error);
            EXPECT_NE(line.text.find("[ModuleProviders.cpp:"), std::string::npos) << line.text;
        }
        EXPECT_TRUE(logged) << failure.message;
    }
}

TEST(ShellComponentViews, SixtyThreeComponentsEachWithAViewClassOfItsOwn) {
    const auto& table = componentClassTable();
    ASSERT_EQ(componentEntries().size(), 63u);
    ASSERT_EQ(table.size(), 63u);

    std::set<std::type_index> classes;
    // Each entry's component name finds a class whose name is the listed class name and whose
    // instances are views.
    for (const auto& [componentName, className] : componentEntries()) {
        auto it = table.find(componentName);
        ASSERT_NE(it, table.end()) << componentName;
        ASSERT_NE(it->second, nullptr) << componentName;
        EXPECT_EQ(it->second->name(), className);
        EXPECT_NE(std::dynamic_pointer_cast<platform::UIView>(it->second->createInstance()), nullptr) << className;
        // Collected by type, so two entries sharing one class would show as fewer than 63.
        classes.insert(it->second->type());
    }
    // Distinct classes: no view stands in for two components.
    EXPECT_EQ(classes.size(), 63u);

    size_t svg = 0;
    for (const auto& [componentName, className] : componentEntries())
        if (componentName.starts_with("Svg")) svg += componentName == className;
    EXPECT_EQ(svg, 29u);
}

}  // namespace
}  // namespace shell
