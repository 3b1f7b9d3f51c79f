/*
 * Resolves bundle folders to resource paths and to a lazily parsed information dictionary. The
 * main bundle is cached per folder under one mutex: repeated calls share one object and its parsed
 * dictionary, while an override or a changed folder yields a new one.
 */
#include "platform/app/NSBundle.h"

#include <mutex>

#include "foundation/RegularFile.h"
#include "platform/app/PropertyList.h"

namespace platform {

namespace {

std::mutex mainBundleMutex;
std::filesystem::path mainBundleOverride;

std::filesystem::path executableFolder() {
    std::error_code ec;
    // The link to the running executable; when it cannot be read, the working directory stands in.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Accepts a single path component, so joining it to the folder stays directly inside the folder.
bool isPlainName(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

}  // namespace

NSBundle::NSBundle(std::filesystem::path path) : path_(std::move(path)) {}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    // One bundle object per folder, so the information dictionary is read once.
    static std::shared_ptr<NSBundle> cached;
    std::lock_guard lock(mainBundleMutex);
    auto path = mainBundleOverride.empty() ? executableFolder() : mainBundleOverride;
    // Paths compare lexically, so another spelling of the same folder makes a new bundle.
    if (!cached || cached->bundlePath() != path) cached = std::make_shared<NSBundle>(path);
    return cached;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return nullptr;
    return std::make_shared<NSBundle>(std::filesystem::absolute(path, ec));
}

void NSBundle::setMainBundlePathForTesting(const std::filesystem::path& path) {
    std::lock_guard lock(mainBundleMutex);
    mainBundleOverride = path;
}

std::optional<std::filesystem::path> NSBundle::pathForResource(std::string_view name, std::string_view type) const {
    std::string file(name);
    if (!type.empty()) {
        // One leading dot is dropped, so "png" and ".png" both give "name.png".
        if (type.front() == '.') type.remove_prefix(1);
        file += ".";
        file += type;
    }
    // The name is checked alone because ".." with type "png" becomes the plain-looking "...png";
    // the full name catches separators or NUL in the type.
    if (!isPlainName(name) || !isPlainName(file)) return std::nullopt;
    auto path = path_ / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

std::optional<foundation::URL> NSBundle::URLForResource(std::string_view name, std::string_view extension) const {
    auto path = pathForResource(name, extension);
    if (!path) return std::nullopt;
    return foundation::URL::fileURL(*path);
}

const foundation::Dictionary& NSBundle::infoDictionary() const {
    // Concurrent first callers wait for a single parse; afterwards info_ is only read, so the
    // returned reference lasts as long as the bundle.
    std::call_once(infoOnce_, [this] {
        // Only a regular file: a pipe in its place would block start-up and
        // a device could be read without end.
        std::string text;
        if (foundation::readRegularFile(path_ / "Info.plist", text)) return;
        auto value = parsePropertyList(text);
        if (value && value->isDictionary()) info_ = std::move(*value->asDictionary());
    });
    return info_;
}

std::optional<foundation::Value> NSBundle::objectForInfoDictionaryKey(std::string_view key) const {
    const auto& info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
