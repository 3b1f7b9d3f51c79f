/*
 * Opens libcurl at run time with dlopen, looks up each function the transfers call and runs its
 * global initialisation, all once per process. curlLibrary then hands out that table, or repeats
 * the reason the load failed.
 */
#include "platform/net/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::net {

namespace {

struct Loaded {
    CurlLibrary functions{};
    bool ok = false;
    std::string error;
};

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function) error = std::string("libcurl has no ") + name;
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    // Kept for the life of the process, as a linked library would be.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.error = std::string("libcurl cannot be loaded: ") + (why ? why : "unknown error");
        return loaded;
    }
    auto& f = loaded.functions;
    CURLcode (*globalInit)(long) = nullptr;
    // The && chain stops at the first missing name, so error names that one function, and
    // curl_global_init runs only once all of them resolved.
    loaded.ok = resolve(handle, "curl_global_init", globalInit, loaded.error) &&
                resolve(handle, "curl_easy_init", f.easyInit, loaded.error) &&
                resolve(handle, "curl_easy_cleanup", f.easyCleanup, loaded.error) &&
                resolve(handle, "curl_easy_setopt", f.easySetopt, loaded.error) &&
                resolve(handle, "curl_easy_perform", f.easyPerform, loaded.error) &&
                resolve(handle, "curl_easy_getinfo", f.easyGetinfo, loaded.error) &&
                resolve(handle, "curl_easy_strerror", f.easyStrerror, loaded.error);
    if (loaded.ok && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.ok = false;
        loaded.error = "libcurl failed to initialise";
    }
    return loaded;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string* error) {
    // A function-local static is initialised once even when threads race. A failed load is kept as
    // well, so later calls get the same reason without trying again.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace platform::net
