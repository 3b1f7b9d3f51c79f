/*
 * Registers TestModulesProvider with the runtime under the SDK's module registry class name.
 */
#include "tests/sdk/SdkTestSupport.h"

namespace sdktest {
platform::ClassRegistrar<TestModulesProvider> modulesProviderRegistrar(sdk::kModuleRegistryClassName);
}  // namespace sdktest
