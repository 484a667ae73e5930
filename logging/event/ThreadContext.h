// The per-thread context (a mapped diagnostic context): key/value texts a thread carries
// while it does a piece of work ("request" = "42", "user" = "mario"), so that every event
// it logs meanwhile can name them. Each event takes a copy of its thread's context when it
// is created, so an asynchronous appender's worker writes the context of the thread that
// logged. A thread that never pushes anything pays one thread-local read per event.
//
//   {
//       const kclog::TContextGuard request = kclog::TThreadContext::Push("request", id);
//       ...                                  // events logged here carry request=<id>
//   }                                        // the key is gone again (or has its earlier value)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kclog {

// A context as events carry it: each key once, with its current value, in key order.
using TContextEntries = std::vector<std::pair<std::string, std::string>>;

class TContextGuard;

// The calling thread's context. Pushing a key that is already there shadows its value
// until the newer push is popped, then the earlier value is back. Guards may go in any
// order; each pops exactly its own push.
class TThreadContext {
public:
    TThreadContext() = delete;

    // Sets AKey to AValue on the calling thread until the returned guard goes.
    [[nodiscard]] static TContextGuard Push(std::string_view AKey, std::string_view AValue);
    // The calling thread's context; valid until the thread's next push or pop. Empty (and
    // never allocated) on a thread that has pushed nothing or popped everything.
    static const TContextEntries& Current();
    // The value of AKey on the calling thread, or null when the key is not set.
    static const std::string* Find(std::string_view AKey);
    // The value of AKey in AEntries (a context as an event carries it), or null.
    static const std::string* Find(const TContextEntries& AEntries, std::string_view AKey);

private:
    friend class TContextGuard;
    static void Pop(std::uint64_t AToken) noexcept;
};

// Pops one push of the calling thread's context when it goes. Move-only; a moved-from
// guard pops nothing. It must go on the thread that pushed (on another thread it finds
// nothing of its own and does nothing).
class TContextGuard {
public:
    TContextGuard() = default;
    TContextGuard(TContextGuard&& AOther) noexcept
        : FToken(std::exchange(AOther.FToken, 0))
    {
    }
    TContextGuard& operator=(TContextGuard&& AOther) noexcept
    {
        if (this != &AOther) {
            Release();
            FToken = std::exchange(AOther.FToken, 0);
        }
        return *this;
    }
    TContextGuard(const TContextGuard&) = delete;
    TContextGuard& operator=(const TContextGuard&) = delete;
    ~TContextGuard() { Release(); }

    // Pops the push now (once); the guard then holds nothing.
    void Release() noexcept
    {
        if (FToken != 0)
            TThreadContext::Pop(std::exchange(FToken, 0));
    }
    // True while the guard still holds its push.
    bool Holds() const { return FToken != 0; }

private:
    friend class TThreadContext;
    explicit TContextGuard(std::uint64_t AToken)
        : FToken(AToken)
    {
    }
    std::uint64_t FToken = 0;
};

} // namespace kclog
