// The host side of the audio module's JavaScript tests: a probe module
// "TestProbe" registered beside "Ambrelo", and the prelude every bundle
// starts with. In JavaScript, A is the module, report(v) hands v to the
// test (undefined as null), attempt(f) reports what f resolves to or its
// rejection as {code, message}, and T.mode(record) and the like hand a
// record back as the module converts it.
#pragma once

#include "audio/AudioModule.h"
#include "sdk/ModuleRegistryBase.h"
#include "tests/host/HostTestSupport.h"

namespace audiojs {

class TestProbe : public sdk::Module {
public:
    using Module::Module;
    static inline hosttest::Recorder reports;

    sdk::ModuleDefinition definition() override {
        using foundation::Value;
        sdk::ModuleDefinition d;
        d.name("TestProbe");
        d.function("report", [](Value v) { reports.add(v); });
        d.function("mode", [](audio::AudioMode r) { return r; });
        d.function("source", [](audio::AudioSource r) { return r; });
        d.function("metadata", [](audio::Metadata r) { return r; });
        d.function("lockScreen", [](audio::LockScreenOptions r) { return r; });
        d.function("recordOptions", [](audio::RecordOptions r) { return r; });
        d.function("recording", [](audio::RecordingOptions r) { return r; });
        d.function("stream", [](audio::AudioStreamOptions r) { return r; });
        d.function("enums", [](audio::LoopMode l, audio::PitchCorrectionQuality q, audio::BitRateStrategy b) {
            return foundation::Array{Value(std::string(sdk::enumToString(l))), Value(std::string(sdk::enumToString(q))),
                                     Value(std::string(sdk::enumToString(b)))};
        });
        return d;
    }
};

struct AudioJsModules : sdk::ModuleRegistryBase {
    std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> getModuleClasses() override {
        return {{sdk::moduleClass<audio::AudioModule>("AudioModule"), std::nullopt},
                {sdk::moduleClass<TestProbe>("TestProbe"), std::nullopt}};
    }
    std::vector<sdk::AppDelegateSubscriberClass> getAppDelegateSubscribers() override { return {}; }
    std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> getHostDelegateHandlers() override { return {}; }
    sdk::AppCodeSignEntitlements getAppCodeSignEntitlements() override {
        return sdk::AppCodeSignEntitlements::fromJSON("{}");
    }
};
inline platform::ClassRegistrar<AudioJsModules> registrar(sdk::kModuleRegistryClassName);

inline constexpr const char* kPrelude = R"JS(
const A = globalThis.A = requireNativeModule('Ambrelo');
const T = globalThis.T = requireNativeModule('TestProbe');
const report = globalThis.report = (v) => T.report(v === undefined ? null : v);
const attempt = globalThis.attempt = async (f) => {
  try { report(await f()); } catch (e) { report({ code: e.code, message: e.message }); }
};
)JS";

}  // namespace audiojs
