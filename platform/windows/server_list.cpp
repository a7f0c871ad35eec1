/*
 * Fills a list of servers from the first source that has an answer: a servers file, the browse
 * list, an LDAP directory, and last this computer's own name. The first three report a
 * ServerSource, and ListServers moves on only while that is Nothing, so a source that failed ends
 * the search just as one that listed does. A source that reports Nothing or Failed adds nothing to
 * the caller's vector, so the next one starts from an empty list. Each outcome is told on the
 * debug channel.
 */
#include "platform/windows/server_list.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/common/settings/servers_file.h"
#include "platform/windows/directory_url.h"
#include "platform/windows/error_text.h"
#include "platform/windows/system_api.h"
#include "text/utf_text.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The places of a servers file: %QUARROW_SERVERS% when it is set, else
// %APPDATA%\quarrow\servers and %ProgramData%\quarrow\servers.
ServerSource ServersFromFile(std::vector<ListedServer>* listed) {
    std::u16string named;
    const bool isNamed = SystemEnvironment(u"QUARROW_SERVERS", &named);
    std::vector<std::u16string> places;
    for (const char16_t* folder : {u"APPDATA", u"ProgramData"}) {
        std::u16string path;
        if (SystemEnvironment(folder, &path) && !path.empty()) {
            // An empty folder value would give \quarrow\servers, a path from the root of the
            // current drive, so it adds no place.
            places.push_back(path + u"\\quarrow\\servers");
        }
    }
    // The reader below writes the path and error code of its latest attempt here; the outcome
    // alone does not carry them, and the messages after the call need them.
    std::u16string lastPath;
    std::uint32_t error = 0;
    FileRead last = FileRead::Missing;
    std::vector<ServerLine> lines;
    const ServersFile outcome = ReadServersFileAt(
        isNamed ? &named : nullptr, places,
        [&](const std::u16string& path, std::size_t limit, std::string* text) {
            lastPath = path;
            const FileRead read = SystemReadFile(path, limit, text, &error);
            // Editors on Windows may begin a UTF-8 file with its byte-order mark.
            if (read == FileRead::Read && text->compare(0, 3, "\xEF\xBB\xBF") == 0) {
                // Left in, these three bytes would count as part of the file's first line.
                text->erase(0, 3);
            }
            return read;
        },
        &lines, &last);
    switch (outcome) {
    case ServersFile::Listed:
        SayForDebug(u"server list: the servers file " + lastPath);
        for (const ServerLine& line : lines) {
            // The conversion is checked by undoing it: a stray byte FF becomes U+FFFD and returns
            // as the bytes EF BF BD, which differ from the line, while valid UTF-8 returns
            // unchanged.
            const std::u16string name = Utf8ToUtf16(line.name);
            // Bytes that are not UTF-8 would come out as U+FFFD, a name
            // that the file does not hold.
            const char16_t* why = HoldsControlCharacter(line.name) ? u" holds a control character"
                                  : Utf16ToUtf8(name) != line.name ? u" is not UTF-8"
                                                                   : nullptr;
            if (why != nullptr) {
                SayForDebug(u"server list: " + lastPath + u", line " + DecimalText(line.number) +
                            why + u"; the line is left out of the list");
            } else {
                listed->push_back(ListedServer{name, std::u16string(), 0});
            }
        }
        // This holds even when every line was left out: the file still decides, and the later
        // sources are not asked.
        return ServerSource::Listed;
    case ServersFile::Failed:
        // The shift by 20 turns bytes into MiB, 1048576 bytes giving 1. The system's error code is
        // shown only when neither of the two named causes applies.
        SayForDebug(u"server list: the servers file " + lastPath +
                    (last == FileRead::NotAFile ? u" is no file on a disk (a device or a pipe)"
                     : last == FileRead::TooLarge
                         ? u" is longer than the " + DecimalText(ServersFileLimit >> 20) +
                               u" MiB that a servers file may be"
                         : u" cannot be read: " + ErrorCodeText(error)));
        return ServerSource::Failed;
    case ServersFile::Absent: break;
    }
    std::u16string where;
    for (const std::u16string& place : places) {
        where += (where.empty() ? u" " : u", ") + place;
    }
    SayForDebug(u"server list: no servers file, none at" +
                (where.empty() ? u" any place" : where));
    return ServerSource::Nothing;
}

// The browse list of `domain`; nothing when it fails or is empty.
ServerSource ServersFromBrowseList(const char16_t* domain, std::vector<ListedServer>* listed) {
    std::vector<std::u16string> names;
    std::uint32_t error = 0;
    // A string cannot be built from a null pointer, so a null domain is shown as empty text; the
    // call below still gets the pointer itself.
    const std::u16string shown = domain != nullptr ? domain : u"";
    if (!SystemEnumerateServers(domain, &names, &error)) {
        SayForDebug(u"server list: the browse list of " + shown + u" failed: " +
                    ErrorCodeText(error));
        return ServerSource::Nothing;
    }
    if (names.empty()) {
        SayForDebug(u"server list: the browse list of " + shown + u" is empty");
        return ServerSource::Nothing;
    }
    SayForDebug(u"server list: the browse list of " + shown);
    for (std::u16string& name : names) {
        listed->push_back(ListedServer{std::move(name), std::u16string(), 0});
    }
    return ServerSource::Listed;
}

// Computer objects with a Remote Desktop service name that are neither
// disabled (bit 2) nor domain controllers (bit 8192); objectCategory is
// indexed, so the directory finds them without a walk of every object.
constexpr char16_t DirectoryFilter[] =
    u"(&(objectCategory=computer)(servicePrincipalName=TERMSRV/*)"
    u"(!(userAccountControl:1.2.840.113556.1.4.803:=2))"
    u"(!(userAccountControl:1.2.840.113556.1.4.803:=8192)))";
// The filter spells out the same two numbers as text, so a change here needs one there. Together
// they make the mask 8194: flags of 4098 (4096 + 2) leave 2 and drop the computer, flags of 4096
// leave 0 and keep it.
constexpr std::uint32_t AccountDisabled = 2;
constexpr std::uint32_t ServerTrustAccount = 8192;

// True when `left` comes before `right` unit by unit with A to Z folded.
bool FoldedLess(const std::u16string& left, const std::u16string& right) {
    // Names compare as text, not by number, so "srv10" comes before "srv2". "SRV1" and "srv1" are
    // equal here, neither being less than the other.
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char16_t a, char16_t b) { return FoldAsciiLetter(a) < FoldAsciiLetter(b); });
}

// Each text continues a sentence that begins with "the directory at HOST:PORT", so it starts with
// its verb.
std::u16string StepText(DirectoryStep step) {
    switch (step) {
    case DirectoryStep::Connect: return u"cannot be reached";
    case DirectoryStep::Bind: return u"does not accept the bind";
    case DirectoryStep::Base: return u"names no base to search";
    case DirectoryStep::Search: return u"cannot be searched";
    }
    return std::u16string();
}

// The session hosts of the directory: QUARROW_DIRECTORY's, else one of the
// domain's controllers; a workgroup has none. Only a directory that
// QUARROW_DIRECTORY names fails the list when it cannot be used.
ServerSource ServersFromDirectory(std::vector<ListedServer>* listed) {
    DirectoryRequest request;
    std::u16string url;
    const bool named = SystemEnvironment(u"QUARROW_DIRECTORY", &url);
    std::u16string bind;
    // The comparison is exact: "Anonymous" or any other value leaves the bind to the current
    // logon.
    request.anonymous = SystemEnvironment(u"QUARROW_DIRECTORY_BIND", &bind) && bind == u"anonymous";
    request.filter = DirectoryFilter;
    if (named) {
        std::optional<DirectoryUrl> parsed = ParseDirectoryUrl(url);
        if (!parsed) {
            SayForDebug(u"server list: QUARROW_DIRECTORY " + url +
                        u" is not ldap://HOST[:PORT][/BASE]");
            return ServerSource::Failed;
        }
        request.host = std::move(parsed->host);
        request.port = parsed->port;
        // An empty base is allowed: the search then takes one from the server's root DSE.
        request.base = std::move(parsed->base);
    } else {
        std::uint32_t error = 0;
        switch (SystemDomainController(&request.host, &error)) {
        case DomainMembership::Workgroup:
            SayForDebug(u"server list: no directory, this computer is in a workgroup");
            return ServerSource::Nothing;
        case DomainMembership::Unknown:
            SayForDebug(u"server list: no domain controller found: " + ErrorCodeText(error));
            return ServerSource::Nothing;
        case DomainMembership::Domain: break;
        }
    }
    const std::u16string where =
        u"the directory at " + request.host + u":" + DecimalText(request.port);
    std::vector<DirectoryComputer> computers;
    std::uint32_t pages = 0;
    DirectoryFailure failure;
    if (!SystemSearchDirectory(request, &computers, &pages, &failure)) {
        SayForDebug(u"server list: " + where + u" " + StepText(failure.step) + u": LDAP error " +
                    DecimalText(failure.code) +
                    (failure.text.empty() ? u"" : u": " + failure.text));
        return named ? ServerSource::Failed : ServerSource::Nothing;
    }
    // Gathered apart from `listed`, so that nothing reaches the caller before the list is known
    // not to be empty.
    std::vector<ListedServer> found;
    for (DirectoryComputer& computer : computers) {
        // The search blanks a name that held such a character. This test therefore comes before
        // the one for an empty cn, which would drop the computer without a word, and it also
        // catches a good cn beside a bad dNSHostName.
        if (computer.controls) {
            SayForDebug(u"server list: " + where + u" lists a computer whose cn or dNSHostName "
                        u"holds a control character; it is left out");
            continue;
        }
        // A directory that cannot evaluate the filter's bitwise rule may
        // return them: the flags are checked here as well.
        if ((computer.userAccountControl & (AccountDisabled | ServerTrustAccount)) != 0 ||
            computer.cn.empty()) {
            continue;
        }
        found.push_back(ListedServer{std::move(computer.cn), std::move(computer.dnsHostName), 0});
    }
    if (found.empty()) {
        SayForDebug(u"server list: " + where + u" lists no session host");
        return ServerSource::Nothing;
    }
    // A directory's order means nothing.
    std::stable_sort(found.begin(), found.end(), [](const ListedServer& a, const ListedServer& b) {
        // Names that differ only in the case of A to Z tie, and the stable sort keeps them in the
        // order they arrived.
        return FoldedLess(a.name, b.name);
    });
    SayForDebug(u"server list: " + where + u", " + DecimalText(found.size()) +
                u" session hosts in " + DecimalText(pages) + (pages == 1 ? u" page" : u" pages"));
    for (ListedServer& server : found) {
        listed->push_back(std::move(server));
    }
    return ServerSource::Listed;
}

}  // namespace

// Returns true with the servers in `listed`, or false with it empty. Only the browse list depends
// on `domain`; the servers file and the directory are asked the same way whatever it is.
bool ListServers(const char16_t* domain, std::vector<ListedServer>* listed) {
    listed->clear();
    ServerSource source = ServersFromFile(listed);
    if (source == ServerSource::Nothing) {
        source = ServersFromBrowseList(domain, listed);
    }
    if (source == ServerSource::Nothing) {
        source = ServersFromDirectory(listed);
    }
    // A failed source gives false here rather than falling back to this computer, so a servers
    // file that cannot be read or a named directory that cannot be used is not hidden behind
    // another list.
    if (source != ServerSource::Nothing) {
        return source == ServerSource::Listed;
    }
    // Reached only when all three sources had nothing to offer, with `listed` still empty.
    std::u16string computer;
    if (!SystemComputerName(&computer)) {
        SayForDebug(u"server list: the computer's own name cannot be had");
        return false;
    }
    SayForDebug(u"server list: this computer alone");
    listed->push_back(ListedServer{std::move(computer), std::u16string(), 0});
    return true;
}
