// Writes a login-records file of user sessions for the fleet test's hosts, in
// this build's layout or in that of the machine named:
//   quarrow_write_records [--machine MACHINE] FILE [USER LINE HOST PID]...
// A HOST written NAME=ADDRESS is host NAME with the IPv4 or IPv6 address
// ADDRESS. A PID written PID@SECONDS is recorded at that time (seconds since
// 1970); else a record of this build's layout holds no time, and one of
// another machine's the time of writing.
#include "platform/linux/record_layouts.h"
#include "tests/support/login_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    const RecordLayout* layout = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--machine") == 0) {
        layout = RecordLayoutOf(argv[2], 0);
        if (layout == nullptr) {
            std::fprintf(stderr, "%s: no layout for %s\n", argv[0], argv[2]);
            return 2;
        }
        first = 3;
    }
    if (argc <= first || (argc - first - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: %s [--machine MACHINE] FILE [USER LINE HOST PID]...\n",
                     argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[first], "wb");
    if (file == nullptr) {
        std::perror(argv[first]);
        return 1;
    }
    for (int i = first + 1; i + 3 < argc; i += 4) {
        std::string host = argv[i + 2];
        std::string address;
        if (const std::size_t equals = host.find('='); equals != std::string::npos) {
            address = host.substr(equals + 1);
            host.resize(equals);
        }
        const char* recorded = address.empty() ? nullptr : address.c_str();
        const std::string pid = argv[i + 3];
        const std::size_t at = pid.find('@');
        const bool timed = at != std::string::npos;
        const std::int64_t seconds =
            timed ? std::atoll(pid.c_str() + at + 1) : static_cast<std::int64_t>(time(nullptr));
        std::string bytes;
        if (layout != nullptr) {
            bytes = LaidOutRecord(*layout, USER_PROCESS, std::atoi(pid.c_str()), argv[i],
                                  argv[i + 1], host, recorded, seconds);
        } else {
            utmpx record = LoginRecord(USER_PROCESS, std::atoi(pid.c_str()), argv[i],
                                       argv[i + 1], host, recorded);
            record.ut_tv.tv_sec = timed ? static_cast<std::int32_t>(seconds) : 0;
            bytes = RecordBytes(record);
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::perror(argv[first]);
            return 1;
        }
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
