// A name server for the tests that answers every query one way: with an
// error code and no records, echoing the question, or never at all.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// How the name server answers every query.
enum class Answer { NoSuchName, NoData, ServerFailure, Refused, Silence };

// A UDP socket bound to IPv4 `address` and `port` (0: one of the system's
// choosing), or -1.
inline int BindNameServer(const char* address, unsigned port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// The port that socket `fd` is bound to.
inline unsigned BoundPort(int fd) {
    sockaddr_in where{};
    socklen_t size = sizeof where;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0
               ? ntohs(where.sin_port)
               : 0;
}

// Answers the queries that come to `fd` by `answer` until *stop is set,
// looking at it every 50 ms.
inline void ServeQueries(int fd, Answer answer, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) {
            continue;
        }
        unsigned char message[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 12 || answer == Answer::Silence) {
            continue;
        }
        const unsigned codes[] = {3, 0, 2, 5};
        message[2] = static_cast<unsigned char>(0x80 | (message[2] & 0x01));  // QR, and RD kept
        message[3] = static_cast<unsigned char>(0x80 | codes[static_cast<int>(answer)]);
        // The question stays; no answer, authority or additional records.
        std::memset(message + 6, 0, 6);
        sendto(fd, message, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
               size);
    }
}

// A name server on 127.0.0.1, on a port of the system's choosing, that
// answers on a thread of its own until it is destroyed.
class NameServer {
public:
    explicit NameServer(Answer answer)
        : fd_(BindNameServer("127.0.0.1", 0)),
          thread_([this, answer] { ServeQueries(fd_, answer, stop_); }) {}
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;
    ~NameServer() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    unsigned port() const { return BoundPort(fd_); }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
