/*
 * Looks up main.jsbundle in the main bundle on every call, without caching the URL.
 */
#include "shell/BundleLocatorDelegate.h"

#include "platform/app/NSBundle.h"

namespace shell {

std::optional<foundation::URL> BundleLocatorDelegate::bundleURL() {
    return platform::NSBundle::mainBundle()->URLForResource("main", "jsbundle");
}

}  // namespace shell
