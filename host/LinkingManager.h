// LinkingManager: URLs and user activities that the system hands the
// application, delivered to JavaScript.
//
// The application delegate passes them to the static entry points, which
// post kOpenURLNotification with the URL; every LinkingManager module
// object sends it to JavaScript as the event "url" with the body
// {"url": absolute string}. A user activity counts when it is a web page
// the user was browsing (NSUserActivityTypeBrowsingWeb) with a URL.
//
// JavaScript module "LinkingManager": getInitialURL() resolves the URL the
// application was launched with (launch option
// UIApplicationLaunchOptionsURLKey) or null; addListener/removeListeners
// count the "url" listeners.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"
#include "host/EventEmitter.h"
#include "host/ModuleTable.h"
#include "platform/app/NSUserActivity.h"
#include "platform/app/UIApplication.h"

namespace host {

inline constexpr const char* kOpenURLNotification = "CorvessaOpenURLNotification";

class LinkingManager final : public EventEmitter, public ModuleProvider {
public:
    static constexpr const char* kModuleName = "LinkingManager";

    // Answers true: the URL is handed to JavaScript.
    static bool openURL(platform::UIApplication& application, const foundation::URL& url,
                        const foundation::Dictionary& options);
    // Answers whether the activity carried a URL that was handed on. The
    // restoration handler is not called.
    static bool continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& activity,
                                     const platform::RestorationHandler& restorationHandler);

    // The initial URL from launch options: a string or a boxed URL under
    // UIApplicationLaunchOptionsURLKey.
    static std::optional<foundation::URL> initialURLFromLaunchOptions(const platform::LaunchOptions& options);

    explicit LinkingManager(std::optional<foundation::URL> initialURL = std::nullopt);
    ~LinkingManager() override;

    const std::optional<foundation::URL>& initialURL() const { return initialURL_; }
    void getInitialURL(const PromiseResolveBlock& resolve, const PromiseRejectBlock& reject);

    std::vector<std::string> supportedEvents() const override { return {"url"}; }
    std::shared_ptr<ModuleBinding> getModuleBinding(const ModuleBindingParams& params) override;
    void invalidate() override;

private:
    std::optional<foundation::URL> initialURL_;
    std::atomic<foundation::NotificationToken> observer_{0};
};

}  // namespace host
