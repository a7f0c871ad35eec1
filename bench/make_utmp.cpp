// Writes a login database of N live user sessions, every record naming
// process PID:  make_utmp FILE N PID
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    for (long i = 0; i < count; ++i) {
        utmpx record{};
        record.ut_type = USER_PROCESS;
        record.ut_pid = pid;
        std::snprintf(record.ut_user, sizeof record.ut_user, "user%ld", i % 500);
        std::snprintf(record.ut_line, sizeof record.ut_line, "pts/%ld", i);
        std::snprintf(record.ut_id, sizeof record.ut_id, "%u", static_cast<unsigned>(i) % 1000u);
        const std::string address = "10." + std::to_string(i / 65536 % 256) + "." +
                                    std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        std::snprintf(record.ut_host, sizeof record.ut_host, "%s", address.c_str());
        inet_pton(AF_INET, address.c_str(), &record.ut_addr_v6[0]);
        record.ut_tv.tv_sec = 1766361600 + static_cast<std::int32_t>(i);
        if (std::fwrite(&record, sizeof record, 1, file) != 1) {
            std::perror(argv[1]);
            return 2;
        }
    }
    return std::fclose(file) == 0 ? 0 : 2;
}
