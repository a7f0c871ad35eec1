// The one owner of a resource that a Windows call hands out.
#pragma once

// Owns `value`, a resource that `Release` frees, and frees it on every path;
// null owns nothing. Setting `value` to null gives the resource up unfreed,
// as for one that a call left behind still uses.
template <typename T, auto Release>
struct SystemOwner {
    T value = nullptr;
    SystemOwner() = default;
    SystemOwner(const SystemOwner&) = delete;
    SystemOwner& operator=(const SystemOwner&) = delete;
    ~SystemOwner() { Reset(nullptr); }
    // Frees what is owned, then owns `next`.
    void Reset(T next) {
        if (value != nullptr) {
            Release(value);
        }
        value = next;
    }
};
