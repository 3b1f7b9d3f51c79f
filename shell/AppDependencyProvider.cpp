/*
 * Returns the application's fixed answers: three getters share one static empty list, and the
 * component and module tables come straight from the application's table functions.
 */
#include "shell/AppDependencyProvider.h"

#include "shell/ComponentViews.h"
#include "shell/ModuleProviders.h"

namespace shell {

namespace {
// The application has no class of these kinds; each list is built once.
const std::vector<std::string>& noClassNames() {
    // A function-local static, built on first use and kept for the program's life, so the returned
    // references never dangle.
    static const std::vector<std::string> none;
    return none;
}
}  // namespace

const std::vector<std::string>& AppDependencyProvider::URLRequestHandlerClassNames() { return noClassNames(); }
const std::vector<std::string>& AppDependencyProvider::imageDataDecoderClassNames() { return noClassNames(); }
const std::vector<std::string>& AppDependencyProvider::imageURLLoaderClassNames() { return noClassNames(); }

// Returns a new empty vector by value on each call.
std::vector<std::string> AppDependencyProvider::unstableModulesRequiringMainQueueSetup() { return {}; }

// The reference is passed through unchanged, so it stays valid as long as componentClassTable()'s
// table does.
const host::ComponentClassTable& AppDependencyProvider::thirdPartyComponents() { return componentClassTable(); }

const host::ModuleProviderTable& AppDependencyProvider::moduleProviders() { return moduleProviderTable(); }

}  // namespace shell
