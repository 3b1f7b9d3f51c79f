// Module definitions: what a module offers JavaScript, declared in its
// definition() with a small builder.
//
//   sdk::ModuleDefinition definition() override {
//       sdk::ModuleDefinition d;
//       d.name("Ambrelo");
//       d.onCreate([this] { ... });
//       d.asyncFunction("setIsAudioActiveAsync", [this](bool active) { ... });
//       d.asyncFunction("requestRecordingPermissionsAsync", [this](sdk::Promise promise) { ... });
//       d.function("version", [] { return std::string("1"); });
//       d.classDefinition<AudioStream>("AudioStream", [this](sdk::ClassDefinition<AudioStream>& c) {
//           c.constructor([](AudioStreamOptions options) { return std::make_shared<AudioStream>(options); });
//           c.property("isStreaming", [](AudioStream& s) { return s.isStreaming(); });
//           c.function("stop", [](AudioStream& s) { s.stop(); });
//           c.asyncFunction("start", [](AudioStream& s) { s.start(); });
//       });
//       return d;
//   }
//
// JavaScript sees requireNativeModule("Ambrelo"): an object with the
// functions (synchronous ones answer at once and throw on failure;
// asynchronous ones return promises), the constants as properties, each
// class as a constructor usable with `new`, and addListener/
// removeListener/removeAllListeners for the module's events (see
// Module::sendEvent). Synchronous functions, constructors and properties
// run on the JavaScript thread; asynchronous functions run on the module's
// serial queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/Value.h"
#include "sdk/FunctionBinding.h"
#include "sdk/SharedObject.h"

namespace sdk {

// The type-erased form of a class, as the SDK builds it into JavaScript.
struct ClassDescription {
    std::string name;
    std::type_index type = typeid(void);
    // Answers the new object (a Value holding the shared object).
    std::optional<FunctionDefinition> constructor;
    std::vector<FunctionDefinition> functions;
    std::vector<PropertyDefinition> properties;
};

template <typename T>
class ClassDefinition {
    static_assert(std::is_base_of_v<SharedObject, T>, "module classes are shared objects");

public:
    explicit ClassDefinition(ClassDescription& description) : d_(description) {}

    // F(args...) -> std::shared_ptr<T> (or of a class derived from T).
    template <typename F>
    ClassDefinition& constructor(F make) {
        auto def = detail::makeFunction<false>("constructor", d_.name, false, std::move(make));
        d_.constructor = std::move(def);
        return *this;
    }

    // F(T& or std::shared_ptr<T>, args...) -> R.
    template <typename F>
    ClassDefinition& function(std::string name, F f) {
        d_.functions.push_back(detail::makeFunction<true>(std::move(name), d_.name, false, std::move(f)));
        return *this;
    }
    template <typename F>
    ClassDefinition& asyncFunction(std::string name, F f) {
        d_.functions.push_back(detail::makeFunction<true>(std::move(name), d_.name, true, std::move(f)));
        return *this;
    }

    // Getter(T&) -> R; Setter(T&, V).
    template <typename Getter>
    ClassDefinition& property(std::string name, Getter get) {
        d_.properties.push_back(makeProperty(std::move(name), std::move(get)));
        return *this;
    }
    template <typename Getter, typename Setter>
    ClassDefinition& property(std::string name, Getter get, Setter set) {
        auto p = makeProperty(name, std::move(get));
        using V = std::remove_cvref_t<std::tuple_element_t<1, typename detail::CallableTraits<Setter>::Args>>;
        p.set = [name, className = d_.name, set = std::move(set)](const std::shared_ptr<SharedObject>& self,
                                                                  const foundation::Value& value) {
            auto object = receiverOf(self, className);
            V converted = [&] {
                try {
                    return Convertible<V>::fromValue(value);
                } catch (const ArgumentCastException& e) {
                    rethrowCastWithContext(e, "property '" + name + "'");
                }
            }();
            set(*object, std::move(converted));
        };
        d_.properties.push_back(std::move(p));
        return *this;
    }

private:
    static std::shared_ptr<T> receiverOf(const std::shared_ptr<SharedObject>& self, const std::string& className) {
        auto object = std::dynamic_pointer_cast<T>(self);
        if (!object) throw IncompatibleReceiverException(className);
        return object;
    }

    template <typename Getter>
    PropertyDefinition makeProperty(std::string name, Getter get) {
        PropertyDefinition p;
        p.name = std::move(name);
        p.get = [className = d_.name, get = std::move(get)](const std::shared_ptr<SharedObject>& self) {
            auto object = receiverOf(self, className);
            return detail::resultValue(get(*object));
        };
        return p;
    }

    ClassDescription& d_;
};

class ModuleDefinition {
public:
    ModuleDefinition& name(std::string moduleName) {
        name_ = std::move(moduleName);
        return *this;
    }

    // F(args...) -> R, on the JavaScript thread.
    template <typename F>
    ModuleDefinition& function(std::string name, F f) {
        functions_.push_back(detail::makeFunction<false>(std::move(name), name_, false, std::move(f)));
        return *this;
    }
    // F(args...) -> R, or F(args..., sdk::Promise) settling the promise
    // itself; on the module's queue.
    template <typename F>
    ModuleDefinition& asyncFunction(std::string name, F f) {
        functions_.push_back(detail::makeFunction<false>(std::move(name), name_, true, std::move(f)));
        return *this;
    }

    ModuleDefinition& constants(foundation::Dictionary values) {
        constants_ = std::move(values);
        return *this;
    }
    // The names Module::sendEvent may send.
    ModuleDefinition& events(std::vector<std::string> names) {
        events_ = std::move(names);
        return *this;
    }

    ModuleDefinition& onCreate(std::function<void()> hook) { return setHook(onCreate_, std::move(hook)); }
    ModuleDefinition& onDestroy(std::function<void()> hook) { return setHook(onDestroy_, std::move(hook)); }
    ModuleDefinition& onAppEntersBackground(std::function<void()> hook) {
        return setHook(onBackground_, std::move(hook));
    }
    ModuleDefinition& onAppEntersForeground(std::function<void()> hook) {
        return setHook(onForeground_, std::move(hook));
    }

    template <typename T>
    ModuleDefinition& classDefinition(std::string className, const std::function<void(ClassDefinition<T>&)>& build) {
        ClassDescription description;
        description.name = std::move(className);
        description.type = typeid(T);
        ClassDefinition<T> builder(description);
        build(builder);
        classes_.push_back(std::move(description));
        return *this;
    }

    const std::string& moduleName() const { return name_; }
    const std::vector<FunctionDefinition>& functions() const { return functions_; }
    const std::vector<ClassDescription>& classes() const { return classes_; }
    const foundation::Dictionary& constantValues() const { return constants_; }
    const std::vector<std::string>& eventNames() const { return events_; }
    const std::function<void()>& createHook() const { return onCreate_; }
    const std::function<void()>& destroyHook() const { return onDestroy_; }
    const std::function<void()>& backgroundHook() const { return onBackground_; }
    const std::function<void()>& foregroundHook() const { return onForeground_; }

private:
    ModuleDefinition& setHook(std::function<void()>& slot, std::function<void()> hook) {
        slot = std::move(hook);
        return *this;
    }

    std::string name_;
    std::vector<FunctionDefinition> functions_;
    std::vector<ClassDescription> classes_;
    foundation::Dictionary constants_;
    std::vector<std::string> events_;
    std::function<void()> onCreate_, onDestroy_, onBackground_, onForeground_;
};

}  // namespace sdk
