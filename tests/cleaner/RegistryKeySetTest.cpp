// Which keys the class-identifier removal asks for, in which order and in which view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/RegistryKeyRemoval.h"

using namespace kc::cleaner;

namespace {

struct Attempt {
    std::wstring Key;
    TRegistryRoot Root;
    std::uint8_t View;
    bool operator==(const Attempt&) const = default;
};

// Runs the removal with a callback that only records each request, so the returned list shows
// every key, root and view asked for, in call order.
std::vector<Attempt> Attempts(bool AIs64BitSystem)
{
    std::vector<Attempt> Seen;
    DeleteClassIDs(ReaderTypeLibraryGUIDs[0], AIs64BitSystem,
        [&](const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) {
            Seen.push_back({AKey, ARoot, AView});
            // Every attempt reports failure; the expected lists show that this stops neither the
            // later rows nor a row's second view.
            return false;
        });
    return Seen;
}

constexpr auto CR = TRegistryRoot::ClassesRoot;
constexpr auto LM = TRegistryRoot::LocalMachine;

} // namespace

// Views 1 and 2 map to the Win32 flags KEY_WOW64_64KEY (0x100) and KEY_WOW64_32KEY (0x200); view 0
// and the unknown values 3 and 255 add no flag.
TEST(RegistryViewAccess, NamesTheExplicitViewsOnly)
{
    struct {
        std::uint8_t View;
        std::uint32_t Flag;
    } const Cases[] = {{0, 0}, {1, 0x100}, {2, 0x200}, {3, 0}, {255, 0}};
    for (const auto& Case : Cases)
        EXPECT_EQ(RegistryViewAccess(Case.View), Case.Flag) << int(Case.View);
}

// Seven rows, one attempt each; only the Wow6432Node row names view 2, the others view 0.
TEST(DeleteClassIDs, ThirtyTwoBitSystemTriesSevenKeysOnceEach)
{
    const std::wstring G = L"{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}";
    const std::vector<Attempt> Expected = {
        {L"CLSID\\" + G, CR, 0},
        {L"Interface\\" + G, CR, 0},
        {L"TypeLib\\" + G, CR, 0},
        {L"Wow6432Node\\CLSID\\" + G, CR, 2},
        {L"SOFTWARE\\Classes\\CLSID\\" + G, LM, 0},
        {L"SOFTWARE\\Classes\\Interface\\" + G, LM, 0},
        {L"SOFTWARE\\Classes\\TypeLib\\" + G, LM, 0},
    };
    EXPECT_EQ(Attempts(false), Expected);
}

// Every row is tried twice in a row: view 0 then 2, except Wow6432Node, which goes 2 then 1,
// giving fourteen attempts.
TEST(DeleteClassIDs, SixtyFourBitSystemRepeatsEachKeyInItsSecondView)
{
    const std::wstring G = L"{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}";
    const std::vector<Attempt> Expected = {
        {L"CLSID\\" + G, CR, 0},
        {L"CLSID\\" + G, CR, 2},
        {L"Interface\\" + G, CR, 0},
        {L"Interface\\" + G, CR, 2},
        {L"TypeLib\\" + G, CR, 0},
        {L"TypeLib\\" + G, CR, 2},
        {L"Wow6432Node\\CLSID\\" + G, CR, 2},
        {L"Wow6432Node\\CLSID\\" + G, CR, 1},
        {L"SOFTWARE\\Classes\\CLSID\\" + G, LM, 0},
        {L"SOFTWARE\\Classes\\CLSID\\" + G, LM, 2},
        {L"SOFTWARE\\Classes\\Interface\\" + G, LM, 0},
        {L"SOFTWARE\\Classes\\Interface\\" + G, LM, 2},
        {L"SOFTWARE\\Classes\\TypeLib\\" + G, LM, 0},
        {L"SOFTWARE\\Classes\\TypeLib\\" + G, LM, 2},
    };
    EXPECT_EQ(Attempts(true), Expected);
}
