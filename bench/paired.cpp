// Times two commands in paired runs, their order turning with every round so
// that neither always runs first, with their output sent to /dev/null:
//   paired ROUNDS CMD_A [ARG...] -- CMD_B [ARG...]
// Prints for each its wall time's median and its 10th and 90th percentiles,
// then the ratio A/B of the medians and the median and percentiles of the
// rounds' own ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The wall time of one run of `argv` in seconds, or a negative value when it
// could not be run or failed.
double TimeRun(char** argv) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) {
            _exit(126);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

// The value at fraction `at` (0 to 1) of the sorted values, the nearest rank.
double Percentile(std::vector<double> values, double at) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(at * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

void Print(const char* name, const std::vector<double>& values, double scale, const char* unit) {
    std::printf("%-8s median %8.3f %s   p10 %8.3f   p90 %8.3f\n", name,
                Percentile(values, 0.5) * scale, unit, Percentile(values, 0.1) * scale,
                Percentile(values, 0.9) * scale);
}

}  // namespace

int main(int argc, char** argv) {
    int split = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            split = i;
            break;
        }
    }
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (rounds < 1 || split < 3 || split == argc - 1) {
        std::fprintf(stderr, "usage: paired ROUNDS CMD_A [ARG...] -- CMD_B [ARG...]\n");
        return 2;
    }
    argv[split] = nullptr;
    char** commands[2] = {argv + 2, argv + split + 1};
    std::vector<double> times[2];
    std::vector<double> ratios;
    for (long round = 0; round < rounds; ++round) {
        double took[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (k + static_cast<int>(round)) % 2;
            took[which] = TimeRun(commands[which]);
            if (took[which] < 0) {
                std::fprintf(stderr, "paired: %s could not be run or failed\n",
                             commands[which][0]);
                return 1;
            }
        }
        times[0].push_back(took[0]);
        times[1].push_back(took[1]);
        ratios.push_back(took[0] / took[1]);
    }
    std::printf("%ld rounds\n", rounds);
    Print("A", times[0], 1000, "ms");
    Print("B", times[1], 1000, "ms");
    std::printf("A/B of the medians %.2f\n", Percentile(times[0], 0.5) / Percentile(times[1], 0.5));
    Print("A/B", ratios, 1, "  ");
    return 0;
}
