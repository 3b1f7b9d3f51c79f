/*
 * Keeps a process-wide registry of runtime classes, indexed both by name and by C++ type under one
 * mutex, so registration and both lookups hand out the same class objects.
 */
#include "platform/app/RuntimeClass.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
struct ClassTable {
    std::mutex mutex;
    // std::less<> lets NSClassFromString search with a string_view without building a string.
    std::map<std::string, ClassRef, std::less<>> byName;
    std::unordered_map<std::type_index, ClassRef> byType;
};

ClassTable& table() {
    static auto* t = new ClassTable;  // registrars run before main and may outlive statics
    return *t;
}
}  // namespace

ClassRef registerClass(std::string name, std::type_index type, RuntimeClass::Factory factory) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // The first registration of a name wins; byType.emplace likewise keeps an existing entry, so a
    // type registered under two names is found by its first name.
    if (auto it = t.byName.find(name); it != t.byName.end()) return it->second;
    auto cls = std::make_shared<const RuntimeClass>(name, type, std::move(factory));
    t.byName.emplace(std::move(name), cls);
    t.byType.emplace(type, cls);
    return cls;
}

ClassRef NSClassFromString(std::string_view name) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

ClassRef classForType(std::type_index type) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byType.find(type);
    return it == t.byType.end() ? nullptr : it->second;
}

std::string NSStringFromClass(const ClassRef& cls) { return cls ? cls->name() : std::string(); }

}  // namespace platform
