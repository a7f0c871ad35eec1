#include "platform/windows/session_names.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/windows/error_text.h"
#include "platform/windows/system_api.h"

namespace {

// The longest text that a record's name is read to; the system's are far
// shorter, and each ends with its zero.
constexpr std::size_t MostNameUnits = 32767;

std::u16string NameOf(const char16_t* text) {
    std::u16string name;
    if (text != nullptr) {
        // The bound is tested before the unit is read, so a text without a zero ends at 32767
        // units.
        while (name.size() < MostNameUnits && text[name.size()] != 0) {
            name += text[name.size()];
        }
    }
    return name;
}

}  // namespace

bool ListSessionNames(void* system, const std::u16string& shown, NamesBySession* names) {
    names->clear();
    std::uint32_t level = 1;
    void* list = nullptr;
    std::uint32_t count = 0;
    std::uint32_t error = 0;
    switch (SystemEnumerateSessionsEx(system, &level, &list, &count, &error)) {
    case ExportedCall::Missing:
        SayForDebug(u"server " + shown +
                    u": this system has no WTSEnumerateSessionsExW; each session's names are "
                    u"asked for");
        return false;
    case ExportedCall::Failed:
        SayForDebug(u"server " + shown + u": the level-1 session list failed: " +
                    ErrorCodeText(error) + u"; each session's names are asked for");
        return false;
    case ExportedCall::Answered: break;
    }
    if (list != nullptr) {
        const auto* records = static_cast<const WtsSessionInfoLevel1*>(list);
        for (std::uint32_t i = 0; i < count; ++i) {
            // A session number that comes twice keeps the later record's names.
            names->insert_or_assign(records[i].SessionId,
                                    SessionNames{NameOf(records[i].pSessionName),
                                                 NameOf(records[i].pUserName)});
        }
        // The names are copies by now: a failed release costs a debug line, not the result.
        if (!SystemFreeMemoryEx(SessionInfoLevel1Type, list, count)) {
            SayForDebug(u"server " + shown + u": the level-1 session list was not released");
        }
    }
    return true;
}
