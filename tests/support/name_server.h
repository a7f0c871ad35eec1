// A name server for the tests that answers every query one way: with an
// error code and no records, echoing the question, or never at all; or one
// that answers with records of its own.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>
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

// Hands each query that comes to `fd` to reply(query, length) and sends
// back what it gives (nothing: no reply), until *stop is set, looking at it
// every 50 ms.
template <typename Reply>
void ServeEachQuery(int fd, const std::atomic<bool>& stop, Reply reply) {
    while (!stop) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) {
            continue;
        }
        unsigned char query[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 12) {
            continue;
        }
        const std::string answer = reply(query, static_cast<std::size_t>(got));
        if (!answer.empty()) {
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
    }
}

// Answers the queries that come to `fd` by `answer` until *stop is set.
inline void ServeQueries(int fd, Answer answer, const std::atomic<bool>& stop) {
    ServeEachQuery(fd, stop, [answer](unsigned char* message, std::size_t got) {
        if (answer == Answer::Silence) {
            return std::string();
        }
        const unsigned codes[] = {3, 0, 2, 5};
        message[2] = static_cast<unsigned char>(0x80 | (message[2] & 0x01));  // QR, and RD kept
        message[3] = static_cast<unsigned char>(0x80 | codes[static_cast<int>(answer)]);
        // The question stays; no answer, authority or additional records.
        std::memset(message + 6, 0, 6);
        return std::string(reinterpret_cast<const char*>(message), got);
    });
}

// A name in a message's form: each label after its length, then a zero.
// A label may hold any byte, a "." too, as only the lengths split them.
inline std::string WireName(const std::vector<std::string>& labels) {
    std::string wire;
    for (const std::string& label : labels) {
        wire += static_cast<char>(label.size());
        wire += label;
    }
    return wire + '\0';
}

// A record that the name server below answers with, for a question of
// `name` (in a message's form) and `type`: its data as the message holds it.
struct ServedRecord {
    std::string name;
    unsigned type;
    std::string data;
};

// The data of a SRV record.
inline std::string SrvData(unsigned port, const std::vector<std::string>& target) {
    return std::string{0, 0, 0, 0, static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)} +
           WireName(target);
}

// Answers each query that comes to `fd` with the records of its question,
// until *stop is set; a question of none has an empty answer.
inline void ServeRecords(int fd, const std::vector<ServedRecord>& records,
                         const std::atomic<bool>& stop) {
    ServeEachQuery(fd, stop, [&records](const unsigned char* query, std::size_t got) {
        // The question's name runs from byte 12 to its zero, then its type.
        std::size_t end = 12;
        while (end < got && query[end] != 0) {
            end += 1 + query[end];
        }
        if (end + 5 > got) {
            return std::string();
        }
        const std::string name(reinterpret_cast<const char*>(query) + 12, end + 1 - 12);
        const unsigned type = (query[end + 1] << 8) | query[end + 2];
        std::string reply(reinterpret_cast<const char*>(query), end + 5);
        reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // QR, AA, and RD kept
        reply[3] = static_cast<char>(0x80);
        unsigned count = 0;
        for (const ServedRecord& record : records) {
            if (record.name != name || record.type != type) {
                continue;
            }
            ++count;
            // The owner points back at the question's name, at byte 12.
            reply += std::string{static_cast<char>(0xC0), 12, 0, static_cast<char>(type), 0, 1,
                                 0, 0, 0, 60, static_cast<char>(record.data.size() >> 8),
                                 static_cast<char>(record.data.size() & 0xFF)};
            reply += record.data;
        }
        reply[6] = 0;
        reply[7] = static_cast<char>(count);
        std::memset(&reply[8], 0, 4);
        return reply;
    });
}

// A name server on 127.0.0.1, on a port of the system's choosing, that
// answers on a thread of its own until it is destroyed: every query one
// way, or with records of its own.
class NameServer {
public:
    explicit NameServer(Answer answer)
        : NameServer([answer](int fd, const std::atomic<bool>& stop) {
              ServeQueries(fd, answer, stop);
          }) {}
    explicit NameServer(std::vector<ServedRecord> records)
        : NameServer([records = std::move(records)](int fd, const std::atomic<bool>& stop) {
              ServeRecords(fd, records, stop);
          }) {}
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
    explicit NameServer(std::function<void(int, const std::atomic<bool>&)> serve)
        : fd_(BindNameServer("127.0.0.1", 0)),
          thread_([this, serve = std::move(serve)] { serve(fd_, stop_); }) {}
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
