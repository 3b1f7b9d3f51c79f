/*
 * Turns URLs that the system hands the application into a process-wide notification, and turns
 * that notification into "url" events for JavaScript. The static entry points only post; a module
 * object starts observing the first time it is bound, keeping one observer token in an atomic.
 * invalidate() drops the token and runs from the destructor. The binding exposes getInitialURL,
 * addListener and removeListeners to JavaScript.
 */
#include "host/LinkingManager.h"

#include "host/UrlConversion.h"

namespace host {

namespace {

class LinkingManagerBinding final : public ModuleBinding {
public:
    explicit LinkingManagerBinding(const ModuleBindingParams& params) : ModuleBinding(params) {
        // A promise method: the answer goes out through call.resolve, so the lambda's own return
        // value is an empty Value.
        registerMethodOf<LinkingManager>("getInitialURL", {}, MethodKind::Promise,
                                         [](LinkingManager& m, const MethodCall& call) {
                                             m.getInitialURL(call.resolve, call.reject);
                                             return foundation::Value();
                                         });
        registerMethodOf<LinkingManager>("addListener", {arg::string}, MethodKind::Void,
                                         [](LinkingManager& m, const MethodCall& call) {
                                             // The argument check declared arg::string and not
                                             // optional, so arg(0) holds a string by the time this
                                             // runs and the dereference has a value.
                                             m.addListener(*call.arg(0).asString());
                                             return foundation::Value();
                                         });
        registerMethodOf<LinkingManager>("removeListeners", {arg::number}, MethodKind::Void,
                                         [](LinkingManager& m, const MethodCall& call) {
                                             // Likewise arg::number makes numberAsDouble() hold a
                                             // value here.
                                             m.removeListeners(*call.arg(0).numberAsDouble());
                                             return foundation::Value();
                                         });
    }
};

void postURL(const foundation::URL& url) {
    // The sender is null and the URL travels as its absolute string under "url", the key the
    // observer in getModuleBinding reads back.
    foundation::NotificationCenter::defaultCenter().post(kOpenURLNotification, nullptr,
                                                         foundation::Dictionary{{"url", url.absoluteString()}});
}

}  // namespace

bool LinkingManager::openURL(platform::UIApplication&, const foundation::URL& url, const foundation::Dictionary&) {
    postURL(url);
    return true;
}

bool LinkingManager::continueUserActivity(platform::UIApplication&, const platform::NSUserActivity& activity,
                                          const platform::RestorationHandler&) {
    // Any other activity type, or a browsing activity without a URL, posts nothing and answers
    // false.
    if (activity.activityType != platform::NSUserActivityTypeBrowsingWeb || !activity.webpageURL) return false;
    postURL(*activity.webpageURL);
    return true;
}

std::optional<foundation::URL> LinkingManager::initialURLFromLaunchOptions(const platform::LaunchOptions& options) {
    // Absent options or a missing URL key both mean no initial URL.
    if (!options) return std::nullopt;
    auto it = options->find(platform::UIApplicationLaunchOptionsURLKey);
    if (it == options->end()) return std::nullopt;
    return convertToURL(it->second);
}

LinkingManager::LinkingManager(std::optional<foundation::URL> initialURL) : initialURL_(std::move(initialURL)) {}

LinkingManager::~LinkingManager() { invalidate(); }

void LinkingManager::getInitialURL(const PromiseResolveBlock& resolve, const PromiseRejectBlock&) {
    // Resolves the absolute string, or a null Value when there was no launch URL; this path never
    // rejects.
    resolve(initialURL_ ? foundation::Value(initialURL_->absoluteString()) : foundation::Value());
}

std::shared_ptr<ModuleBinding> LinkingManager::getModuleBinding(const ModuleBindingParams& params) {
    // Observes from its first binding on: URLs arriving while JavaScript has
    // no listener are dropped by the emitter, as any event is.
    if (observer_.load() == 0) {
        // The observer holds only a weak pointer, so it does not keep the module alive; once the
        // module is gone, each notification is ignored.
        std::weak_ptr<NativeModule> weak = weak_from_this();
        auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
            kOpenURLNotification, nullptr, [weak](const foundation::Notification& n) {
                auto self = std::static_pointer_cast<LinkingManager>(weak.lock());
                if (!self) return;
                auto it = n.userInfo.find("url");
                if (it != n.userInfo.end()) self->sendEventWithName("url", foundation::Dictionary{{"url", it->second}});
            });
        foundation::NotificationToken expected = 0;
        // Two bindings can race past the zero check; the loser finds a token already stored and
        // removes its own observer, leaving one.
        if (!observer_.compare_exchange_strong(expected, token))
            foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    return std::make_shared<LinkingManagerBinding>(params);
}

void LinkingManager::invalidate() {
    // exchange(0) makes a repeat call, such as the destructor after an explicit invalidate, remove
    // nothing; a later binding would observe again.
    if (auto token = observer_.exchange(0)) foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace host
