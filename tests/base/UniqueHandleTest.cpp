// The handle owner closes each handle it was given exactly once, at the moment its owner
// lets go of it (destruction, reset, move-assignment), never one it gave up, and never a
// value its traits call invalid.
#include "base/UniqueHandle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

using namespace kclog;

namespace {

// Every close, in order: which handle, and so how often.
std::vector<int> gClosed;

// A handle with one invalid value, found by comparing (as a Win32 file's
// INVALID_HANDLE_VALUE).
struct TCountedTraits {
    using handle_type = int;
    static int invalid() noexcept { return -1; }
    static void close(int AHandle) noexcept { gClosed.push_back(AHandle); }
};
using TCounted = UniqueHandle<TCountedTraits>;

// A handle with two invalid values, told apart by the traits themselves.
struct TTwoInvalidTraits {
    using handle_type = int;
    static int invalid() noexcept { return 0; }
    static bool is_valid(int AHandle) noexcept { return AHandle != 0 && AHandle != -1; }
    static void close(int AHandle) noexcept { gClosed.push_back(AHandle); }
};
using TTwoInvalid = UniqueHandle<TTwoInvalidTraits>;

static_assert(!std::is_copy_constructible_v<TCounted> && !std::is_copy_assignable_v<TCounted>);
static_assert(std::is_nothrow_move_constructible_v<TCounted> && std::is_nothrow_move_assignable_v<TCounted>);
static_assert(!std::is_convertible_v<TCounted, bool>, "operator bool is explicit");
static_assert(!std::is_convertible_v<int, TCounted>, "taking a handle over is explicit");

class UniqueHandleTest : public testing::Test {
protected:
    void SetUp() override { gClosed.clear(); }
};

TEST_F(UniqueHandleTest, ClosesOnceWhenItGoesAway)
{
    {
        const TCounted Owner(7);
        EXPECT_TRUE(Owner);
        EXPECT_EQ(Owner.get(), 7);
        EXPECT_TRUE(gClosed.empty());
    }
    EXPECT_EQ(gClosed, std::vector<int>{7});
}

TEST_F(UniqueHandleTest, ResetClosesTheOldHandleAtOnceAndKeepsTheNew)
{
    {
        TCounted Owner(1);
        Owner.reset(2);
        EXPECT_EQ(gClosed, std::vector<int>{1});
        EXPECT_EQ(Owner.get(), 2);
        Owner.reset();
        EXPECT_EQ(gClosed, (std::vector<int>{1, 2}));
        EXPECT_FALSE(Owner);
        EXPECT_EQ(Owner.get(), -1);
        Owner.reset(); // an empty owner has nothing to close
    }
    EXPECT_EQ(gClosed, (std::vector<int>{1, 2}));
}

TEST_F(UniqueHandleTest, MovesHandOwnershipOnWithoutClosing)
{
    {
        TCounted First(3);
        TCounted Second(std::move(First));
        EXPECT_FALSE(First);
        EXPECT_EQ(Second.get(), 3);
        EXPECT_TRUE(gClosed.empty());

        // Assigning closes what the target held, once, and nothing of the source.
        TCounted Third(4);
        Third = std::move(Second);
        EXPECT_EQ(gClosed, std::vector<int>{4});
        EXPECT_FALSE(Second);
        EXPECT_EQ(Third.get(), 3);

        // Assigning to itself keeps the handle.
        TCounted& Same = Third;
        Third = std::move(Same);
        EXPECT_EQ(Third.get(), 3);

        swap(First, Third);
        EXPECT_EQ(First.get(), 3);
        EXPECT_FALSE(Third);
        EXPECT_EQ(gClosed, std::vector<int>{4});
    }
    EXPECT_EQ(gClosed, (std::vector<int>{4, 3}));
}

TEST_F(UniqueHandleTest, ReleaseGivesOwnershipUp)
{
    {
        TCounted Owner(5);
        EXPECT_EQ(Owner.release(), 5);
        EXPECT_FALSE(Owner);
        EXPECT_EQ(Owner.get(), -1);
    }
    EXPECT_TRUE(gClosed.empty());
}

TEST_F(UniqueHandleTest, PutClosesTheOldHandleAndTakesWhatIsWrittenThere)
{
    {
        TCounted Owner(6);
        int* Place = Owner.put();
        EXPECT_EQ(gClosed, std::vector<int>{6});
        EXPECT_EQ(*Place, -1);
        *Place = 8; // as an API writes its handle out
        EXPECT_EQ(Owner.get(), 8);
    }
    EXPECT_EQ(gClosed, (std::vector<int>{6, 8}));
}

TEST_F(UniqueHandleTest, NeverClosesAnInvalidValue)
{
    {
        TCounted Default;
        TCounted Failed(-1);
        TTwoInvalid Null;
        TTwoInvalid Minus(-1);
        EXPECT_FALSE(Default);
        EXPECT_FALSE(Failed);
        EXPECT_FALSE(Null);
        EXPECT_FALSE(Minus);
        // The first traits' invalid() alone is invalid: 0 is a handle there.
        TCounted Zero(0);
        EXPECT_TRUE(Zero);
        Failed.reset(-1);
        Minus.reset(0);
        TTwoInvalid Moved(std::move(Minus));
        Null = std::move(Moved);
        EXPECT_TRUE(gClosed.empty());
    }
    EXPECT_EQ(gClosed, std::vector<int>{0});
}

} // namespace
