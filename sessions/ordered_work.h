// Work done side by side whose output reads as if it were done one item
// after another: the servers of a walk, the sessions of one server.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` items, item i being work(context, i).
struct OrderedWork {
    std::size_t count = 0;
    void (*work)(void* context, std::size_t index) = nullptr;
    void* context = nullptr;
    // How many workers may go on taking items, asked before each item is
    // taken, so that it may fall while the items are worked on; a worker
    // numbered that or above takes no more. Null: every worker goes on.
    std::uint32_t (*atOnce)(void* context) = nullptr;
    // Whether written output is flushed as it is written: once a flush has
    // failed, no further item is started.
    bool flushAsWritten = false;
};

// Works on the items on up to `threads` threads at once, the calling thread
// among them, each item started in index order and its output held in a
// part of its own. Each part is written, in index order, as soon as every
// earlier one is written, to where the calling thread's output goes (its
// own held part, or standard output), so the output is byte for byte that
// of the items worked on one after another. While the parts that wait for an
// earlier one hold more than 16 Mi units, no further item is started.
// Returns once every item started is done and written.
void WorkInOrder(const OrderedWork& work, std::uint32_t threads);
