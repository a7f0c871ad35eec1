#include "platform/linux/linux_ssh.h"

#include "platform/linux/linux_clients.h"
#include "platform/linux/linux_text.h"

#include <cstdint>

namespace {

// Runs of blanks yield no empty words, and quotes and backslashes are ordinary characters, so a
// word cannot contain a blank: "ssh  -F '/a b'" gives ssh, -F, '/a and b'. `text` must not be
// null.
std::vector<std::string> SplitOnBlanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is emptied before the next
                // word is gathered.
                word.clear();
            }
        } else {
            word += *p;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

bool IsUsableServerName(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::uint8_t address[16];
    if (ParseIpv4(name, address) || ParseIpv6(name, address)) {
        return true;
    }
    if (name.front() == '-') {
        return false;
    }
    for (char c : name) {
        if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port,
                                      const std::vector<std::string>& remoteCommand) {
    std::vector<std::string> argv =
        sshCommand != nullptr ? SplitOnBlanks(sshCommand) : std::vector<std::string>();
    if (argv.empty()) {
        argv.push_back("ssh");
    }
    for (const char* option :
         {"-T", "-x", "-a", "-oBatchMode=yes", "-oConnectTimeout=10", "-oServerAliveInterval=5",
          "-oServerAliveCountMax=3", "-oClearAllForwardings=yes"}) {
        argv.push_back(option);
    }
    if (port != 0) {
        argv.push_back("-p");
        argv.push_back(std::to_string(port));
    }
    argv.push_back("--");
    argv.push_back(target);
    argv.insert(argv.end(), remoteCommand.begin(), remoteCommand.end());
    return argv;
}
