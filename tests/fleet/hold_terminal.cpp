// Runs a command as the leader of a session on a real pseudo-terminal numbered
// 256 or above, for the fleet test: opens pseudo-terminals until one is, runs
// the command in a session of its own with that terminal as its controlling
// terminal, prints the terminal's line ("pts/N") and waits for the command.
// Stopping this process hangs the terminal up, which ends the command.
//   quarrow_hold_terminal COMMAND [ARGUMENT]...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT]...\n", argv[0]);
        return 2;
    }
    std::vector<int> masters;
    std::string slave;
    for (int i = 0; i < 4096 && slave.empty(); ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("posix_openpt");
            return 1;
        }
        const char* name = ptsname(master);
        if (name == nullptr || std::strncmp(name, "/dev/pts/", 9) != 0) {
            std::perror("ptsname");
            return 1;
        }
        masters.push_back(master);
        if (std::atoi(name + 9) >= 256) {
            slave = name;
        }
    }
    if (slave.empty()) {
        std::fprintf(stderr, "%s: no pseudo-terminal numbered 256 or above\n", argv[0]);
        return 1;
    }
    // Only the last one is needed now: its number stays while it is open.
    for (std::size_t i = 0; i + 1 < masters.size(); ++i) {
        close(masters[i]);
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        // A session leader without a terminal takes the first one it opens.
        if (setsid() < 0) {
            _exit(126);
        }
        const int terminal = open(slave.c_str(), O_RDWR);
        if (terminal < 0 || dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 ||
            dup2(terminal, 2) < 0) {
            _exit(126);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::printf("%s\n", slave.c_str() + 5);
    std::fflush(stdout);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
