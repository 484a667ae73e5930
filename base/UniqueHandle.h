// The one owner of operating-system and C-library handles: a move-only value that closes
// the handle it holds exactly once, when it goes away or is given another.
//
// What a kind of handle is comes from its traits:
//
//   struct TTraits {
//       using handle_type = ...;                    // the handle as the API hands it out
//       static handle_type invalid() noexcept;      // what an empty owner holds
//       static bool is_valid(handle_type) noexcept; // optional: a handle worth closing;
//                                                   // without it, anything but invalid()
//       static void close(handle_type) noexcept;    // gives the handle back
//   };
//
// Values the traits call invalid are never closed, so an API's failure value (a null
// pointer, INVALID_HANDLE_VALUE, -1) may be handed to an owner as it comes. The Win32
// owners are in platform/win32/Handles.h, the database ones beside their back ends.
#pragma once

#include <utility>

namespace kclog {

template <class TTraits> class UniqueHandle {
public:
    using handle_type = typename TTraits::handle_type;

    UniqueHandle() noexcept = default;
    // Takes AHandle over; an invalid value leaves the owner empty.
    explicit UniqueHandle(handle_type AHandle) noexcept
        : FHandle(AHandle)
    {
    }
    UniqueHandle(UniqueHandle&& AOther) noexcept
        : FHandle(AOther.release())
    {
    }
    UniqueHandle& operator=(UniqueHandle&& AOther) noexcept
    {
        if (this != &AOther)
            reset(AOther.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    handle_type get() const noexcept { return FHandle; }
    explicit operator bool() const noexcept { return IsValid(FHandle); }

    // Gives the handle up without closing it; the owner is empty afterwards.
    handle_type release() noexcept { return std::exchange(FHandle, TTraits::invalid()); }

    // Closes the handle held (when it is one) and holds AHandle instead. The moment of the
    // close is the call's: use it where a handle must be gone before the next step.
    void reset(handle_type AHandle = TTraits::invalid()) noexcept
    {
        const handle_type Old = std::exchange(FHandle, AHandle);
        if (IsValid(Old))
            TTraits::close(Old);
    }

    // For an API that hands the handle out through a pointer: closes what is held and
    // returns the place to write the new handle to. Use it only with calls that leave an
    // invalid value (or nothing) there when they fail.
    handle_type* put() noexcept
    {
        reset();
        return &FHandle;
    }

    friend void swap(UniqueHandle& A, UniqueHandle& B) noexcept { std::swap(A.FHandle, B.FHandle); }

private:
    static bool IsValid(handle_type AHandle) noexcept
    {
        if constexpr (requires { TTraits::is_valid(AHandle); })
            return TTraits::is_valid(AHandle);
        else
            return !(AHandle == TTraits::invalid());
    }

    handle_type FHandle = TTraits::invalid();
};

} // namespace kclog
