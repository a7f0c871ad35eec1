#include "platform/linux/servers/names.h"

#include "platform/linux/linux_testing.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// Where the domain or workgroup is configured; the tests point elsewhere.
std::string ResolverPath = "/etc/resolv.conf";
std::string SambaConfigPath = "/etc/samba/smb.conf";

// A configuration file's text: empty when there is no such file, none when it
// is there but cannot be read.
std::optional<std::string> ConfigText(const char* path) {
    constexpr std::size_t ConfigLimit = 1024 * 1024;
    std::string text;
    switch (ReadFilePrefix(path, ConfigLimit, &text)) {
    case FileRead::Read: return text;
    case FileRead::Missing: return std::string();
    case FileRead::NotAFile:
    case FileRead::TooLarge:
    case FileRead::Failed: break;
    }
    return std::nullopt;
}

std::optional<std::string> NonEmptyDomain(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

// The first word after `keyword` when `line` is such a line, else nothing.
std::optional<std::string_view> FirstNameOfLine(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size() ||
        !IsBlank(line[keyword.size()])) {
        return std::nullopt;
    }
    std::size_t start = keyword.size();
    while (start < line.size() && IsBlank(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != '#' && line[end] != ';') {
        ++end;
    }
    return line.substr(start, end - start);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return FoldedBytes(a) == FoldedBytes(b);
}

}  // namespace

std::string ComputerNameFromHostName(std::string_view hostName) {
    return std::string(hostName.substr(0, hostName.find('.')));
}

std::optional<std::string> DomainFromNames(std::string_view hostName,
                                           std::string_view resolverText) {
    if (const std::size_t dot = hostName.find('.'); dot != std::string_view::npos) {
        if (auto domain = NonEmptyDomain(hostName.substr(dot + 1))) {
            return domain;
        }
    }
    // The resolver itself lets the last domain or search line win.
    std::optional<std::string_view> last;
    ForEachLine(resolverText, [&](std::string_view line) {
        for (std::string_view keyword : {"domain", "search"}) {
            if (auto name = FirstNameOfLine(line, keyword); name && !name->empty()) {
                last = name;
            }
        }
    });
    return last ? NonEmptyDomain(*last) : std::nullopt;
}

std::optional<std::string> WorkgroupFromSambaConfig(std::string_view text) {
    // Samba takes settings before the first section as global ones.
    bool inGlobal = true;
    std::optional<std::string> workgroup;
    ForEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = Trimmed(rawLine);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            return;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            const std::string_view name =
                Trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inGlobal = EqualIgnoringCase(name, "global") || EqualIgnoringCase(name, "globals");
            return;
        }
        const std::size_t equals = line.find('=');
        if (!inGlobal || equals == std::string_view::npos ||
            !EqualIgnoringCase(Trimmed(line.substr(0, equals)), "workgroup")) {
            return;
        }
        const std::string_view value = Trimmed(line.substr(equals + 1));
        workgroup = value.empty() ? std::nullopt : std::optional<std::string>(value);
    });
    return workgroup;
}

std::optional<std::string> WorkstationDomain(std::string_view hostName,
                                             const std::optional<std::string>& resolverText,
                                             const std::optional<std::string>& sambaText) {
    if (auto domain = DomainFromNames(hostName, "")) {
        return domain;
    }
    // A resolver file that cannot be read may name a domain that is not seen.
    if (!resolverText) {
        return std::nullopt;
    }
    if (auto domain = DomainFromNames("", *resolverText)) {
        return domain;
    }
    if (!sambaText) {
        return std::nullopt;
    }
    if (auto workgroup = WorkgroupFromSambaConfig(*sambaText)) {
        return workgroup;
    }
    return std::string(DefaultWorkgroup);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0) {
        return std::string();
    }
    // gethostname need not end a name that fills the buffer.
    return std::string(name, strnlen(name, sizeof name));
}

std::optional<std::string> ResolverText() { return ConfigText(ResolverPath.c_str()); }

std::optional<std::string> SambaConfigText() { return ConfigText(SambaConfigPath.c_str()); }

void LinuxUseNameFiles(const char* resolverPath, const char* sambaConfigPath) {
    ResolverPath = resolverPath;
    SambaConfigPath = sambaConfigPath;
}
