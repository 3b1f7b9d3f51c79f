// Runtime classes: classes that can be looked up and instantiated by name,
// as the platform's object runtime does (NSClassFromString, plain
// allocation and initialisation). A class registers itself once, usually
// from a static registrar in its own source file; lookups by name or by
// C++ type answer the same registered class object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "foundation/Value.h"

namespace platform {

class RuntimeClass {
public:
    using Factory = std::function<std::shared_ptr<foundation::Object>()>;

    RuntimeClass(std::string name, std::type_index type, Factory factory)
        : name_(std::move(name)), type_(type), factory_(std::move(factory)) {}

    const std::string& name() const { return name_; }
    std::type_index type() const { return type_; }
    // A new instance (plain allocation and initialisation).
    std::shared_ptr<foundation::Object> createInstance() const { return factory_(); }

private:
    std::string name_;
    std::type_index type_;
    Factory factory_;
};

using ClassRef = std::shared_ptr<const RuntimeClass>;

// Registers a class under name. Registering a name twice keeps the first
// registration and returns it. Thread-safe.
ClassRef registerClass(std::string name, std::type_index type, RuntimeClass::Factory factory);

template <typename T>
ClassRef registerClass(std::string name) {
    return registerClass(std::move(name), typeid(T),
                         [] { return std::static_pointer_cast<foundation::Object>(std::make_shared<T>()); });
}

// The class registered under name, or null.
ClassRef NSClassFromString(std::string_view name);
// The class registered for the C++ type, or null.
ClassRef classForType(std::type_index type);
template <typename T>
ClassRef classOf() {
    return classForType(typeid(T));
}
// The registered name of a class; empty for null.
std::string NSStringFromClass(const ClassRef& cls);

// Static registrar: `platform::ClassRegistrar<Foo> registrar("Foo");`
template <typename T>
struct ClassRegistrar {
    explicit ClassRegistrar(std::string name) { registerClass<T>(std::move(name)); }
};

}  // namespace platform
