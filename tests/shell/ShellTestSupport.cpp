/*
 * Makes a uniquely named folder under the test temp directory, optionally writes main.jsbundle
 * into it, and sets it as the main bundle until destruction resets that path and deletes the
 * folder.
 */
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Uuid.h"
#include "platform/app/NSBundle.h"

namespace shell::testing {

TemporaryMainBundle::TemporaryMainBundle(const std::optional<std::string>& bundleSource)
    : path_(std::filesystem::path(::testing::TempDir()) / ("shell-bundle-" + foundation::newUuidString())) {
    std::filesystem::create_directories(path_);
    if (bundleSource) std::ofstream(bundleFile()) << *bundleSource;
    platform::NSBundle::setMainBundlePathForTesting(path_);
}

TemporaryMainBundle::~TemporaryMainBundle() {
    platform::NSBundle::setMainBundlePathForTesting({});
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace shell::testing
