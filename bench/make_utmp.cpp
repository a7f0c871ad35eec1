// Writes a login database of N live user sessions, every record naming
// process PID:  make_utmp FILE N PID
#include "tests/support/login_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utmpx.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_utmp FILE N PID\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    const auto pid = static_cast<pid_t>(std::strtol(argv[3], nullptr, 10));
    const std::time_t written = std::time(nullptr);
    for (long i = 0; i < count; ++i) {
        const std::string address = "10." + std::to_string(i / 65536 % 256) + "." +
                                    std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        utmpx record = LoginRecord(USER_PROCESS, pid, "user" + std::to_string(i % 500),
                                   "pts/" + std::to_string(i), address, address.c_str());
        FillField(record.ut_id, std::to_string(i % 1000));  // ut_id needs no zero byte
        // Written after the recorded processes began, as a login is, so that
        // each record is its process's own.
        record.ut_tv.tv_sec = static_cast<std::int32_t>(written) + static_cast<std::int32_t>(i);
        if (std::fwrite(&record, sizeof record, 1, file) != 1) {
            std::perror(argv[1]);
            return 2;
        }
    }
    return std::fclose(file) == 0 ? 0 : 2;
}
