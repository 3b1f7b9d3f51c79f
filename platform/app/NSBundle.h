// Bundles: a folder of resources with an information property list. The
// main bundle is the folder of the running executable (the application
// bundle "Corvessa.app/" holds the executable, "main.jsbundle" and the
// information property list).
//
// The information property list is the XML property list "Info.plist" in
// the bundle's folder, whose root dictionary holds the keys
// ("CFBundleIdentifier", "NSMicrophoneUsageDescription" ...). A bundle
// without it has an empty information dictionary.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Url.h"
#include "foundation/Value.h"

namespace platform {

class NSBundle {
public:
    static std::shared_ptr<NSBundle> mainBundle();
    // A bundle for the folder at path; none when it is not a folder.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path);
    // Tests: makes the folder at path the main bundle (an empty path
    // restores the executable's folder).
    static void setMainBundlePathForTesting(const std::filesystem::path& path);

    const std::filesystem::path& bundlePath() const { return path_; }

    // The path of the regular file "name.type" (or "name" when type is
    // empty) directly in the bundle, or none. Names that would leave the
    // bundle ("..", separators) find nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;
    std::optional<foundation::URL> URLForResource(std::string_view name, std::string_view extension) const;

    // The information dictionary, read once from "Info.plist". A file that
    // is not a property list with a dictionary at its root counts as empty.
    const foundation::Dictionary& infoDictionary() const;
    // The value for key, or none.
    std::optional<foundation::Value> objectForInfoDictionaryKey(std::string_view key) const;

    explicit NSBundle(std::filesystem::path path);

private:
    std::filesystem::path path_;
    mutable std::once_flag infoOnce_;
    mutable foundation::Dictionary info_;
};

}  // namespace platform
