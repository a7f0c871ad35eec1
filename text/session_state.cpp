/*
 * Converts connect states to names and back, and seconds since 1970 to UTC text and back, in
 * integer arithmetic with no shared state. UtcTimeText splits the seconds into days and a time of
 * day and gets the date from DateFromDays. UtcTimeSeconds goes the other way through DaysFromDate,
 * then converts back to catch dates that do not exist, so the two day functions must stay exact
 * inverses.
 */
#include "text/session_state.h"

#include "text/digits.h"
#include "text/wide_text.h"

#include <algorithm>
#include <iterator>

namespace {

// The index is the state's number, so the order must not change.
constexpr const char16_t* StateNames[] = {
    u"active", u"connected", u"connect_query", u"shadow", u"disconnected",
    u"idle",   u"listen",    u"reset",         u"down",   u"init",
};

constexpr std::int64_t SecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t Earliest = -62135596800;
constexpr std::int64_t Latest = 253402300799;

// Dates are counted in eras of 400 years that begin on 1 March, so that the
// leap day ends each year; day 0 is 1970-01-01.
std::int64_t DaysFromDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    // January and February count to the year before. 2000-03-01 is thus the first day of era 5: 5
    // * 146097 - 719468 = 11017.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // From March on, months run in groups of five that hold 153 days; (153 * m + 2) / 5 gives the
    // days before month m: 0 for March, 31 for April, 61 for May.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void DateFromDays(std::int64_t days, std::int64_t* year, std::int64_t* month, std::int64_t* day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460, the first leap day of an era,
    // gives 1459 / 365 = 3; undivided by this correction it would fall in year 4.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// The number written by the `count` digits (four at most) at text[at]; none
// when one is no digit.
std::optional<std::int64_t> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // substr throws when `at` lies past the end, so the caller checks the length first.
    const std::optional<std::uint64_t> value = DecimalNumber(text.substr(at, count), 9999);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

}  // namespace

std::optional<std::u16string> ConnectStateName(std::uint32_t state) {
    if (state >= std::size(StateNames)) {
        return std::nullopt;
    }
    return std::u16string(StateNames[state]);
}

std::optional<std::uint32_t> ConnectStateNamed(std::string_view name) {
    for (std::uint32_t state = 0; state < std::size(StateNames); ++state) {
        const std::u16string_view known = StateNames[state];
        // The sizes are compared first because std::equal reads as many characters of name as
        // known has.
        if (known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin())) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<std::u16string> UtcTimeText(std::int64_t seconds) {
    if (seconds < Earliest || seconds > Latest) {
        return std::nullopt;
    }
    std::int64_t days = seconds / SecondsPerDay;
    std::int64_t second = seconds % SecondsPerDay;
    // Division rounds toward zero, so times before 1970 need a step back: -1 becomes day -1,
    // second 86399, which is 1969-12-31T23:59:59Z.
    if (second < 0) {
        second += SecondsPerDay;
        --days;
    }
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    DateFromDays(days, &year, &month, &day);
    std::u16string text;
    const std::int64_t parts[] = {year, month, day, second / 3600, second / 60 % 60, second % 60};
    // after[i] follows parts[i], so the two must keep the same order and length.
    const char16_t after[] = u"--T::Z";
    for (int i = 0; i < 6; ++i) {
        AppendDecimal(text, static_cast<std::uint64_t>(parts[i]), i == 0 ? 4 : 2);
        text += after[i];
    }
    return text;
}

std::optional<std::int64_t> UtcTimeSeconds(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *year == 0 || *month < 1 ||
        *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromDate(*year, *month, *day);
    // A day past its month's end comes back as another date.
    std::int64_t y = 0;
    std::int64_t m = 0;
    std::int64_t d = 0;
    DateFromDays(days, &y, &m, &d);
    // This is where a day too large for its month is refused: 2023-02-30 comes back as 2023-03-02.
    if (y != *year || m != *month || d != *day) {
        return std::nullopt;
    }
    return days * SecondsPerDay + *hour * 3600 + *minute * 60 + *second;
}
