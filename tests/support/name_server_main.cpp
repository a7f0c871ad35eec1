// A name server that answers every query one way, until it is killed:
//   quarrow_name_server ADDRESS PORT servfail|refused|nxdomain|nodata|silent
#include "tests/support/name_server.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Answer answer;
    } answers[] = {
        {"nxdomain", Answer::NoSuchName}, {"nodata", Answer::NoData},
        {"servfail", Answer::ServerFailure}, {"refused", Answer::Refused},
        {"silent", Answer::Silence},
    };
    if (argc != 4) {
        std::fputs("usage: quarrow_name_server ADDRESS PORT ANSWER\n", stderr);
        return 2;
    }
    for (const auto& known : answers) {
        if (std::string(argv[3]) == known.name) {
            // atoi gives 0 for text that is no number, and port 0 leaves the choice of port to the
            // system.
            const int fd = BindNameServer(argv[1], static_cast<unsigned>(std::atoi(argv[2])));
            if (fd < 0) {
                std::perror("quarrow_name_server");
                return 1;
            }
            // Nothing sets this flag, so ServeQueries does not return and the process serves until
            // a signal ends it. The message after the loop is therefore reached only when no name
            // matched, with status 2 as for a wrong argument count.
            const std::atomic<bool> never{false};
            ServeQueries(fd, known.answer, never);
        }
    }
    std::fputs("quarrow_name_server: unknown answer\n", stderr);
    return 2;
}
