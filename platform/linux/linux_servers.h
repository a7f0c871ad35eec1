// The domain's server list on Linux: a servers file, else the domain's
// DNS-SD records for ssh.
#pragma once

#include "platform/servers_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One listed server: the name shown, and where ssh reaches it (the name
// itself when target is empty; port 0: ssh's own choice).
struct ListedServer {
    std::string name;
    std::string target;
    unsigned port = 0;
};

// Reads $QUARROW_SERVERS if it is set, else the first of
// ${XDG_CONFIG_HOME:-$HOME/.config}/quarrow/servers and /etc/quarrow/servers
// that exists, by the servers file's rules.
ServersFile ReadServersFile(std::vector<std::string>* names);

// The ssh servers that DNS-SD announces in `domain`: a PTR query for
// _ssh._tcp.DOMAIN, then an SRV query for each instance, in the answers'
// order, each listed by its target's first label. The resolver waits one
// second, once. Empty when there are none or the queries fail.
std::vector<ListedServer> ServersFromDnsSd(const std::string& domain);

// The first label of a DNS name ("srv-a" of "srv-a.corp.example").
std::string FirstLabel(std::string_view name);
