// The application's answers to the host's dependency questions: the native
// module providers by module name, the component view classes by component
// name, and lists of class names for URL request handlers, image loaders
// and decoders and of modules that need set-up on the main queue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/ModuleTable.h"
#include "platform/app/RuntimeClass.h"

namespace host {

using ComponentClassTable = std::map<std::string, platform::ClassRef, std::less<>>;

class DependencyProvider {
public:
    virtual ~DependencyProvider() = default;

    virtual const std::vector<std::string>& URLRequestHandlerClassNames() = 0;
    virtual const std::vector<std::string>& imageDataDecoderClassNames() = 0;
    virtual const std::vector<std::string>& imageURLLoaderClassNames() = 0;
    // Module names whose objects the host creates on the main queue.
    virtual std::vector<std::string> unstableModulesRequiringMainQueueSetup() = 0;
    virtual const ComponentClassTable& thirdPartyComponents() = 0;
    virtual const ModuleProviderTable& moduleProviders() = 0;
};

}  // namespace host
