// Writes a login-records file of user sessions for the fleet test's hosts:
//   quarrow_write_records FILE [USER LINE HOST PID]...
#include "tests/support/login_record.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: %s FILE [USER LINE HOST PID]...\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (int i = 2; i + 3 < argc; i += 4) {
        const utmpx record =
            LoginRecord(USER_PROCESS, std::atoi(argv[i + 3]), argv[i], argv[i + 1], argv[i + 2]);
        if (std::fwrite(&record, sizeof record, 1, file) != 1) {
            std::perror(argv[1]);
            return 1;
        }
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
