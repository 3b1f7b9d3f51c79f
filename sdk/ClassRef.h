// A class as a value: its name and a way to create an instance, for the
// lists of classes the module registry hands the SDK (module classes,
// application-delegate subscribers, host delegate handlers).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sdk {

template <typename Base, typename... Args>
struct ClassRef {
    std::string name;
    std::function<std::shared_ptr<Base>(Args...)> create;

    explicit operator bool() const { return static_cast<bool>(create); }
};

// ClassRef for T, created with make_shared<T>(args...).
template <typename T, typename Base, typename... Args>
ClassRef<Base, Args...> classRef(std::string name) {
    return ClassRef<Base, Args...>{
        std::move(name), [](Args... args) -> std::shared_ptr<Base> { return std::make_shared<T>(std::move(args)...); }};
}

}  // namespace sdk
