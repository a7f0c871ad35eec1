// The directory through the system's LDAP client (wldap32), and where this
// computer's domain controller is.
#include "platform/common/settings/servers_file.h"
#include "platform/windows/deadline.h"
#include "platform/windows/system_api.h"
#include "platform/windows/system_owner.h"
#include "platform/windows/wchar_text.h"
#include "text/digits.h"
#include "text/utf_text.h"

#include <windows.h>
// <winldap.h> (which brings ber_bvfree) and <dsgetdc.h> need <windows.h> first.
#include <dsgetdc.h>
#include <lm.h>
#include <winldap.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr ULONG PageSize = 500;
constexpr LONG LimitSeconds = 10;

// The calls take non-constant texts that they do not change.
wchar_t* Mutable(const wchar_t* text) { return const_cast<wchar_t*>(text); }
wchar_t* Mutable(const std::u16string& text) { return const_cast<wchar_t*>(Wide(text.c_str())); }

// A connection, unbound on every path; one that a bind left behind still
// uses is given up (its value set to null), and that bind unbinds it when it
// ends.
using Connection = SystemOwner<LDAP*, [](LDAP* ld) { ldap_unbind(ld); }>;

// A search's answer.
using Message = SystemOwner<LDAPMessage*, [](LDAPMessage* message) { ldap_msgfree(message); }>;

// A paged search's cookie.
using Cookie = SystemOwner<berval*, [](berval* value) { ber_bvfree(value); }>;

bool Fail(DirectoryFailure* failure, DirectoryStep step, ULONG code) {
    failure->step = step;
    failure->code = code;
    const wchar_t* text = ldap_err2stringW(code);
    failure->text = text != nullptr ? BoundedText(text, 1024) : std::u16string();
    return false;
}

// The first value of an attribute of an entry; empty when it has none.
std::u16string FirstValue(LDAP* ld, LDAPMessage* entry, const wchar_t* attribute) {
    wchar_t** values = ldap_get_valuesW(ld, entry, Mutable(attribute));
    std::u16string value;
    if (values != nullptr) {
        if (values[0] != nullptr) {
            value = BoundedText(values[0], 65536);
        }
        ldap_value_freeW(values);
    }
    return value;
}

// The first value of a name's attribute, decoded from the UTF-8 that the
// directory holds, whole: the system's wide values end at a NUL within the
// value, which would make it another name. Empty when it has none; none when
// it holds a control character.
std::optional<std::u16string> FirstNameValue(LDAP* ld, LDAPMessage* entry,
                                             const wchar_t* attribute) {
    berval** values = ldap_get_values_lenW(ld, entry, Mutable(attribute));
    std::optional<std::u16string> value = std::u16string();
    if (values != nullptr) {
        if (values[0] != nullptr) {
            const std::string_view bytes(values[0]->bv_val,
                                         std::min<std::size_t>(values[0]->bv_len, 65536));
            value = HoldsControlCharacter(bytes) ? std::nullopt
                                                 : std::optional(Utf8ToUtf16(bytes));
        }
        ldap_value_free_len(values);
    }
    return value;
}

// A decimal INTEGER of 32 bits as its bits (the directory may show the
// flags as a signed number); 0 for a value that is not one.
std::uint32_t IntegerValue(const std::u16string& text) {
    const bool negative = !text.empty() && text[0] == u'-';
    const std::optional<std::uint64_t> magnitude =
        DecimalNumber(std::u16string_view(text).substr(negative ? 1 : 0), 0xFFFFFFFF);
    if (!magnitude) {
        return 0;
    }
    const auto value = static_cast<std::uint32_t>(*magnitude);
    return negative ? 0u - value : value;
}

// The base of the search when none is given: the root DSE's
// defaultNamingContext, else its first namingContexts.
ULONG BaseFromRootDse(LDAP* ld, std::u16string* base) {
    const wchar_t* wanted[] = {L"defaultNamingContext", L"namingContexts", nullptr};
    l_timeval limit{LimitSeconds, 0};
    Message answer;
    const ULONG code =
        ldap_search_ext_sW(ld, Mutable(L""), LDAP_SCOPE_BASE, Mutable(L"(objectClass=*)"),
                           const_cast<wchar_t**>(wanted), 0, nullptr, nullptr, &limit, 0,
                           &answer.value);
    if (code != LDAP_SUCCESS) {
        return code;
    }
    LDAPMessage* entry = ldap_first_entry(ld, answer.value);
    if (entry == nullptr) {
        return LDAP_NO_SUCH_OBJECT;
    }
    *base = FirstValue(ld, entry, L"defaultNamingContext");
    if (base->empty()) {
        *base = FirstValue(ld, entry, L"namingContexts");
    }
    return base->empty() ? LDAP_NO_SUCH_OBJECT : LDAP_SUCCESS;
}

// One page of the search: its entries added to *computers, the server's next
// cookie in *cookie (empty or none at the last page).
ULONG SearchOnePage(LDAP* ld, const DirectoryRequest& request, const std::u16string& base,
                    Cookie* cookie, std::vector<DirectoryComputer>* computers) {
    LDAPControlW* page = nullptr;
    ULONG code = ldap_create_page_controlW(ld, PageSize, cookie->value, TRUE, &page);
    if (code != LDAP_SUCCESS) {
        return code;
    }
    LDAPControlW* controls[] = {page, nullptr};
    const wchar_t* wanted[] = {L"cn", L"dNSHostName", L"userAccountControl", nullptr};
    l_timeval limit{LimitSeconds, 0};
    Message answer;
    code = ldap_search_ext_sW(ld, Mutable(base), LDAP_SCOPE_SUBTREE, Mutable(request.filter),
                              const_cast<wchar_t**>(wanted), 0, controls, nullptr, &limit, 0,
                              &answer.value);
    ldap_control_freeW(page);
    if (code != LDAP_SUCCESS) {
        return code;
    }
    for (LDAPMessage* entry = ldap_first_entry(ld, answer.value); entry != nullptr;
         entry = ldap_next_entry(ld, entry)) {
        DirectoryComputer computer;
        const std::optional<std::u16string> cn = FirstNameValue(ld, entry, L"cn");
        const std::optional<std::u16string> dns = FirstNameValue(ld, entry, L"dNSHostName");
        computer.cn = cn.value_or(u"");
        computer.dnsHostName = dns.value_or(u"");
        computer.controls = !cn || !dns;
        computer.userAccountControl = IntegerValue(FirstValue(ld, entry, L"userAccountControl"));
        computers->push_back(std::move(computer));
    }
    ULONG status = LDAP_SUCCESS;
    LDAPControlW** returned = nullptr;
    code = ldap_parse_resultW(ld, answer.value, &status, nullptr, nullptr, nullptr, &returned,
                              FALSE);
    if (code == LDAP_SUCCESS && status != LDAP_SUCCESS) {
        code = status;
    }
    if (code != LDAP_SUCCESS || returned == nullptr) {
        // No paging control in the answer: it was the whole of it.
        if (returned != nullptr) {
            ldap_controls_freeW(returned);
        }
        cookie->Reset(nullptr);
        return code;
    }
    berval* next = nullptr;
    ULONG total = 0;
    code = ldap_parse_page_controlW(ld, returned, &total, &next);
    ldap_controls_freeW(returned);
    cookie->Reset(next);
    return code == LDAP_CONTROL_NOT_FOUND ? static_cast<ULONG>(LDAP_SUCCESS) : code;
}

// The bind, on a thread of its own with its own limit: a client may report a
// connection to a server that never answers as made, and then wait in the
// bind. A bind left behind unbinds the connection when it ends.
ULONG BindWithin(Connection* connection, bool anonymous) {
    LDAP* ld = connection->value;
    const auto code = std::make_shared<ULONG>(LDAP_TIMEOUT);
    const bool inTime = RunWithDeadline(
        std::chrono::seconds(LimitSeconds),
        [ld, anonymous, code] {
            *code = anonymous ? ldap_simple_bind_sW(ld, nullptr, nullptr)
                              : ldap_bind_sW(ld, nullptr, nullptr, LDAP_AUTH_NEGOTIATE);
        },
        [ld] { ldap_unbind(ld); });
    if (!inTime) {
        connection->value = nullptr;
        return LDAP_TIMEOUT;
    }
    return *code;
}

}  // namespace

DomainMembership SystemDomainController(std::u16string* controller, std::uint32_t* error) {
    wchar_t* name = nullptr;
    NETSETUP_JOIN_STATUS joined = NetSetupUnknownStatus;
    const NET_API_STATUS status = NetGetJoinInformation(nullptr, &name, &joined);
    if (name != nullptr) {
        NetApiBufferFree(name);
    }
    if (status != NERR_Success) {
        *error = status;
        return DomainMembership::Unknown;
    }
    if (joined != NetSetupDomainName) {
        return DomainMembership::Workgroup;
    }
    DOMAIN_CONTROLLER_INFOW* info = nullptr;
    const DWORD found = DsGetDcNameW(nullptr, nullptr, nullptr, nullptr,
                                     DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME, &info);
    if (found != ERROR_SUCCESS || info == nullptr || info->DomainControllerName == nullptr) {
        if (info != nullptr) {
            NetApiBufferFree(info);
        }
        *error = found != ERROR_SUCCESS ? found : ERROR_INVALID_DATA;
        return DomainMembership::Unknown;
    }
    std::u16string dc = BoundedText(info->DomainControllerName, 1024);
    NetApiBufferFree(info);
    // The name comes as \\dc.corp.example.
    const std::size_t start = dc.find_first_not_of(u'\\');
    *controller = start == std::u16string::npos ? std::u16string() : dc.substr(start);
    return DomainMembership::Domain;
}

bool SystemSearchDirectory(const DirectoryRequest& request,
                           std::vector<DirectoryComputer>* computers, std::uint32_t* pages,
                           DirectoryFailure* failure) {
    computers->clear();
    *pages = 0;
    Connection connection;
    connection.value = ldap_initW(Mutable(request.host), request.port);
    if (connection.value == nullptr) {
        return Fail(failure, DirectoryStep::Connect, LdapGetLastError());
    }
    ULONG version = LDAP_VERSION3;
    ULONG code = ldap_set_optionW(connection.value, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (code == LDAP_SUCCESS) {
        // A forest's other partitions are referred to, never followed.
        code = ldap_set_optionW(connection.value, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    }
    if (code != LDAP_SUCCESS) {
        return Fail(failure, DirectoryStep::Connect, code);
    }
    if (!request.anonymous) {
        // A Negotiate bind that cannot be signed and sealed is not made.
        code = ldap_set_optionW(connection.value, LDAP_OPT_SIGN, LDAP_OPT_ON);
        if (code == LDAP_SUCCESS) {
            code = ldap_set_optionW(connection.value, LDAP_OPT_ENCRYPT, LDAP_OPT_ON);
        }
        if (code != LDAP_SUCCESS) {
            return Fail(failure, DirectoryStep::Bind, code);
        }
    }
    l_timeval limit{LimitSeconds, 0};
    code = ldap_connect(connection.value, &limit);
    if (code != LDAP_SUCCESS) {
        return Fail(failure, DirectoryStep::Connect, code);
    }
    code = BindWithin(&connection, request.anonymous);
    if (code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR) {
        // Some clients connect only at the bind.
        return Fail(failure, DirectoryStep::Connect, code);
    }
    if (code != LDAP_SUCCESS) {
        return Fail(failure, DirectoryStep::Bind, code);
    }
    std::u16string base = request.base;
    if (base.empty()) {
        code = BaseFromRootDse(connection.value, &base);
        if (code != LDAP_SUCCESS) {
            return Fail(failure, DirectoryStep::Base, code);
        }
    }
    Cookie cookie;
    do {
        code = SearchOnePage(connection.value, request, base, &cookie, computers);
        if (code != LDAP_SUCCESS) {
            computers->clear();
            return Fail(failure, DirectoryStep::Search, code);
        }
        ++*pages;
    } while (cookie.value != nullptr && cookie.value->bv_len != 0);
    return true;
}
