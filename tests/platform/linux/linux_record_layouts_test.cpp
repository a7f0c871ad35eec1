// The table of login-record layouts, each the C library's struct for its
// machine and word size.
#include "platform/linux/local/utmp.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

// The offsets of glibc's struct utmp as a C compiler places its members
// (each at the next multiple of its alignment, the whole padded to the
// largest), with ut_session a long and ut_tv two longs where `wide`, else
// 32-bit fields.
RecordLayout StructUtmpLayout(bool wide) {
    struct Member {
        std::size_t size;
        std::size_t align;
    };
    const std::size_t longSize = wide ? 8 : 4;
    const Member members[] = {
        {2, 2}, {4, 4}, {32, 1}, {4, 1}, {32, 1}, {256, 1}, {4, 2},  // type .. ut_exit
        {longSize, longSize}, {2 * longSize, longSize},              // ut_session, ut_tv
        {16, 4}, {20, 1},                                            // ut_addr_v6, reserved
    };
    std::size_t offsets[std::size(members)] = {};
    std::size_t at = 0;
    std::size_t largest = 1;
    for (std::size_t i = 0; i < std::size(members); ++i) {
        at = (at + members[i].align - 1) / members[i].align * members[i].align;
        offsets[i] = at;
        at += members[i].size;
        largest = std::max(largest, members[i].align);
    }
    const std::size_t size = (at + largest - 1) / largest * largest;
    return RecordLayout{"", false, size, offsets[0], offsets[1], offsets[2], offsets[4],
                        offsets[5], offsets[8], longSize, offsets[9]};
}

bool SameOffsets(const RecordLayout& a, const RecordLayout& b) {
    return a.size == b.size && a.type == b.type && a.pid == b.pid && a.line == b.line &&
           a.user == b.user && a.host == b.host && a.seconds == b.seconds &&
           a.secondsSize == b.secondsSize && a.address == b.address;
}

TEST(RecordLayouts, EachIsGlibcsStructForItsWordSize) {
    const RecordLayout narrow = StructUtmpLayout(false);
    const RecordLayout wide = StructUtmpLayout(true);
    EXPECT_EQ(narrow.size, 384u);
    EXPECT_EQ(wide.size, 400u);
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const RecordLayout& layout = RecordLayouts[i];
        EXPECT_TRUE(SameOffsets(layout, layout.size == 400 ? wide : narrow)) << layout.machine;
        // A 32-bit C library on the same kernel lays records out narrow.
        EXPECT_TRUE(SameOffsets(*RecordLayoutOf(layout.machine, 32), narrow)) << layout.machine;
        EXPECT_EQ(RecordLayoutOf(layout.machine, 32)->bigEndian, layout.bigEndian);
        EXPECT_EQ(RecordLayoutOf(layout.machine, 64), &layout);
    }
    for (const char* machine : {"x86_64", "i686", "aarch64", "armv7l", "riscv64", "ppc64le",
                                "s390x", "ppc64", "loongarch64"}) {
        EXPECT_NE(RecordLayoutOf(machine, 0), nullptr) << machine;
    }
    EXPECT_EQ(RecordLayoutOf("pdp11", 0), nullptr);
    EXPECT_EQ(RecordLayoutOf("", 0), nullptr);

    // This build's own C library agrees with the table for this machine.
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const RecordLayout* mine = RecordLayoutOf(names.machine, sizeof(long) * 8);
    ASSERT_NE(mine, nullptr) << names.machine;
    EXPECT_TRUE(SameOffsets(*mine, BuildRecordLayout()));
    EXPECT_EQ(mine->bigEndian, BuildRecordLayout().bigEndian);
}

}  // namespace
