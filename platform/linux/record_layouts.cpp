#include "platform/linux/record_layouts.h"

#include <cstring>

namespace {

// glibc's bits/utmp.h gives every machine the same fields up to ut_exit
// (type 0, pid 4, line 8, id 40, user 44, host 76, exit 332). What follows
// depends on __WORDSIZE_TIME64_COMPAT32 in the machine's bits/wordsize.h:
// where it is 1, and on every 32-bit machine (its long and its time are 4
// bytes, and glibc keeps them so where time_t is 64-bit), ut_session and
// ut_tv are 32-bit fields: 384 bytes a record. Where it is 0 on a 64-bit
// machine, ut_session is a long and ut_tv a struct timeval of two 8-byte
// fields: 400 bytes, as on aarch64, s390x and loongarch64.
constexpr RecordLayout Time32(const char* machine, bool bigEndian) {
    return RecordLayout{machine, bigEndian, 384, 0, 4, 8, 44, 76, 340, 4, 348};
}
constexpr RecordLayout Time64(const char* machine, bool bigEndian) {
    return RecordLayout{machine, bigEndian, 400, 0, 4, 8, 44, 76, 344, 8, 360};
}

constexpr bool Little = false;
constexpr bool Big = true;

}  // namespace

const RecordLayout RecordLayouts[] = {
    // sysdeps/x86/bits/wordsize.h: 1 on x86_64; i386 is 32-bit.
    Time32("x86_64", Little),
    Time32("i386", Little),
    Time32("i486", Little),
    Time32("i586", Little),
    Time32("i686", Little),
    // sysdeps/arm/bits/wordsize.h: 32-bit.
    Time32("armv6l", Little),
    Time32("armv7l", Little),
    Time32("armv8l", Little),
    // sysdeps/aarch64/bits/wordsize.h: 0.
    Time64("aarch64", Little),
    Time64("aarch64_be", Big),
    // sysdeps/riscv/bits/wordsize.h: 1 where __riscv_xlen is 64.
    Time32("riscv64", Little),
    // sysdeps/powerpc/bits/wordsize.h: 1 on powerpc64, either byte order.
    Time32("ppc64le", Little),
    Time32("ppc64", Big),
    Time32("ppc", Big),
    // sysdeps/s390/bits/wordsize.h: 0; s390 is 32-bit.
    Time64("s390x", Big),
    Time32("s390", Big),
    // sysdeps/loongarch/bits/wordsize.h: 0.
    Time64("loongarch64", Little),
};

const std::size_t RecordLayoutCount = std::size(RecordLayouts);

const RecordLayout* RecordLayoutOf(std::string_view machine, unsigned longBits) {
    static constexpr RecordLayout ThirtyTwoBit[] = {Time32("32-bit", Little),
                                                    Time32("32-bit", Big)};
    for (const RecordLayout& layout : RecordLayouts) {
        if (machine == layout.machine) {
            return longBits == 32 && layout.size != 384 ? &ThirtyTwoBit[layout.bigEndian ? 1 : 0]
                                                        : &layout;
        }
    }
    return nullptr;
}

namespace {

// The unsigned number of `size` bytes at `at`, in the layout's byte order.
std::uint64_t NumberAt(std::string_view bytes, std::size_t at, std::size_t size,
                       bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t index = bigEndian ? at + i : at + size - 1 - i;
        value = value << 8 | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

// A fixed field need not end with a zero byte: read at most its size.
std::string_view TextAt(std::string_view bytes, std::size_t at, std::size_t size) {
    const std::string_view field = bytes.substr(at, size);
    return field.substr(0, field.find('\0'));
}

}  // namespace

bool DecodeRecord(std::string_view bytes, const RecordLayout& layout, RecordFields* fields) {
    if (bytes.size() < layout.size) {
        return false;
    }
    fields->type = static_cast<std::int16_t>(NumberAt(bytes, layout.type, 2, layout.bigEndian));
    fields->pid = static_cast<std::int32_t>(NumberAt(bytes, layout.pid, 4, layout.bigEndian));
    fields->line = TextAt(bytes, layout.line, RecordLineSize);
    fields->user = TextAt(bytes, layout.user, RecordUserSize);
    fields->host = TextAt(bytes, layout.host, RecordHostSize);
    const std::uint64_t seconds =
        NumberAt(bytes, layout.seconds, layout.secondsSize, layout.bigEndian);
    // The 32-bit field is read as unsigned, as glibc now declares it, which
    // carries it to 2106.
    fields->seconds = static_cast<std::int64_t>(seconds);
    std::memcpy(fields->address, bytes.data() + layout.address, sizeof fields->address);
    return true;
}
