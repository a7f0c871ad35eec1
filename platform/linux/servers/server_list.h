// The domain's server list on Linux, from the first of its three sources
// that gives one: a servers file, the domain's DNS-SD records for ssh, and
// else this computer alone.
#pragma once

#include "platform/common/answers/listed_servers.h"
#include "platform/common/settings/servers_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The layer's chain of server-list sources, stated here alone: the servers
// of the first source that gives a list, in that source's order; false when
// a source that is there cannot be used: a servers file that is there or
// named but cannot be read, or a name server that fails. DNS-SD is asked only
// in a DNS domain (a workgroup has no DNS records). Each server is listed in
// the system's bytes, one unit a byte; one that DNS-SD lists has the target
// and port that ssh reaches it at (port 0: ssh's own choice).
bool ListServers(std::vector<ListedServer>* listed);

// Reads $QUARROW_SERVERS if it is set, else the first of
// ${XDG_CONFIG_HOME:-$HOME/.config}/quarrow/servers and /etc/quarrow/servers
// that exists, by the servers file's rules.
ServersFile ReadServersFile(std::vector<std::string>* names);

// What a DNS query came to.
enum class DnsOutcome {
    Answered,   // the name server answered with records
    NoRecords,  // NXDOMAIN, or the name has no records of the type (NODATA)
    Failed,     // no answer in time, no name server listening, or another code
};

// The outcome of a query that res_nquery failed (it returned -1), from the
// reply that it left in `reply` (`size` bytes, whose header was zeroed before
// the query, so that no reply leaves it zero) and from errno after it, since
// the C library reports a timeout, a refused connection, SERVFAIL and REFUSED
// alike as "try again". *reason says which failure: "SERVFAIL", "REFUSED",
// "response code N", "no name server listening" or "no answer in time".
DnsOutcome OutcomeOfFailedQuery(const unsigned char* reply, std::size_t size, int error,
                                std::string* reason);

// The ssh servers that DNS-SD announces in `domain`: a PTR query for
// _ssh._tcp.DOMAIN, then an SRV query for each instance, in the answers'
// order, each listed by its target's first label. The resolver waits one
// second, once. NoRecords when the domain announces none; Failed when a
// query fails (and QUARROW_DEBUG=1 says how, on standard error).
DnsOutcome ServersFromDnsSd(const std::string& domain, std::vector<ListedServer>* servers);

// The first label of a DNS name ("srv-a" of "srv-a.corp.example").
std::string FirstLabel(std::string_view name);
