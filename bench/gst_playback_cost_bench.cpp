// Whole-process CPU cost of playing a 60 s 44.1 kHz stereo MP3 to a WAV file
// as fast as decoding allows: through the player classes on the GStreamer
// backend (this program re-run as a child; the asset's keys load first, as
// in the application) beside gst-launch-1.0 doing the
// same decode to wavenc/filesink. Each child's user + system time comes from
// wait4; the counters report both and their ratio.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gst_bench_support.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kChildFlag = "--play-to-wav";

// Loads the asset's keys and plays source to out through AVPlayer, as the
// application does; the child's whole job.
int playToWav(const char* source, const char* out) { return gstbench::playToWav(source, out, nullptr, true) ? 0 : 1; }

// Runs argv as a child and returns its CPU seconds (user + system), or -1.
double childCpuSeconds(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using gstbench::Media;

std::string self;

void BM_PlayToWavCpu(benchmark::State& state) {
    static Media media(2584);  // 60 s
    if (media.mp3.empty()) {
        state.SkipWithError("could not make the MP3");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double a = childCpuSeconds({self, kChildFlag, media.mp3.string(), (media.dir / "ours.wav").string()});
        double b = childCpuSeconds({"gst-launch-1.0", "-q", "filesrc", "location=" + media.mp3.string(), "!",
                                    "decodebin", "!", "audioconvert", "!", "wavenc", "!", "filesink",
                                    "location=" + (media.dir / "theirs.wav").string()});
        if (a < 0 || b < 0) {
            state.SkipWithError("a child failed");
            return;
        }
        ours += a;
        theirs += b;
    }
    state.counters["player_cpu_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["gst_launch_cpu_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_PlayToWavCpu)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) return playToWav(argv[2], argv[3]);
    self = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
