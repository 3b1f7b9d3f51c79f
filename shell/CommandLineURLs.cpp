#include "shell/CommandLineURLs.h"

#include <functional>
#include <memory>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "host/LinkingManager.h"
#include "platform/app/UIApplication.h"
#include "shell/AppDelegate.h"

namespace shell {

namespace {

void openOnMainQueue(std::vector<foundation::URL> urls) {
    foundation::DispatchQueue::main()->async([urls = std::move(urls)] {
        auto application = platform::UIApplication::sharedApplication();
        for (const auto& url : urls) application->deliverURL(url);
    });
}

// JavaScript thread. The linking manager's listener calls from the bundle
// and the application's start are queued on its method queue; the links
// follow them there, so a listener added at start is counted before the
// first link is sent.
void openAfterLinkingListeners(host::HostInstance& host, std::vector<foundation::URL> urls) {
    auto* modules = host.moduleRegistry();
    auto binding = modules ? modules->bindingFor(host::LinkingManager::kModuleName) : nullptr;
    auto queue = binding ? binding->instance()->methodQueue() : nullptr;
    if (!queue) {
        openOnMainQueue(std::move(urls));
        return;
    }
    queue->async([urls = std::move(urls)]() mutable { openOnMainQueue(std::move(urls)); });
}

}  // namespace

std::vector<foundation::URL> urlsFromArguments(int argc, const char* const* argv) {
    std::vector<foundation::URL> urls;
    for (int i = 1; i < argc; ++i) {
        auto url = foundation::URL::parse(argv[i]);
        if (url && !url->scheme().empty()) {
            urls.push_back(std::move(*url));
        } else {
            foundation::systemLog(foundation::LogLevel::Warning, "Corvessa",
                                  std::string("Ignoring an argument that is not a URL: ") + argv[i]);
        }
    }
    return urls;
}

void openURLsAfterLaunch(std::vector<foundation::URL> urls) {
    if (urls.empty()) return;
    // Runs once the main loop serves the main queue, after the launch callbacks.
    foundation::DispatchQueue::main()->async([urls = std::move(urls)]() mutable {
        auto delegate =
            std::dynamic_pointer_cast<AppDelegate>(platform::UIApplication::sharedApplication()->delegate());
        auto host = delegate && delegate->hostFactory() ? delegate->hostFactory()->hostInstance() : nullptr;
        if (!host) {
            openOnMainQueue(std::move(urls));
            return;
        }
        // After the bundle and the application, which launch queued there.
        std::weak_ptr<host::HostInstance> weakHost = host;
        host->jsThread()->async([weakHost, urls = std::move(urls)]() mutable {
            if (auto live = weakHost.lock()) {
                openAfterLinkingListeners(*live, std::move(urls));
            } else {
                openOnMainQueue(std::move(urls));
            }
        });
    });
}

}  // namespace shell
