// Start-up, the application registry, timers, console, exit codes and the
// reporting of JavaScript errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <stdexcept>

#include "host/JsThread.h"
#include "tests/host/HostTestSupport.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::LogLevel;
using foundation::Value;
using hosttest::HostHarness;
using hosttest::TestModule;

// Each test gets a fresh harness and test module; the harness captures the native log and runs
// time virtually, so timers fire only when a test advances the clock.
class HostRuntimeTest : public ::testing::Test {
protected:
    // The module is put in the provider table before any test calls h.start, so the host built
    // there exposes it to JavaScript as NativeModules.Test.
    void SetUp() override { h.dependencies->providers["Test"] = module; }

    // True when any captured line has exactly this level and contains the text anywhere; unlike
    // logText, the category is not checked.
    bool logged(LogLevel level, std::string_view text) const {
        for (const auto& line : h.logs.lines())
            if (line.level == level && line.text.find(text) != std::string::npos) return true;
        return false;
    }

    HostHarness h;
    std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
};

TEST_F(HostRuntimeTest, RunsTheRegisteredApplicationInTheWindow) {
    h.start(R"JS(
        AppRegistry.registerComponent('main', () => (props) => NativeModules.Test.report(props));
        AppRegistry.registerRunnable('other', (parameters) => NativeModules.Test.report(parameters));
    )JS",
            std::nullopt, Dictionary{{"greeting", "hi"}});
    // Only 'main' runs at start, so there is exactly one report: the initial properties given to
    // start, passed to the component as its props.
    EXPECT_EQ(module->reports.values(), std::vector<Value>{Value(Dictionary{{"greeting", "hi"}})});
    EXPECT_FALSE(h.exitCode());

    // The cast gives null when the controller's view is not a RootView, and ASSERT_TRUE then stops
    // the test before the view is used.
    auto rootView = std::dynamic_pointer_cast<host::RootView>(h.window->rootViewController()->view());
    ASSERT_TRUE(rootView);
    EXPECT_EQ(rootView->moduleName(), "main");
    EXPECT_EQ(rootView->frame(), h.window->bounds());
    EXPECT_TRUE(h.window->isKeyWindow());
    EXPECT_FALSE(h.window->isHidden());

    // A later start runs another application on the same host.
    module->reports.clear();
    // The host instance is kept so the check below can show that the second start reuses it.
    auto host = h.factory->hostInstance();
    // A runnable gets a parameters object: rootTag 2 for this second root, and initialProps whose
    // integer 2 comes back as the double 2.0 after the trip through JavaScript.
    h.factory->start("other", h.window, Dictionary{{"n", 2}}, std::nullopt);
    // Calling the factory directly skips the drain that h.start does, so the queues are drained
    // here before the reports are read.
    h.time.drain();
    EXPECT_EQ(h.factory->hostInstance(), host);
    EXPECT_EQ(module->reports.values(),
              std::vector<Value>{Value(Dictionary{{"rootTag", 2.0}, {"initialProps", Dictionary{{"n", 2.0}}}})});
}

TEST_F(HostRuntimeTest, TimersRunOnTheVirtualClock) {
    h.start(hosttest::mainApp(R"JS(
        const log = [];
        setTimeout(() => log.push('b50'), 50);
        setTimeout((x, y) => log.push('a100:' + x + y), 100, 'p', 'q');
        clearTimeout(setTimeout(() => log.push('never'), 10));
        let n = 0;
        const interval = setInterval(() => { log.push('i' + (++n)); if (n === 3) clearInterval(interval); }, 30);
        setTimeout(() => log.push('zero'));
        globalThis.flush = () => NativeModules.Test.report(log.splice(0));
        // Ids no timer has cancel nothing.
        for (const id of [NaN, -1, 0, 1.5, Infinity]) { clearTimeout(id); clearInterval(id); }
        try { setTimeout('log.push(1)', 5); } catch (e) { log.push(e.name); }
    )JS")
                .c_str());
    // The clock is cumulative: each call moves it on by ms, runs the due timers, then flush()
    // reports and empties the log, and the first report is returned.
    auto flushAfter = [&](double ms) {
        h.time.advance(foundation::milliseconds(ms));
        module->reports.clear();
        h.evaluate("flush()");
        return module->reports.values().at(0);
    };
    // The string callback threw synchronously during startup and the zero-delay timer fired in the
    // start's drain, so both are already logged at 0 ms.
    EXPECT_EQ(flushAfter(0), Value(Array{"TypeError", "zero"}));
    EXPECT_EQ(flushAfter(29), Value(Array{}));
    // At t=30 the interval fires for the first time.
    EXPECT_EQ(flushAfter(1), Value(Array{"i1"}));
    // By t=100: b50 at 50, i2 at 60, i3 at 90 (the interval clears itself there), then a100 with
    // its extra arguments 'p' and 'q'.
    EXPECT_EQ(flushAfter(70), Value(Array{"b50", "i2", "i3", "a100:pq"}));
    // Nothing is left: the interval is cleared, and the 10 ms timer was cancelled before it could
    // run.
    EXPECT_EQ(flushAfter(1000), Value(Array{}));
}

TEST_F(HostRuntimeTest, ConsoleWritesToTheNativeLog) {
    h.start(hosttest::mainApp(R"JS(
        console.log('hello', 42, { a: [1, 'b'] }, null, undefined);
        console.warn('careful');
        console.error(new TypeError('bad thing'));
        console.log('a\u0000b', Symbol('tag'), Symbol());
    )JS")
                .c_str());
    using namespace std::string_literals;
    // A std::string literal is needed because the expected text holds a NUL, which a plain C
    // string would end at.
    EXPECT_TRUE(logged(LogLevel::Info, "a\0b Symbol(tag) Symbol()"s));
    // Arguments are joined by spaces, objects are written as JSON, and null and undefined are
    // written by name.
    EXPECT_TRUE(logged(LogLevel::Info, "hello 42 {\"a\":[1,\"b\"]} null undefined"));
    EXPECT_TRUE(logged(LogLevel::Warning, "careful"));
    EXPECT_TRUE(logged(LogLevel::Error, "TypeError: bad thing"));
}

TEST_F(HostRuntimeTest, ExitRecordsTheFirstCode) {
    h.start(hosttest::mainApp("__corvessa.exit(3); __corvessa.exit(4);").c_str());
    EXPECT_EQ(h.exitCode(), std::optional<int>(3));
    // The exit handler ran once, so the second exit call did not reach native code.
    EXPECT_EQ(h.exits, std::vector<int>{3});
}

TEST(HostJsThread, RunAndWaitCarriesTheBlocksExceptionBack) {
    host::JsThread thread;
    // runAndWait rethrows the block's exception on the calling thread.
    EXPECT_THROW(thread.runAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);
    bool ran = false;
    thread.runAndWait([&] { ran = thread.isCurrent(); });
    EXPECT_TRUE(ran);  // the thread still serves blocks, on itself
}

// A script still running once teardown begins (a loop after exit) is
// stopped: the teardown waits for the JavaScript thread and would never end.
TEST(HostExitCodes, TeardownEndsAScriptThatRunsOnAfterExit) {
    HostHarness h;
    h.delegate->url =
        foundation::URL::fileURL(hosttest::writeBundle(hosttest::mainApp("__corvessa.exit(0);\nfor (;;) {}")));
    h.factory = std::make_unique<host::HostFactory>(h.delegate);
    // h.start drains until every queue is idle, which the endless loop never allows, so the
    // factory is started here by hand and a promise waits for the exit code instead.
    std::promise<int> exited;
    h.factory->setExitHandler([&exited](int code) { exited.set_value(code); });
    h.factory->start("main", h.window, {}, std::nullopt);
    EXPECT_EQ(exited.get_future().get(), 0);  // the loop runs from here on

    // The factory's destructor waits for the JavaScript thread, so it returns only once the loop
    // has been stopped.
    h.factory.reset();  // returns once the loop has been stopped
    EXPECT_NE(h.logText("javascript").find("terminated"), std::string::npos) << h.logText();
}

// A process status keeps eight bits: a code that would wrap or truncate to
// 0 must still end the run as a failure.
TEST(HostExitCodes, CodesOutsideAProcessStatusExitWithOne) {
    // 256 would wrap to 0 and 0.5 would truncate to 0, so both give 1; the string '7' gives 7, and
    // an empty argument list gives 0.
    const std::pair<const char*, int> cases[] = {
        {"0", 0},   {"255", 255}, {"256", 1},      {"1e10", 1}, {"2 ** 31", 1}, {"-1", 1},
        {"0.5", 1}, {"NaN", 1},   {"Infinity", 1}, {"'7'", 7},  {"", 0},
    };
    // Each case needs its own harness, because a host keeps only the first exit code.
    for (const auto& [code, expected] : cases) {
        HostHarness h;
        h.start(hosttest::mainApp("__corvessa.exit(" + std::string(code) + ");").c_str());
        EXPECT_EQ(h.exitCode(), std::optional<int>(expected)) << "exit(" << code << ")";
    }
}

// Each broken start is reported on the native log with what JavaScript
// knows of the place, and ends the run with exit code 1.
struct BrokenBundle {
    const char* name;
    const char* source;  // null: no bundle URL at all
    std::vector<const char*> expectedInLog;
};
// gtest prints the case name instead of the struct's raw bytes.
void PrintTo(const BrokenBundle& c, std::ostream* os) { *os << c.name; }

class HostBrokenBundleTest : public HostRuntimeTest, public ::testing::WithParamInterface<BrokenBundle> {};

TEST_P(HostBrokenBundleTest, IsReportedWithFileAndLineAndExitsNonZero) {
    const auto& c = GetParam();
    // A null source leaves delegate->url unset, which the NoBundleURL case needs.
    h.start(c.source);
    // Advancing 10 ms lets the 5 ms timer of UncaughtInTimer fire.
    h.time.advance(foundation::milliseconds(10));
    EXPECT_EQ(h.exitCode(), std::optional<int>(1)) << h.logText();
    for (const char* text : c.expectedInLog)
        EXPECT_NE(h.logText("javascript").find(text), std::string::npos) << text << "\n" << h.logText();
}

// Case names become test names, so each must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostBrokenBundleTest,
    ::testing::Values(
        BrokenBundle{"NoBundleURL", nullptr, {"No bundle URL present"}},
        BrokenBundle{"SyntaxError", "const ok = 1;\n\nconst broken = ;\n", {"SyntaxError", "main.jsbundle:3"}},
        BrokenBundle{"UncaughtAtTopLevel",
                     "\nfunction f() { missing.call(); }\nf();\n",
                     {"Uncaught exception: ReferenceError: Can't find variable: missing", "main.jsbundle:2:"}},
        BrokenBundle{
            "UncaughtInTimer",
            "AppRegistry.registerRunnable('main', () => {\n  setTimeout(() => {\n    throw new Error('late');\n  }, 5);\n});\n",
            {"Uncaught exception: Error: late", "main.jsbundle:3:"}},
        // A thrown object says what it likes about where it came from.
        BrokenBundle{"ThrownObjectWithOddPlace",
                     "throw { sourceURL: 'odd.js', line: 1e20, column: NaN, toString() { return 'odd'; } };\n",
                     {"Uncaught exception: odd (odd.js)"}},
        BrokenBundle{"UnknownApplication",
                     "AppRegistry.registerRunnable('other', () => {});",
                     {"\"main\" has not been registered"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HostRuntimeTest, MissingBundleFileIsReportedWithItsPath) {
    h.delegate->url = foundation::URL::fileURL("/nonexistent/corvessa/main.jsbundle");
    // start only sets the URL when the source is not null, so the missing path set above is kept.
    h.start(nullptr);
    EXPECT_EQ(h.exitCode(), std::optional<int>(1));
    EXPECT_NE(
        h.logText().find("Could not read the bundle: No such file or directory (/nonexistent/corvessa/main.jsbundle)"),
        std::string::npos)
        << h.logText();
}

// A bundle path that names no regular file is a bundle that cannot be read:
// a pipe would block the JavaScript thread (and the teardown after it) for
// ever, and a directory or a device would run as an empty script.
TEST(HostSpecialBundleFiles, AreReportedAsUnreadableAndExitNonZero) {
    // The empty bundle gives a fresh directory, which holds the fifo and is itself the directory
    // case.
    const auto folder = hosttest::writeBundle("").parent_path();
    const auto pipe = folder / "pipe.jsbundle";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {pipe, "not a regular file"},
        {folder, "Is a directory"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        HostHarness h;
        h.delegate->url = foundation::URL::fileURL(path);
        h.start(nullptr);
        EXPECT_EQ(h.exitCode(), std::optional<int>(1)) << path;
        EXPECT_NE(h.logText().find("Could not read the bundle: " + std::string(reason) + " (" + path.string() + ")"),
                  std::string::npos)
            << h.logText();
    }
}

TEST_F(HostRuntimeTest, UnhandledRejectionIsReportedButDoesNotEndTheRun) {
    h.start(hosttest::mainApp("\nPromise.reject(new Error('nobody listens'));\n").c_str());
    h.time.advance(foundation::milliseconds(1));
    EXPECT_FALSE(h.exitCode());
    EXPECT_NE(h.logText().find("Unhandled promise rejection: Error: nobody listens"), std::string::npos) << h.logText();
    EXPECT_NE(h.logText().find("main.jsbundle:3:"), std::string::npos) << h.logText();
}

TEST_F(HostRuntimeTest, SourceURLPrefersTheBridgesOwnBundle) {
    host::DefaultHostFactoryDelegate plain;
    auto own = foundation::URL::parse("file:///own/main.jsbundle");
    // A bridge that carries its own bundle URL is used; without one, the default delegate answers
    // nothing.
    EXPECT_EQ(plain.sourceURLForBridge(host::HostBridge{own}), own);
    EXPECT_EQ(plain.sourceURLForBridge(host::HostBridge{}), std::nullopt);
    h.delegate->url = foundation::URL::parse("file:///delegate/main.jsbundle");
    EXPECT_EQ(h.delegate->sourceURLForBridge(host::HostBridge{}), h.delegate->url);
    // The test delegate falls back to its url only when the bridge has no URL of its own.
    EXPECT_EQ(h.delegate->sourceURLForBridge(host::HostBridge{own}), own);
}

}  // namespace
