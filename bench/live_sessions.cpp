// Writes a login database of N live terminal sessions laid out as an ssh
// login leaves them, and keeps them alive until it is sent SIGTERM:
//   live_sessions FILE N
// Each session has a pseudo-terminal and a recorded process (standing for the
// login daemon) whose child leads a new session on that terminal, running
// `sleep`. It ends them all when it ends. "ready" is printed once the file is
// written and every leader is on its terminal.
#include "tests/support/login_record.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>
#include <vector>

namespace {

volatile sig_atomic_t stopped = 0;

void Stop(int) { stopped = 1; }

// The recorded process: starts the leader on `slave` and waits for it.
[[noreturn]] void Recorder(const std::string& slave) {
    const pid_t leader = fork();
    if (leader == 0) {
        // A session leader's first terminal opened becomes its controlling one.
        if (setsid() < 0) {
            _exit(1);
        }
        const int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
            _exit(1);
        }
        execlp("sleep", "sleep", "86400", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(leader, &status, 0);
    _exit(0);
}

// True once process `pid`'s stat names a terminal.
bool HasTerminal(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    char text[1024] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const char* close = std::strrchr(text, ')');
    long long parent = 0, group = 0, session = 0, tty = 0;
    char state = 0;
    return got > 0 && close != nullptr &&
           std::sscanf(close + 1, " %c %lld %lld %lld %lld", &state, &parent, &group, &session,
                       &tty) == 5 &&
           tty != 0;
}

// The children of `pid` as its main task lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/children";
    std::vector<pid_t> children;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        long child = 0;
        while (std::fscanf(file, "%ld", &child) == 1) {
            children.push_back(static_cast<pid_t>(child));
        }
        std::fclose(file);
    }
    return children;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: live_sessions FILE N\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    struct sigaction action {};
    action.sa_handler = Stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::vector<int> masters;
    std::vector<pid_t> recorders;
    std::vector<std::string> lines;
    for (long i = 0; i < count; ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("live_sessions: pseudo-terminal");
            return 2;
        }
        const std::string slave = ptsname(master);
        const pid_t recorder = fork();
        if (recorder == 0) {
            Recorder(slave);
        }
        masters.push_back(master);  // kept open: closing it would hang the session up
        recorders.push_back(recorder);
        lines.push_back(slave.substr(std::strlen("/dev/")));
    }
    // Every leader on its terminal before the records name it.
    std::vector<pid_t> leaders;
    for (const pid_t recorder : recorders) {
        for (int wait = 0; wait < 5000; ++wait) {
            const std::vector<pid_t> children = ChildrenOf(recorder);
            if (!children.empty() && HasTerminal(children[0])) {
                leaders.push_back(children[0]);
                break;
            }
            usleep(1000);
        }
    }
    if (leaders.size() != recorders.size()) {
        std::fprintf(stderr, "live_sessions: not every session started\n");
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::time_t written = std::time(nullptr);
    for (long i = 0; i < count; ++i) {
        const std::string address = "10.0.0." + std::to_string(i % 250 + 1);
        utmpx record = LoginRecord(USER_PROCESS, recorders[static_cast<std::size_t>(i)],
                                   "user" + std::to_string(i), lines[static_cast<std::size_t>(i)],
                                   address, address.c_str());
        FillField(record.ut_id, std::to_string(i % 1000));  // ut_id needs no zero byte
        // Written after the recorded processes began, as a login is, so that
        // each record is its process's own.
        record.ut_tv.tv_sec = static_cast<std::int32_t>(written) + static_cast<std::int32_t>(i);
        if (std::fwrite(&record, sizeof record, 1, file) != 1) {
            std::perror(argv[1]);
            return 2;
        }
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopped) {
        pause();
    }
    for (const pid_t leader : leaders) {
        kill(leader, SIGKILL);
    }
    for (const pid_t recorder : recorders) {
        kill(recorder, SIGKILL);
        waitpid(recorder, nullptr, 0);
    }
    for (const int master : masters) {
        close(master);
    }
    return 0;
}
