/*
 * Builds a bundle directory for each run that holds the harness script followed by the chosen
 * suite, then starts a host whose only module provider is a Verdimo registered as "NativeVerdimo".
 * The exit handler stores the first exit code under a mutex, and the caller's wait function polls
 * that code through the finished predicate. The host is invalidated and destroyed before the
 * result is read. The output keeps captured log lines in the JavaScript category or at error level
 * and above, and the directory is removed at the end.
 */
#include "tests/queueplayer/JsSuite.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/Log.h"
#include "host/HostFactory.h"
#include "host/NativeLog.h"
#include "platform/app/UIWindow.h"
#include "queueplayer/Verdimo.h"
#include "tests/queueplayer/HostStubs.h"

namespace queueplayer::testsupport {

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

SuiteResult runJsSuite(const std::string& file, const foundation::Dictionary& props,
                       const std::function<void(const std::function<bool()>& finished)>& wait) {
    // The process id plus this counter keeps directory names apart across concurrent test
    // processes and across repeated runs in one process, for example corvessa-qp-js-4242-0, then
    // -1.
    static std::atomic<int> counter{0};
    const fs::path source = QUEUEPLAYER_JS_DIR;
    const fs::path dir =
        fs::temp_directory_path() / ("corvessa-qp-js-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
    // The newline stops the harness's last line from running into the suite's first line.
    std::ofstream(dir / "main.jsbundle", std::ios::binary) << readFile(source / "harness.js") << "\n"
                                                           << readFile(source / file);

    // Created before the host starts, so lines logged during the run can be read back at the end.
    foundation::LogCapture logs;
    auto dependencies = std::make_shared<ModulesOnlyDependencies>();
    auto verdimo = std::make_shared<Verdimo>();
    dependencies->providers["NativeVerdimo"] = verdimo;
    auto delegate = std::make_shared<BundleDelegate>();
    delegate->url = foundation::URL::fileURL(dir / "main.jsbundle");
    delegate->setDependencyProvider(dependencies);
    auto window = std::make_shared<platform::UIWindow>(platform::CGRect{{0, 0}, {390, 844}});

    std::mutex mutex;
    std::optional<int> exitCode;
    auto factory = std::make_unique<host::HostFactory>(delegate);
    // Only the first code is kept. The mutex guards exitCode, which the handler, the finished
    // predicate and the result copy all share.
    factory->setExitHandler([&](int code) {
        std::lock_guard lock(mutex);
        if (!exitCode) exitCode = code;
    });
    factory->start("main", window, props, std::nullopt);
    wait([&] {
        std::lock_guard lock(mutex);
        return exitCode.has_value();
    });
    // The host is invalidated and destroyed before exitCode is read, so nothing writes it after
    // the copy.
    factory->invalidate();
    factory.reset();

    SuiteResult result;
    {
        std::lock_guard lock(mutex);
        result.exitCode = exitCode;
    }
    for (const auto& line : logs.lines()) {
        if (line.category == host::kJavaScriptLogCategory || line.level >= foundation::LogLevel::Error) {
            result.output += line.text + "\n";
        }
    }
    // The error_code overload keeps a failed removal from throwing and losing the result.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}

}  // namespace queueplayer::testsupport
