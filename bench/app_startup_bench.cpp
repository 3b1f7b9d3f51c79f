// Whole-process start-up of the application beside gst-launch-1.0, each pair
// run side by side in the same iteration (fork/exec; gst-launch-1.0 until
// wait4 reaps it), and the first use of the queue player module:
//  - to the first JavaScript line: a bundle whose first line prints a marker
//    and exits, timed until the marker reaches the benchmark, against
//    `gst-launch-1.0 -q fakesrc num-buffers=1 ! fakesink`;
//  - to the first audio of a 5 s WAV (CORVESSA_AUDIO_OUTPUT=null): a bundle
//    that sets the queue player up, adds the file, plays, prints a marker at
//    the first "playing" state and exits, timed until the marker arrives,
//    against `gst-launch-1.0 filesrc ! decodebin ! audioconvert ! fakesink
//    num-buffers=1` on the same file;
//  - the time the first getEnforcing('NativeVerdimo') holds the JavaScript
//    thread, as the bundle reads it.
// The app runs from a bundle folder of its own: a copy of the built
// executable beside the bundle the benchmark writes. Counters: app_ms (to
// the marker), app_exit_ms (until the app is reaped), gst_launch_ms and the
// ratio app_ms / gst_launch_ms; js_blocked_ms for the first use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bundle/tools/WavWriter.h"

namespace {

namespace fs = std::filesystem;

struct ChildTimes {
    double marker = -1;  // seconds until the marker reached the output, -1 when it never did
    double reaped = -1;  // seconds until reaped, -1 when the child did not exit with status 0
};

// Runs args (with extra NAME=value environment entries) with its standard
// output and error read into output (when given) and timed: until marker
// first shows in them (when given) and until the child is reaped.
ChildTimes runChild(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                    const std::string& marker = {}, std::string* output = nullptr) {
    ChildTimes times;
    const bool reading = output || !marker.empty();
    std::string scratch;
    if (!output) output = &scratch;
    int pipeFds[2] = {-1, -1};
    if (reading && pipe(pipeFds) != 0) return times;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_RDWR);
        int out = reading ? pipeFds[1] : null;
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (reading) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while (pid > 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            output->append(buffer, size_t(n));
            if (times.marker < 0 && !marker.empty() && output->find(marker) != std::string::npos)
                times.marker = since();
        }
        close(pipeFds[0]);
    }
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, nullptr) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return times;
    times.reaped = since();
    return times;
}

// A folder holding a copy of the application and the given bundle (and a
// 5 s tone beside it), removed with the object.
struct AppBundle {
    fs::path dir;
    fs::path executable;
    fs::path wav;
    bool ok = false;

    explicit AppBundle(const std::string& name, const std::string& source) {
        dir = fs::temp_directory_path() / ("corvessa-startup-bench-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        executable = dir / "Corvessa";
        wav = dir / "tone.wav";
        std::error_code error;
        fs::copy_file(CORVESSA_APP_EXECUTABLE, executable, error);
        std::ofstream(dir / "main.jsbundle") << source;
        ok = !error && wav::writeSineWav(wav.string(), 440, 5);
    }
    ~AppBundle() { fs::remove_all(dir); }
};

constexpr const char* kMarker = "corvessa-bench-marker";

// Both children per iteration, so load on the machine touches both alike.
void runPair(benchmark::State& state, const AppBundle& app, const std::vector<std::string>& appEnvironment,
             const std::vector<std::string>& baseline) {
    if (!app.ok) {
        state.SkipWithError("could not make the application bundle");
        return;
    }
    double ours = 0, oursToExit = 0, theirs = 0;
    for (auto _ : state) {
        const ChildTimes a = runChild({app.executable.string()}, appEnvironment, kMarker);
        const ChildTimes b = runChild(baseline);
        if (a.marker < 0 || a.reaped < 0 || b.reaped < 0) {
            state.SkipWithError(b.reaped < 0 ? "gst-launch-1.0 failed" : "the application failed");
            return;
        }
        ours += a.marker;
        oursToExit += a.reaped;
        theirs += b.reaped;
    }
    state.counters["app_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["app_exit_ms"] = benchmark::Counter(oursToExit * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["gst_launch_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / theirs;
}

void BM_ColdStartToFirstJsLine(benchmark::State& state) {
    static const AppBundle app("first-line", std::string("console.log('") + kMarker + "'); __corvessa.exit(0);\n");
    runPair(state, app, {}, {"gst-launch-1.0", "-q", "fakesrc", "num-buffers=1", "!", "fakesink"});
}
BENCHMARK(BM_ColdStartToFirstJsLine)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the marker and exits 0 at the first "playing" state, exits 1 on an
// error or a rejection.
constexpr const char* kFirstAudioBundle = R"JS('use strict';
const here = new Error().sourceURL;
const wav = `file://${here.slice(0, here.lastIndexOf('/'))}/tone.wav`;
AppRegistry.registerRunnable('main', () => {
  const player = TurboModuleRegistry.getEnforcing('NativeVerdimo');
  const events = new NativeEventEmitter(player);
  events.addListener('playback-state', ({ state }) => {
    if (state === 'playing') { console.log('corvessa-bench-marker'); __corvessa.exit(0); }
  });
  events.addListener('playback-error', () => __corvessa.exit(1));
  player.setupPlayer({})
    .then(() => player.add([{ url: wav, title: 'tone' }]))
    .then(() => player.play())
    .catch(() => __corvessa.exit(1));
});
)JS";

void BM_ProcessToFirstAudio(benchmark::State& state) {
    static const AppBundle app("first-audio", kFirstAudioBundle);
    runPair(state, app, {"CORVESSA_AUDIO_OUTPUT=null"},
            {"gst-launch-1.0", "filesrc", "location=" + app.wav.string(), "!", "decodebin", "!", "audioconvert", "!",
             "fakesink", "num-buffers=1"});
}
BENCHMARK(BM_ProcessToFirstAudio)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long the first getEnforcing('NativeVerdimo') holds the JavaScript thread
// when the application calls it as soon as it runs, while GStreamer may still
// be starting up beside it; JavaScript's clock counts whole milliseconds, so
// the average over the runs is what tells.
constexpr const char* kFirstUseBundle = R"JS('use strict';
AppRegistry.registerRunnable('main', () => {
  const before = Date.now();
  TurboModuleRegistry.getEnforcing('NativeVerdimo');
  console.log(`getEnforcing ${Date.now() - before} ms`);
  __corvessa.exit(0);
});
)JS";

void BM_FirstGetEnforcingOnJsThread(benchmark::State& state) {
    static const AppBundle app("first-use", kFirstUseBundle);
    if (!app.ok) {
        state.SkipWithError("could not make the application bundle");
        return;
    }
    double blockedMs = 0;
    for (auto _ : state) {
        std::string output;
        const std::string marker = "getEnforcing ";
        const auto at = runChild({app.executable.string()}, {}, {}, &output).reaped < 0 ? std::string::npos
                                                                                       : output.find(marker);
        if (at == std::string::npos) {
            state.SkipWithError("the application failed");
            return;
        }
        blockedMs += std::strtod(output.c_str() + at + marker.size(), nullptr);
    }
    state.counters["js_blocked_ms"] = benchmark::Counter(blockedMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstGetEnforcingOnJsThread)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
