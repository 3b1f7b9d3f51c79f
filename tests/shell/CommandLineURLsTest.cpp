// Links given on the command line: which arguments count, and how they
// reach the JavaScript application after launch.
#include "shell/CommandLineURLs.h"

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "platform/app/UIApplication.h"
#include "shell/AppDelegate.h"

namespace shell {
namespace {

TEST(ShellCommandLineURLs, KeepsURLsWithASchemeAndReportsTheRest) {
    foundation::LogCapture log;
    // argv[0] is the program name and is neither kept nor reported; of the rest only the
    // custom-scheme link and the uppercase HTTPS link are kept, the latter with its scheme
    // lowercased.
    const char* argv[] = {"Corvessa", "corvessa://open?track=1", "--verbose",          "relative/path",
                          "",         "https://t.example/a b",   "HTTPS://T.example/b"};
    auto urls = urlsFromArguments(static_cast<int>(std::size(argv)), argv);

    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].absoluteString(), "corvessa://open?track=1");
    EXPECT_EQ(urls[1].scheme(), "https");
    // A flag, a relative path and a URL broken by a space are each reported as not a URL.
    for (const char* skipped : {"--verbose", "relative/path", "https://t.example/a b"})
        EXPECT_TRUE(log.contains(foundation::LogChannel::System, std::string("not a URL: ") + skipped)) << skipped;
    EXPECT_FALSE(log.contains(foundation::LogChannel::System, "Corvessa\n"));
}

// The application adds its listener while it starts; links handed over
// right after launch must still reach it, in order.
TEST(ShellCommandLineURLs, ReachAListenerTheApplicationAddsAtStart) {
    // The runnable adds the url listener only once it starts, after launch has begun.
    testing::TemporaryMainBundle bundle(R"JS(
        AppRegistry.registerRunnable('main', () => {
          new NativeEventEmitter(NativeModules.LinkingManager)
              .addListener('url', ({ url }) => console.log('heard ' + url));
        });
    )JS");
    foundation::LogCapture log;
    auto app = platform::UIApplication::sharedApplication();
    auto delegate = std::make_shared<AppDelegate>(std::make_shared<sdk::SubscriberManager>());
    // The delegate is set on the shared application because openURLsAfterLaunch is given none, and
    // it is cleared again at the end so no later test reaches it.
    app->setDelegate(delegate);

    delegate->didFinishLaunchingWithOptions(*app, std::nullopt);
    openURLsAfterLaunch({*foundation::URL::parse("corvessa://first"), *foundation::URL::parse("corvessa://second")});
    // Launch and link delivery both finish here; the heard lines must follow the order the URLs
    // were given.
    foundation::drainAllQueues();
    app->setDelegate(nullptr);

    std::vector<std::string> heard;
    for (const auto& line : log.lines())
        if (line.text.starts_with("heard ")) heard.push_back(line.text);
    EXPECT_EQ(heard, (std::vector<std::string>{"heard corvessa://first", "heard corvessa://second"}));
}

}  // namespace
}  // namespace shell
