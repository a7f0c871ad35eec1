#include "platform/linux/servers/server_list.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_testing.h"
#include "platform/linux/remote/ssh.h"
#include "platform/linux/servers/names.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// The name server that the tests put in place of the resolver file's.
std::optional<sockaddr_in> TestNameServer;

// A resolver state of our own, with its short wait, closed on every path.
struct Resolver {
    struct __res_state state {};
    bool ready = false;
    Resolver() {
        if (res_ninit(&state) == 0) {
            ready = true;
            state.retrans = 1;
            state.retry = 1;
            if (TestNameServer) {
                state.nscount = 1;
                state.nsaddr_list[0] = *TestNameServer;
            }
        }
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;
    ~Resolver() {
        if (ready) {
            res_nclose(&state);
        }
    }
};

// Hands the answer section's records of `type` for `name` to use() with the
// message and the record; says what the query came to.
template <typename Use>
DnsOutcome ForEachAnswer(Resolver& resolver, const std::string& name, ns_type type, Use use) {
    unsigned char answer[NS_MAXMSG];
    std::memset(answer, 0, HFIXEDSZ);
    errno = 0;
    const int length =
        res_nquery(&resolver.state, name.c_str(), ns_c_in, type, answer, sizeof answer);
    if (length < 0) {
        std::string reason;
        const DnsOutcome outcome = OutcomeOfFailedQuery(answer, sizeof answer, errno, &reason);
        if (outcome == DnsOutcome::Failed) {
            SayForDebug("the DNS query for " + name + " failed: " + reason);
        }
        return outcome;
    }
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0) {
        SayForDebug("the DNS answer for " + name + " cannot be read");
        return DnsOutcome::Failed;
    }
    bool any = false;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) == 0 && ns_rr_type(record) == type) {
            use(message, record);
            any = true;
        }
    }
    return any ? DnsOutcome::Answered : DnsOutcome::NoRecords;
}

// Expands the name at `at` within the message; empty when it cannot be.
std::string ExpandedName(const ns_msg& message, const unsigned char* at) {
    char name[NS_MAXDNAME];
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), at, name, sizeof name) < 0) {
        return std::string();
    }
    return name;
}

// The names of the servers file; nothing when there is none.
ServerSource ServersFromFile(std::vector<ListedServer>* listed) {
    std::vector<std::string> names;
    switch (ReadServersFile(&names)) {
    case ServersFile::Listed: break;
    case ServersFile::Failed: return ServerSource::Failed;
    case ServersFile::Absent: return ServerSource::Nothing;
    }
    for (const std::string& name : names) {
        listed->push_back(ListedServer{UnitsFromBytes(name), std::u16string(), 0});
    }
    return ServerSource::Listed;
}

// The DNS-SD records of this computer's DNS domain; nothing in a workgroup,
// whose name is no DNS name.
ServerSource ServersFromDomain(std::vector<ListedServer>* listed) {
    const std::optional<std::string> resolver = ResolverText();
    const std::optional<std::string> domain =
        DomainFromNames(HostName(), resolver ? *resolver : std::string());
    if (!domain) {
        SayForDebug("server list: no DNS domain, so no DNS-SD records");
        return ServerSource::Nothing;
    }
    const std::string records = "DNS-SD records of _ssh._tcp." + PrintableBytes(*domain);
    switch (ServersFromDnsSd(*domain, listed)) {
    case DnsOutcome::Answered:
        SayForDebug("server list: the " + records);
        return ServerSource::Listed;
    case DnsOutcome::NoRecords: break;
    // A name server that fails is no domain without servers.
    case DnsOutcome::Failed: return ServerSource::Failed;
    }
    SayForDebug("server list: no " + records);
    return ServerSource::Nothing;
}

}  // namespace

bool ListServers(std::vector<ListedServer>* listed) {
    listed->clear();
    ServerSource source = ServersFromFile(listed);
    if (source == ServerSource::Nothing) {
        source = ServersFromDomain(listed);
    }
    if (source != ServerSource::Nothing) {
        return source == ServerSource::Listed;
    }
    SayForDebug("server list: this computer alone");
    listed->push_back(
        ListedServer{UnitsFromBytes(ComputerNameFromHostName(HostName())), std::u16string(), 0});
    return true;
}

ServersFile ReadServersFile(std::vector<std::string>* names) {
    const char* chosen = std::getenv("QUARROW_SERVERS");
    const std::string named = chosen != nullptr ? chosen : "";
    std::vector<std::string> places;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0) {
        places.push_back(std::string(config) + "/quarrow/servers");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        places.push_back(std::string(home) + "/.config/quarrow/servers");
    }
    places.push_back("/etc/quarrow/servers");
    // The last file asked for, and why it could not be read, for the debug
    // lines; the lines of the one read, to tell which names ssh will refuse.
    std::string path;
    int error = 0;
    FileRead last = FileRead::Missing;
    std::vector<ServerLine> lines;
    const ServersFile outcome = ReadServersFileAt(
        chosen != nullptr ? &named : nullptr, places,
        [&](const std::string& file, std::size_t limit, std::string* text) {
            path = file;
            const FileRead read = ReadFilePrefix(file.c_str(), limit, text);
            error = read == FileRead::Read ? 0 : errno;
            return read;
        },
        &lines, &last);
    *names = ServerNamesOf(lines);
    const std::string shown = PrintableBytes(path);
    if (outcome == ServersFile::Failed) {
        const std::string what = chosen != nullptr ? "QUARROW_SERVERS names " + shown
                                                   : "the servers file " + shown;
        std::string why;
        switch (last) {
        case FileRead::Missing: why = ", which is not there"; break;
        case FileRead::NotAFile: why = ", " + NotAFileText(error); break;
        case FileRead::TooLarge:
            why = ", which is longer than the " + std::to_string(ServersFileLimit >> 20) +
                  " MiB that a servers file may be";
            break;
        case FileRead::Read:
        case FileRead::Failed: why = std::string(", which cannot be read: ") + std::strerror(error);
        }
        SayForDebug(what + why + "; the domain's server list cannot be had");
    } else if (outcome == ServersFile::Listed && DebugWanted()) {
        // Each name ssh's rule refuses, asked only for the debug lines.
        SayForDebug("server list: the servers file " + shown);
        for (const ServerLine& line : lines) {
            std::string why;
            if (HoldsControlCharacter(line.name)) {
                why = '"' + PrintableBytes(line.name);
                why += "\" holds a control character; the line is left out of the list";
            } else {
                why = WhyNotAServerName(line.name);
            }
            if (!why.empty()) {
                SayForDebug(shown + ", line " + std::to_string(line.number) + ": " + why);
            }
        }
    }
    return outcome;
}

std::string FirstLabel(std::string_view name) {
    return std::string(name.substr(0, name.find('.')));
}

DnsOutcome OutcomeOfFailedQuery(const unsigned char* reply, std::size_t size, int error,
                                std::string* reason) {
    // A reply sets the header's QR bit; the response code is the low four
    // bits of its fourth byte.
    const bool replied = size >= HFIXEDSZ && (reply[2] & 0x80) != 0;
    if (!replied) {
        *reason = error == ECONNREFUSED ? "no name server listening" : "no answer in time";
        return DnsOutcome::Failed;
    }
    const unsigned code = reply[3] & 0x0F;
    switch (code) {
    case ns_r_noerror:
    case ns_r_nxdomain: return DnsOutcome::NoRecords;
    case ns_r_servfail: *reason = "SERVFAIL"; break;
    case ns_r_refused: *reason = "REFUSED"; break;
    default: *reason = "response code " + std::to_string(code); break;
    }
    return DnsOutcome::Failed;
}

void LinuxUseNameServer(const char* address, unsigned port) {
    TestNameServer.reset();
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    if (address != nullptr && inet_pton(AF_INET, address, &server.sin_addr) == 1) {
        TestNameServer = server;
    }
}

DnsOutcome ServersFromDnsSd(const std::string& domain, std::vector<ListedServer>* servers) {
    servers->clear();
    Resolver resolver;
    if (!resolver.ready) {
        SayForDebug("the resolver cannot be set up");
        return DnsOutcome::Failed;
    }
    if (domain.empty()) {
        return DnsOutcome::NoRecords;
    }
    std::vector<std::string> instances;
    const DnsOutcome listed = ForEachAnswer(
        resolver, "_ssh._tcp." + domain, ns_t_ptr, [&](const ns_msg& message, const ns_rr& record) {
            std::string instance = ExpandedName(message, ns_rr_rdata(record));
            if (!instance.empty()) {
                instances.push_back(std::move(instance));
            }
        });
    if (listed != DnsOutcome::Answered) {
        return listed;
    }
    for (const std::string& instance : instances) {
        const DnsOutcome described = ForEachAnswer(
            resolver, instance, ns_t_srv, [&](const ns_msg& message, const ns_rr& record) {
                // Priority, weight and port come before the target's name.
                if (ns_rr_rdlen(record) < 7) {
                    return;
                }
                const unsigned char* data = ns_rr_rdata(record);
                const unsigned port = ns_get16(data + 4);
                std::string target = ExpandedName(message, data + 6);
                // A target of "." says there is no such service.
                if (target.empty() || target == ".") {
                    return;
                }
                // The resolver escapes what no host name holds, and the names
                // it gives are printable ASCII: a "." or a "\" within a label
                // as "\." and "\\", any other byte as "\DDD". Such a target,
                // cut at its first ".", would name another server.
                if (target.find('\\') != std::string::npos) {
                    SayForDebug("the SRV record of " + instance + " names " + target +
                                ", which is no host name; it is left out of the list");
                    return;
                }
                servers->push_back(
                    ListedServer{UnitsFromBytes(FirstLabel(target)), UnitsFromBytes(target), port});
            });
        // An instance without its record is passed over, as before; a name
        // server that fails part way fails the listing.
        if (described == DnsOutcome::Failed) {
            servers->clear();
            return DnsOutcome::Failed;
        }
    }
    return servers->empty() ? DnsOutcome::NoRecords : DnsOutcome::Answered;
}
