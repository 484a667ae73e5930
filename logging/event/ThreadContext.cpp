// The per-thread context.
#include "logging/event/ThreadContext.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "base/ThreadLocal.h"

namespace kclog {

namespace {

// One thread's pushes in order and the context they make. The store exists only while the
// thread has something pushed: the last pop frees it, and a thread that ends with pushes
// still held (a guard that left its thread) has it freed at its exit.
struct TContextStore {
    struct TPush {
        std::uint64_t Token;
        std::string Key;
        std::string Value;
    };
    std::vector<TPush> Pushes;
    TContextEntries Entries; // for each key, the value of its latest push still held

    // Brings the entry of AKey up to date with the pushes: the latest push of the key
    // wins; without one the key leaves the context.
    void Refresh(const std::string& AKey)
    {
        const auto latest =
            std::find_if(Pushes.rbegin(), Pushes.rend(), [&](const TPush& APush) { return APush.Key == AKey; });
        const auto entry = std::lower_bound(Entries.begin(), Entries.end(), AKey,
            [](const std::pair<std::string, std::string>& AEntry, const std::string& AWanted) {
                return AEntry.first < AWanted;
            });
        const bool present = entry != Entries.end() && entry->first == AKey;
        if (latest == Pushes.rend()) {
            if (present)
                Entries.erase(entry);
        } else if (present) {
            entry->second = latest->Value;
        } else {
            Entries.emplace(entry, AKey, latest->Value);
        }
    }
};

// The thread's store, a plain pointer (null until the thread's first push), kept where the
// platform reaches a thread's value fastest (ThreadLocal).
struct TStorePointer {
    TContextStore* Store = nullptr;
};
TContextStore*& StoreOfThread()
{
    return ThreadLocal<TStorePointer>().Store;
}

// Frees the thread's store when the thread ends. Only Push names it, so a thread that
// never pushes never constructs it.
struct TStoreRelease {
    bool Armed = false; // set by the thread's first push: touching the object is what sets it up
    ~TStoreRelease() { const std::unique_ptr<TContextStore> gone(std::exchange(StoreOfThread(), nullptr)); }
};
thread_local TStoreRelease tStoreRelease;

// Tokens are unique in the process, not per thread: a guard that goes on another thread
// than its own must find nothing there rather than pop a push of that thread.
std::atomic<std::uint64_t> gNextToken{1};

const TContextEntries kNoContext;

} // namespace

TContextGuard TThreadContext::Push(std::string_view AKey, std::string_view AValue)
{
    std::unique_ptr<TContextStore> fresh;
    TContextStore* store = StoreOfThread();
    if (!store) {
        fresh = std::make_unique<TContextStore>();
        store = fresh.get();
    }
    const std::uint64_t token = gNextToken.fetch_add(1, std::memory_order_relaxed);
    store->Pushes.push_back({token, std::string(AKey), std::string(AValue)});
    try {
        store->Refresh(store->Pushes.back().Key);
    } catch (...) {
        store->Pushes.pop_back();
        throw;
    }
    if (fresh) {
        tStoreRelease.Armed = true;
        StoreOfThread() = fresh.release();
    }
    return TContextGuard(token);
}

void TThreadContext::Pop(std::uint64_t AToken) noexcept
{
    TContextStore* store = StoreOfThread();
    if (!store)
        return;
    const auto push = std::find_if(store->Pushes.begin(), store->Pushes.end(),
        [&](const TContextStore::TPush& APush) { return APush.Token == AToken; });
    if (push == store->Pushes.end())
        return;
    std::string key = std::move(push->Key);
    store->Pushes.erase(push);
    if (store->Pushes.empty()) {
        const std::unique_ptr<TContextStore> gone(std::exchange(StoreOfThread(), nullptr));
        return;
    }
    // Refresh only erases or assigns a value of a key that is there: with the value's
    // storage at hand that cannot fail; should it, the context keeps the popped value
    // rather than ending the program in a destructor.
    try {
        store->Refresh(key);
    } catch (...) {
    }
}

const TContextEntries& TThreadContext::Current()
{
    const TContextStore* store = StoreOfThread();
    return store ? store->Entries : kNoContext;
}

const std::string* TThreadContext::Find(std::string_view AKey)
{
    return Find(Current(), AKey);
}

const std::string* TThreadContext::Find(const TContextEntries& AEntries, std::string_view AKey)
{
    for (const auto& entry : AEntries)
        if (entry.first == AKey)
            return &entry.second;
    return nullptr;
}

} // namespace kclog
