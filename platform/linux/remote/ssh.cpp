#include "platform/linux/remote/ssh.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/clients.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"
#include "platform/posix/standard_error.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::vector<std::string> SplitOnBlanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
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

// Letters, digits, "-", "." and "_", at most 253 of them, not beginning with
// "-": every such name is one that the rule below lets through.
bool IsPlainHostName(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '-') {
        return false;
    }
    for (char c : name) {
        if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsUsableServerName(std::string_view name) { return WhyNotAServerName(name).empty(); }

std::string WhyNotAServerName(std::string_view name) {
    // The usual name, a host name (or an IPv4 address, of the same
    // characters), is answered by this rule alone: neither the address
    // parser nor the printable form is asked for a name that is given on.
    if (IsPlainHostName(name)) {
        return std::string();
    }
    std::uint8_t address[16];
    if (ParseIpv4(name, address) || ParseIpv6(name, address)) {
        return std::string();
    }
    std::string shown(1, '"');
    shown += PrintableBytes(name);
    shown += '"';
    if (name.empty()) {
        return "an empty name is no server";
    }
    if (name.size() > 253) {
        return shown.substr(0, 40) + "...\" is longer than a host name's 253 characters";
    }
    const std::size_t blank = name.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        return shown + " holds a blank: a server's line holds its name alone, and a comment "
                       "is a line of its own beginning with #";
    }
    const std::size_t at = name.find('@');
    const std::size_t hostStart = at != std::string_view::npos ? at + 1 : 0;
    // An IPv6 address in brackets, as a URL writes it beside a port: the
    // host is what the brackets hold, and only a colon after them is a port.
    const std::size_t close = name.find(']', hostStart);
    const bool bracketed = name.substr(hostStart, 1) == "[" && close != std::string_view::npos &&
                           ParseIpv6(name.substr(hostStart + 1, close - hostStart - 1), address);
    std::size_t colon = name.rfind(':');
    if (bracketed) {
        colon = name.substr(close + 1, 1) == ":" ? close + 1 : std::string_view::npos;
        if (at == std::string_view::npos && colon == std::string_view::npos &&
            close + 1 == name.size()) {
            return shown + " is an IPv6 address in brackets, which ssh takes without them: " +
                   PrintableBytes(name.substr(1, close - 1));
        }
    }
    if (at != std::string_view::npos || colon != std::string_view::npos) {
        const bool user = at != std::string_view::npos;
        const bool port = colon != std::string_view::npos && (!user || colon > at);
        const std::string_view host =
            bracketed ? name.substr(hostStart + 1, close - hostStart - 1)
                      : name.substr(hostStart, port ? colon - hostStart : std::string_view::npos);
        std::string where = "\"Host " + PrintableBytes(host) + "\"";
        if (user) {
            where += " with \"User " + PrintableBytes(name.substr(0, at)) + "\"";
        }
        if (port) {
            where += std::string(user ? " and" : " with") + " \"Port " +
                     PrintableBytes(name.substr(colon + 1)) + "\"";
        }
        return shown + " is no host name: a user or a port goes in the user's ssh_config "
                       "(~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), as " + where;
    }
    if (name.front() == '-') {
        return shown + " begins with \"-\", as an option of ssh's would";
    }
    // Not a plain host name, of a usable length and first character: what
    // is left is a character that no host name holds.
    return shown + " is no host name (letters, digits, \"-\", \".\" and \"_\") and "
                   "no IPv4 or IPv6 address";
}

std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port, unsigned connectTimeout,
                                      const std::vector<std::string>& options,
                                      const std::vector<std::string>& remoteCommand) {
    std::vector<std::string> argv =
        sshCommand != nullptr ? SplitOnBlanks(sshCommand) : std::vector<std::string>();
    if (argv.empty()) {
        argv.push_back("ssh");
    }
    for (const std::string& option :
         {std::string("-T"), std::string("-x"), std::string("-a"), std::string("-oBatchMode=yes"),
          "-oConnectTimeout=" + std::to_string(connectTimeout),
          std::string("-oServerAliveInterval=5"), std::string("-oServerAliveCountMax=3"),
          std::string("-oClearAllForwardings=yes")}) {
        argv.push_back(option);
    }
    argv.insert(argv.end(), options.begin(), options.end());
    if (port != 0) {
        argv.push_back("-p");
        argv.push_back(std::to_string(port));
    }
    argv.push_back("--");
    argv.push_back(target);
    argv.insert(argv.end(), remoteCommand.begin(), remoteCommand.end());
    return argv;
}

unsigned PersistSecondsFromSetting(const char* text, std::string* why) {
    why->clear();
    if (text == nullptr) {
        return 0;
    }
    const std::optional<std::uint64_t> seconds = DecimalNumber(text, MostPersistSeconds);
    if (seconds) {
        return static_cast<unsigned>(*seconds);
    }
    *why = "QUARROW_SSH_PERSIST=" + PrintableBytes(text) + " is not a whole number of seconds from 0 to " +
           std::to_string(MostPersistSeconds);
    return 0;
}

std::string SharingFolderName(const char* runtimeDir, const char* tmpDir, uid_t uid) {
    if (runtimeDir != nullptr && *runtimeDir != 0) {
        return std::string(runtimeDir) + "/quarrow";
    }
    const std::string tmp = tmpDir != nullptr && *tmpDir != 0 ? tmpDir : "/tmp";
    return tmp + "/quarrow-" + std::to_string(uid);
}

namespace {

// Why ssh cannot be given `folder` for its sockets by its name alone: too
// long for a socket's address, or a character that it reads as its own.
std::string WhyNotASocketFolderName(const std::string& folder) {
    // ssh binds FOLDER/%C (40 hex digits) under a name of 17 characters more
    // ("." and 16 random ones) and renames it; the longest path, and its
    // zero, must fit a socket's address.
    constexpr std::size_t SocketName = 1 + 40 + 17;
    if (folder.size() + SocketName + 1 > sizeof(sockaddr_un{}.sun_path)) {
        return PrintableBytes(folder) + " is too long a folder for ssh's sockets";
    }
    // ssh reads its own tokens (%h, ...) in the path, and a blank or a quote
    // would end the option's value.
    for (const char c : folder) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '%' || c == '"' || c == '\'' ||
            c == '\\' || c == 0x7F) {
            return PrintableBytes(folder) + " holds a character that ssh would read as its own";
        }
    }
    return std::string();
}

// Why another user could change what `path` (absolute, resolved, without
// links) leads to: a folder on the way from "/" that is not root's or
// `uid`'s, or one that others may write to, unless it is sticky and the next
// is `uid`'s own (the last one's next, the sockets' folder, must be anyway).
// Each folder is asked about only once the one above it is known to be
// safe, so no other user can swap one in between.
std::string WhyAnotherUserCouldChange(const std::string& path, uid_t uid) {
    std::vector<std::string> folders{"/"};
    for (std::size_t slash = path.find('/', 1); path.size() > 1;
         slash = path.find('/', slash + 1)) {
        folders.push_back(path.substr(0, slash));
        if (slash == std::string::npos) {
            break;
        }
    }
    bool openAbove = false;  // the one above is sticky and open to others
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string shown = PrintableBytes(folders[i]);
        struct stat status {};
        if (lstat(folders[i].c_str(), &status) != 0) {
            return shown + " cannot be asked about: " + std::strerror(errno);
        }
        if (!S_ISDIR(status.st_mode)) {
            return shown + " is not a folder";
        }
        if ((status.st_uid != 0 && status.st_uid != uid) || (openAbove && status.st_uid != uid)) {
            return shown + " belongs to another user";
        }
        openAbove = (status.st_mode & 022) != 0;
        if (openAbove && (status.st_mode & S_ISVTX) == 0) {
            return shown + " may be changed by other users";
        }
    }
    return std::string();
}

}  // namespace

bool PrepareSharingFolder(const std::string& folder, uid_t uid, std::string* resolved,
                          std::string* why) {
    resolved->clear();
    *why = WhyNotASocketFolderName(folder);
    if (!why->empty()) {
        return false;
    }
    // The folders above are taken with their links resolved, as ssh would
    // reach them, and checked before anything is made in them; the folder
    // itself must be no link.
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    const std::size_t slash = name.find_last_of('/');
    const std::string above = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    char* real = realpath(above.c_str(), nullptr);
    if (real == nullptr) {
        *why = PrintableBytes(folder) + " cannot be made: " + std::strerror(errno);
        return false;
    }
    std::string path(real);
    std::free(real);
    *why = WhyAnotherUserCouldChange(path, uid);
    if (path.back() != '/') {
        path += '/';
    }
    path.append(name, slash + 1, std::string::npos);
    if (why->empty()) {
        *why = WhyNotASocketFolderName(path);
    }
    if (!why->empty()) {
        if (path != folder) {
            *why = PrintableBytes(folder) + " is " + PrintableBytes(path) + ", and " + *why;
        }
        return false;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = PrintableBytes(path) + " cannot be made: " + std::strerror(errno);
        return false;
    }
    // Asked of the folder itself, opened without following a link, so that
    // what is checked is what is used.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = PrintableBytes(path) + " is not a folder of its own: " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    static_cast<void>(close(fd));
    if (!known || !S_ISDIR(status.st_mode)) {
        *why = PrintableBytes(path) + " is not a folder";
    } else if (status.st_uid != uid) {
        *why = PrintableBytes(path) + " belongs to another user";
    } else if ((status.st_mode & 077) != 0) {
        *why = PrintableBytes(path) + " is open to other users";
    } else {
        *resolved = path;
        return true;
    }
    return false;
}

const SshSharing& ThisRunsSharing() {
    static const SshSharing sharing = [] {
        SshSharing chosen;
        std::string why;
        const unsigned seconds = PersistSecondsFromSetting(std::getenv("QUARROW_SSH_PERSIST"), &why);
        if (seconds == 0) {
            if (!why.empty()) {
                // A setting that cannot be read is told whether or not
                // debugging is asked for, as a bad connect timeout is.
                WriteStandardErrorBytes("quarrow: " + why + "; ssh connections are not shared\n");
            }
            return chosen;
        }
        const std::string folder =
            SharingFolderName(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), geteuid());
        std::string resolved;
        if (!PrepareSharingFolder(folder, geteuid(), &resolved, &why)) {
            SayForDebug(why + "; ssh connections are not shared");
            return chosen;
        }
        chosen.seconds = seconds;
        chosen.folder = resolved;
        return chosen;
    }();
    return sharing;
}

std::vector<std::string> SharingOptions(const SshSharing& sharing) {
    if (sharing.seconds == 0) {
        return {};
    }
    return {"-oControlMaster=auto", "-oControlPersist=" + std::to_string(sharing.seconds),
            "-oControlPath=" + sharing.folder + "/%C"};
}

namespace {

// True for the name under which ssh binds a shared connection's socket
// before it renames it into place: "%C" (hex digits), ".", and 16 letters
// and digits.
bool IsHalfMadeSocketName(std::string_view name) {
    constexpr std::size_t Random = 16;
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.size() != dot + 1 + Random) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (i < dot ? !hex : i > dot && !IsAsciiLetterOrDigit(c)) {
            return false;
        }
    }
    return true;
}

// True for a socket at `path` that no process listens on.
bool NoOneListensAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const Descriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.fd < 0) {
        return false;
    }
    return connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
           errno == ECONNREFUSED;
}

}  // namespace

void RemoveHalfMadeSockets(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (IsHalfMadeSocketName(entry->d_name) && lstat(path.c_str(), &status) == 0 &&
            S_ISSOCK(status.st_mode) && NoOneListensAt(path)) {
            static_cast<void>(unlink(path.c_str()));
        }
    }
    static_cast<void>(closedir(listing));
}
