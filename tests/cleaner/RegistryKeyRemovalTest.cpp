// The registry routines on the real Win32 registry (under Wine, in both prefixes). Keys
// are created under names of this test's own, so the prefix's other keys stay as they are.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "cleaner/RegistryKeyRemoval.h"
#include "platform/win32/Handles.h"

using namespace kc::cleaner;
using namespace kclog::win32;

namespace {

HKEY Handle(TRegistryRoot ARoot)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(ARoot))));
}

// Creates AKey (and its parents) in AView with a default and a named value.
void CreateKey(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    UniqueRegKey Key;
    ASSERT_EQ(RegCreateKeyExW(Handle(ARoot), AKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | RegistryViewAccess(AView),
                  nullptr, Key.put(), nullptr),
        ERROR_SUCCESS)
        << std::string(AKey.begin(), AKey.end());
    const wchar_t Text[] = L"seeded";
    RegSetValueExW(Key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text), sizeof Text);
    RegSetValueExW(Key.get(), L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(Text), sizeof Text);
}

bool KeyExists(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    UniqueRegKey Key;
    return RegOpenKeyExW(Handle(ARoot), AKey.c_str(), 0, KEY_READ | RegistryViewAccess(AView), Key.put()) ==
        ERROR_SUCCESS;
}

// The same test the wizard makes: the system folder and the 32-bit system folder differ.
bool Is64BitSystem()
{
    wchar_t System[MAX_PATH] = {}, System86[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, System);
    SHGetFolderPathW(nullptr, CSIDL_SYSTEMX86, nullptr, 0, System86);
    return lstrcmpiW(System, System86) != 0;
}

const std::wstring Base = L"Software\\KcCleanerTest";

class RegistryKeyRemoval : public ::testing::Test {
protected:
    void SetUp() override { DeleteRegistryKey(Base, TRegistryRoot::CurrentUser, ProcessView); }
    void TearDown() override { DeleteRegistryKey(Base, TRegistryRoot::CurrentUser, ProcessView); }
};

} // namespace

TEST_F(RegistryKeyRemoval, KeyWithNestedSubKeysAndValuesIsGoneAfterOneCall)
{
    const auto CU = TRegistryRoot::CurrentUser;
    const std::wstring Target = Base + L"\\Target";
    for (const wchar_t* Sub : {L"\\A\\B\\C\\D", L"\\A\\B2", L"\\A3", L"\\Z\\Y\\X"})
        CreateKey(CU, Target + Sub, ProcessView);
    CreateKey(CU, Target, ProcessView);
    CreateKey(CU, Base + L"\\Sibling\\Child", ProcessView);

    EXPECT_TRUE(DeleteRegistryKey(Target, CU, ProcessView));
    EXPECT_FALSE(KeyExists(CU, Target, ProcessView));
    EXPECT_TRUE(KeyExists(CU, Base + L"\\Sibling\\Child", ProcessView)) << "a sibling must survive";
    EXPECT_TRUE(KeyExists(CU, Base, ProcessView)) << "the parent must survive";

    // Deleting it again finds nothing and changes nothing.
    EXPECT_FALSE(DeleteRegistryKey(Target, CU, ProcessView));
    EXPECT_TRUE(KeyExists(CU, Base + L"\\Sibling\\Child", ProcessView));
}

TEST_F(RegistryKeyRemoval, EmptyNameOrNoRootTouchesNothing)
{
    CreateKey(TRegistryRoot::CurrentUser, Base + L"\\Canary", ProcessView);
    EXPECT_FALSE(DeleteRegistryKey(L"", TRegistryRoot::CurrentUser, ProcessView));
    EXPECT_FALSE(DeleteRegistryKey(Base + L"\\Canary", TRegistryRoot::None, ProcessView));
    EXPECT_TRUE(KeyExists(TRegistryRoot::CurrentUser, Base + L"\\Canary", ProcessView));
}

TEST_F(RegistryKeyRemoval, ExplicitViewsReachOnlyTheirOwnKeyOnA64BitSystem)
{
    const auto LM = TRegistryRoot::LocalMachine;
    const std::wstring Key = L"SOFTWARE\\KcCleanerTestView\\Inner";
    CreateKey(LM, Key, View64);
    CreateKey(LM, Key, View32);

    EXPECT_TRUE(DeleteRegistryKey(Key, LM, View32));
    EXPECT_FALSE(KeyExists(LM, Key, View32));
    // On a 32-bit system the view flags are ignored: both names are the same key.
    EXPECT_EQ(KeyExists(LM, Key, View64), Is64BitSystem());

    DeleteRegistryKey(L"SOFTWARE\\KcCleanerTestView", LM, View64);
    DeleteRegistryKey(L"SOFTWARE\\KcCleanerTestView", LM, View32);
    EXPECT_FALSE(KeyExists(LM, Key, View64));
}

TEST_F(RegistryKeyRemoval, ClassIdentifierKeysAreGoneInEveryRowWithOneAttemptPerRowAndView)
{
    const std::wstring G = L"{4B43C1EA-7E57-4000-8000-00000000CAFE}";
    const bool Is64 = Is64BitSystem();
    // Where a 32-bit installation leaves them: the process's view, and the 32-bit class
    // keys seen from the 64-bit view under Wow6432Node.
    for (const TClassIDKey& Row : ClassIDKeySet) {
        CreateKey(Row.Root, std::wstring(Row.Prefix) + G + L"\\InprocServer32", Row.FirstView);
        CreateKey(Row.Root, std::wstring(Row.Prefix) + G + L"\\1.0\\0\\win32", Row.FirstView);
    }

    int Attempts = 0, Deleted = 0;
    std::vector<std::uint8_t> ViewsOfRow4;
    auto Delete = [&](const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) {
        ++Attempts;
        if (AKey.starts_with(L"Wow6432Node"))
            ViewsOfRow4.push_back(AView);
        const bool Result = DeleteRegistryKey(AKey, ARoot, AView);
        Deleted += Result;
        return Result;
    };
    DeleteClassIDs(G, Is64, Delete);

    EXPECT_EQ(Attempts, Is64 ? 14 : 7);
    const std::vector<std::uint8_t> ExpectedRow4Views =
        Is64 ? std::vector<std::uint8_t>{View32, View64} : std::vector<std::uint8_t>{View32};
    EXPECT_EQ(ViewsOfRow4, ExpectedRow4Views);
    EXPECT_GT(Deleted, 0);
    for (const TClassIDKey& Row : ClassIDKeySet) {
        for (std::uint8_t View : {Row.FirstView, Row.SecondView})
            EXPECT_FALSE(KeyExists(Row.Root, std::wstring(Row.Prefix) + G, View))
                << std::string(Row.Prefix.begin(), Row.Prefix.end()) << " view " << int(View);
    }

    // A second pass finds nothing left.
    Deleted = 0;
    DeleteClassIDs(G, Is64, Delete);
    EXPECT_EQ(Deleted, 0);
}

TEST_F(RegistryKeyRemoval, RefusedKeyStaysWithoutItsValues)
{
    const auto CU = TRegistryRoot::CurrentUser;
    const std::wstring Target = Base + L"\\Refused";
    CreateKey(CU, Target + L"\\Locked\\Child", ProcessView);
    CreateKey(CU, Target + L"\\Free", ProcessView);
    CreateKey(CU, Target, ProcessView);

    // A sub-key nobody may open: its own sub-key cannot be reached, so it cannot go.
    UniqueRegKey Locked;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, (Target + L"\\Locked").c_str(), 0, WRITE_DAC, Locked.put()), ERROR_SUCCESS);
    ACL Empty;
    ASSERT_TRUE(InitializeAcl(&Empty, sizeof Empty, ACL_REVISION));
    SECURITY_DESCRIPTOR Descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&Descriptor, TRUE, &Empty, FALSE));
    ASSERT_EQ(RegSetKeySecurity(Locked.get(), DACL_SECURITY_INFORMATION, &Descriptor), ERROR_SUCCESS);
    Locked.reset();
    UniqueRegKey Probe;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (Target + L"\\Locked").c_str(), 0, KEY_READ, Probe.put()) == ERROR_SUCCESS) {
        Probe.reset();
        GTEST_SKIP() << "this system does not enforce registry access lists";
    }

    EXPECT_FALSE(DeleteRegistryKey(Target, CU, ProcessView)) << "a key with a sub-key left cannot go";
    // Unlock, so the fixture can clean up.
    {
        UniqueRegKey Unlock;
        SECURITY_DESCRIPTOR Open;
        InitializeSecurityDescriptor(&Open, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&Open, TRUE, nullptr, FALSE);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, (Target + L"\\Locked").c_str(), 0, WRITE_DAC, Unlock.put()) ==
            ERROR_SUCCESS)
            RegSetKeySecurity(Unlock.get(), DACL_SECURITY_INFORMATION, &Open);
    }
    EXPECT_TRUE(KeyExists(CU, Target, ProcessView));
    EXPECT_FALSE(KeyExists(CU, Target + L"\\Free", ProcessView)) << "the sub-keys that could go are gone";
    UniqueRegKey Key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Target.c_str(), 0, KEY_READ, Key.put()), ERROR_SUCCESS);
    DWORD Values = 99;
    RegQueryInfoKeyW(
        Key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &Values, nullptr, nullptr, nullptr, nullptr);
    Key.reset();
    EXPECT_EQ(Values, 0u) << "the refused key's own values are deleted";
}

namespace {

// A key elsewhere in the registry that a planted link points at; nothing the cleaner
// removes may touch it.
const std::wstring DecoyKey = L"SOFTWARE\\KcCleanerTestDecoy";
const std::wstring DecoyPath = L"\\Registry\\Machine\\SOFTWARE\\KcCleanerTestDecoy";
const std::wstring LinkedClass = L"SOFTWARE\\Classes\\CLSID\\{4B43C1EA-7E57-4000-8000-00000000D1CE}";

// Creates AKey in AView as a registry link to ATarget (a native registry path). Volatile:
// should a test fail half-way, the link does not outlive the registry server.
void CreateLink(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView, const std::wstring& ATarget)
{
    UniqueRegKey Key;
    ASSERT_EQ(RegCreateKeyExW(Handle(ARoot), AKey.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                  KEY_ALL_ACCESS | KEY_CREATE_LINK | RegistryViewAccess(AView), nullptr, Key.put(), nullptr),
        ERROR_SUCCESS);
    const LONG Status = RegSetValueExW(Key.get(), L"SymbolicLinkValue", 0, REG_LINK,
        reinterpret_cast<const BYTE*>(ATarget.data()), static_cast<DWORD>(ATarget.size() * sizeof(wchar_t)));
    Key.reset();
    ASSERT_EQ(Status, ERROR_SUCCESS);
}

// Whether the name itself (a link as the link) is there.
bool NameExists(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    return OpenKeyItself(Handle(ARoot), AKey, KEY_READ | RegistryViewAccess(AView)).Error == ERROR_SUCCESS;
}

// A text value of AKey in AView, links on the way followed; "<missing>" when unreadable.
std::wstring ReadString(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView, const wchar_t* AValue)
{
    UniqueRegKey Key;
    if (RegOpenKeyExW(Handle(ARoot), AKey.c_str(), 0, KEY_READ | RegistryViewAccess(AView), Key.put()) != ERROR_SUCCESS)
        return L"<missing>";
    wchar_t Text[64] = {};
    DWORD Size = sizeof Text - sizeof(wchar_t);
    DWORD Type = 0;
    const LONG Status = RegQueryValueExW(Key.get(), AValue, nullptr, &Type, reinterpret_cast<BYTE*>(Text), &Size);
    return Status == ERROR_SUCCESS && Type == REG_SZ ? std::wstring(Text) : std::wstring(L"<missing>");
}

std::vector<std::uint8_t> ViewsOfThisSystem()
{
    return Is64BitSystem() ? std::vector<std::uint8_t>{View64, View32} : std::vector<std::uint8_t>{ProcessView};
}

class RegistryLinks : public RegistryKeyRemoval {
protected:
    void SetUp() override
    {
        RegistryKeyRemoval::SetUp();
        Clean();
        // The decoy, in the native view: a value, a sub-key with a value of its own.
        CreateKey(TRegistryRoot::LocalMachine, DecoyKey + L"\\Inner", View64);
        CreateKey(TRegistryRoot::LocalMachine, DecoyKey, View64);
    }
    void TearDown() override
    {
        Clean();
        RegistryKeyRemoval::TearDown();
    }
    static void Clean()
    {
        for (std::uint8_t View : ViewsOfThisSystem())
            DeleteRegistryKey(LinkedClass, TRegistryRoot::LocalMachine, View);
        DeleteRegistryKey(DecoyKey, TRegistryRoot::LocalMachine, View64);
    }
    static void ExpectDecoyIntact(const std::string& AAfter)
    {
        const auto LM = TRegistryRoot::LocalMachine;
        EXPECT_EQ(ReadString(LM, DecoyKey, View64, L"ThreadingModel"), L"seeded") << AAfter;
        EXPECT_EQ(ReadString(LM, DecoyKey, View64, nullptr), L"seeded") << AAfter;
        EXPECT_EQ(ReadString(LM, DecoyKey + L"\\Inner", View64, L"ThreadingModel"), L"seeded") << AAfter;
    }
};

} // namespace

TEST_F(RegistryLinks, ALinkBelowARemovedKeyGoesAsTheLinkInEitherViewAndItsTargetStays)
{
    const auto LM = TRegistryRoot::LocalMachine;
    for (std::uint8_t View : ViewsOfThisSystem()) {
        CreateKey(LM, LinkedClass + L"\\InprocServer32", View);
        CreateLink(LM, LinkedClass + L"\\Planted", View, DecoyPath);
        // Followed, the link leads to the decoy: the fixture is a real link.
        ASSERT_EQ(ReadString(LM, LinkedClass + L"\\Planted\\Inner", View, L"ThreadingModel"), L"seeded")
            << "view " << int(View);
    }

    for (std::uint8_t View : ViewsOfThisSystem()) {
        EXPECT_TRUE(DeleteRegistryKey(LinkedClass, LM, View)) << "view " << int(View);
        EXPECT_FALSE(NameExists(LM, LinkedClass + L"\\Planted", View)) << "the link is gone, view " << int(View);
        EXPECT_FALSE(NameExists(LM, LinkedClass, View)) << "view " << int(View);
        ExpectDecoyIntact("after the removal in view " + std::to_string(View));
    }
}

TEST_F(RegistryLinks, ANamedKeyThatIsALinkGoesAsTheLinkAndItsTargetStays)
{
    // A user's own classes key turned into a link to a machine key.
    const auto CU = TRegistryRoot::CurrentUser;
    const std::wstring Linked = Base + L"\\Linked";
    CreateKey(CU, Base, ProcessView);
    CreateLink(CU, Linked, ProcessView, DecoyPath);
    ASSERT_EQ(ReadString(CU, Linked, ProcessView, L"ThreadingModel"), L"seeded") << "the fixture is a real link";

    EXPECT_TRUE(DeleteRegistryKey(Linked, CU, ProcessView));
    EXPECT_FALSE(NameExists(CU, Linked, ProcessView));
    ExpectDecoyIntact("after removing the link");
}
