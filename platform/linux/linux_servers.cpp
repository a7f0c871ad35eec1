#include "platform/linux/linux_servers.h"

#include "platform/linux/linux_text.h"
#include "platform/posix/files.h"

#include <arpa/nameser.h>
#include <cstdlib>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// A resolver state of our own, with its short wait, closed on every path.
struct Resolver {
    struct __res_state state {};
    bool ready = false;
    Resolver() {
        if (res_ninit(&state) == 0) {
            ready = true;
            state.retrans = 1;
            state.retry = 1;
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

// The answer section's records of `type` for `name`, each handed to use()
// with the message and the record.
template <typename Use>
void ForEachAnswer(Resolver& resolver, const std::string& name, ns_type type, Use use) {
    unsigned char answer[NS_MAXMSG];
    const int length =
        res_nquery(&resolver.state, name.c_str(), ns_c_in, type, answer, sizeof answer);
    ns_msg message;
    if (length < 0 || ns_initparse(answer, length, &message) != 0) {
        return;
    }
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) == 0 && ns_rr_type(record) == type) {
            use(message, record);
        }
    }
}

// Expands the name at `at` within the message; empty when it cannot be.
std::string ExpandedName(const ns_msg& message, const unsigned char* at) {
    char name[NS_MAXDNAME];
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), at, name, sizeof name) < 0) {
        return std::string();
    }
    return name;
}

}  // namespace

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
    return ReadServersFileAt(
        chosen != nullptr ? &named : nullptr, places,
        [](const std::string& path, std::size_t limit, std::string* text) {
            return ReadFilePrefix(path.c_str(), limit, text);
        },
        names);
}

std::string FirstLabel(std::string_view name) {
    return std::string(name.substr(0, name.find('.')));
}

std::vector<ListedServer> ServersFromDnsSd(const std::string& domain) {
    std::vector<ListedServer> servers;
    Resolver resolver;
    if (!resolver.ready || domain.empty()) {
        return servers;
    }
    std::vector<std::string> instances;
    ForEachAnswer(resolver, "_ssh._tcp." + domain, ns_t_ptr,
                  [&](const ns_msg& message, const ns_rr& record) {
                      std::string instance = ExpandedName(message, ns_rr_rdata(record));
                      if (!instance.empty()) {
                          instances.push_back(std::move(instance));
                      }
                  });
    for (const std::string& instance : instances) {
        ForEachAnswer(resolver, instance, ns_t_srv, [&](const ns_msg& message, const ns_rr& record) {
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
            servers.push_back(ListedServer{FirstLabel(target), std::move(target), port});
        });
    }
    return servers;
}
