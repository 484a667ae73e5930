// Which found files the cleaner may execute, on real security descriptors. Under Wine a
// file's descriptor comes from its Unix mode: a folder that everyone may write (0777)
// shows an Everyone entry with write and delete rights, a 0755 folder read and execute
// only. The folders below are opened to everyone through SetNamedSecurityInfoW, which
// Wine turns into the mode bits, so no seam stands between the test and the check.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "cleaner/FileTrust.h"
#include "platform/win32/Handles.h"
#include "tests/support/OpenToEveryone.h"

using namespace kc::cleaner;
using namespace kclog::win32;

namespace {

// Grants Everyone full control of APath, as a folder or file anyone may write.
void OpenToEveryone(const std::wstring& APath)
{
    ASSERT_EQ(kc::test::OpenToEveryone(APath), DWORD(ERROR_SUCCESS)) << APath.c_str();
}

void WriteFile(const std::wstring& APath, const char* AText)
{
    const UniqueFileHandle File(
        CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(File) << APath.c_str();
    DWORD Written = 0;
    ::WriteFile(File.get(), AText, static_cast<DWORD>(std::strlen(AText)), &Written, nullptr);
}

// A fresh tree under the temporary folder: Closed (as created), Open (everyone may
// write), Open\Inner (as created, below an open folder).
class FileTrust : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t Temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, Temp);
        Root = std::wstring(Temp) + L"kc-trust-" + std::to_wstring(GetCurrentProcessId());
        for (const std::wstring& Folder : {Root, Root + L"\\Closed", Root + L"\\Open", Root + L"\\Open\\Inner"})
            ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr)) << Folder.c_str();
        for (const std::wstring& File : {Root + L"\\Closed\\CCubeX20.ocx", Root + L"\\Closed\\Writable.ocx",
                 Root + L"\\Open\\CCubeX20.ocx", Root + L"\\Open\\Inner\\CCubeX20.ocx"})
            WriteFile(File, "control");
        OpenToEveryone(Root + L"\\Open");
        OpenToEveryone(Root + L"\\Closed\\Writable.ocx");
    }
    void TearDown() override
    {
        for (const wchar_t* File : {L"\\Closed\\CCubeX20.ocx", L"\\Closed\\Writable.ocx", L"\\Open\\CCubeX20.ocx",
                 L"\\Open\\Inner\\CCubeX20.ocx"})
            DeleteFileW((Root + File).c_str());
        for (const wchar_t* Folder : {L"\\Open\\Inner", L"\\Open", L"\\Closed", L""})
            RemoveDirectoryW((Root + Folder).c_str());
    }
    std::wstring Root;
};

} // namespace

TEST_F(FileTrust, OnlyFilesNobodyElseCanChangeOrMoveAsideAreTrusted)
{
    struct Case {
        const wchar_t* File;
        const wchar_t* Blamed; // the object the reason names; null when trusted
    } Cases[] = {
        {L"\\Closed\\CCubeX20.ocx", nullptr},
        {L"\\Closed\\Writable.ocx", L"\\Closed\\Writable.ocx"}, // the file itself is writable
        {L"\\Open\\CCubeX20.ocx", L"\\Open"},                   // its folder is
        {L"\\Open\\Inner\\CCubeX20.ocx", L"\\Open"},            // a folder further up lets its entries go
    };
    for (const Case& C : Cases) {
        const std::wstring Reason = UntrustedReason(Root + C.File);
        if (!C.Blamed) {
            EXPECT_EQ(Reason, L"") << C.File;
            continue;
        }
        const std::wstring Blamed = Root + C.Blamed;
        EXPECT_NE(Reason.find(L"S-1-1-0"), std::wstring::npos) << C.File << ": " << Reason.c_str();
        EXPECT_TRUE(Reason.ends_with(L" " + Blamed)) << C.File << ": " << Reason.c_str();
        EXPECT_NE(Reason.find(L"delete"), std::wstring::npos) << Reason.c_str();
    }
}

TEST(FileTrustPaths, NothingOnANetworkShareOrWithoutADriveIsTrusted)
{
    struct Case {
        const wchar_t* Path;
        const wchar_t* Reason;
    } Cases[] = {
        {L"\\\\server\\share\\Kelto\\CCubeX20.ocx", L"is on a network share"},
        {L"\\\\?\\UNC\\server\\share\\CCubeX20.ocx", L"is on a network share"},
        {L"\\\\localhost\\C$\\windows\\system32\\kernel32.dll", L"is on a network share"},
        {L"CCubeX20.ocx", L"has no drive or share to start from"},
    };
    for (const Case& C : Cases)
        EXPECT_NE(UntrustedReason(C.Path).find(C.Reason), std::wstring::npos)
            << C.Path << ": " << UntrustedReason(C.Path).c_str();
}

TEST_F(FileTrust, AFileReplacedAfterTheSearchIsNotTheOneFound)
{
    const std::wstring Kept = Root + L"\\Closed\\CCubeX20.ocx";
    const std::wstring Swapped = Root + L"\\Closed\\Writable.ocx";
    const std::wstring Unseen = Root + L"\\Open\\CCubeX20.ocx";
    TFoundFileIdentities::Clear();
    TFoundFileIdentities::Remember(Kept);
    TFoundFileIdentities::Remember(Swapped);
    ASSERT_TRUE(ReadFileIdentity(Kept).has_value());
    EXPECT_NE(*ReadFileIdentity(Kept), *ReadFileIdentity(Swapped));

    // Another file moved into the found one's place, with the same name and content.
    const std::wstring Other = Root + L"\\Closed\\Other.tmp";
    WriteFile(Other, "control");
    ASSERT_TRUE(MoveFileExW(Other.c_str(), Swapped.c_str(), MOVEFILE_REPLACE_EXISTING));

    EXPECT_EQ(TFoundFileIdentities::ChangedReason(Kept), L"");
    // The path letters' case does not make another file.
    std::wstring Upper = Kept;
    for (wchar_t& C : Upper)
        C = static_cast<wchar_t>(std::towupper(C));
    EXPECT_EQ(TFoundFileIdentities::ChangedReason(Upper), L"");
    EXPECT_NE(
        TFoundFileIdentities::ChangedReason(Swapped).find(L"no longer the file the search found"), std::wstring::npos);
    EXPECT_NE(TFoundFileIdentities::ChangedReason(Unseen).find(L"could not identify"), std::wstring::npos);
    DeleteFileW(Kept.c_str());
    EXPECT_NE(TFoundFileIdentities::ChangedReason(Kept).find(L"cannot be opened"), std::wstring::npos);
    TFoundFileIdentities::Clear();
}

// Links made on the Unix side (tests/cleaner/link-fixture.sh): KC_LINK_FIXTURE holds
// CCubeX30.ocx, linked.ocx (a link to it), dangling.ocx (a link to nothing) and the
// folder C reached through the link A\side.
TEST(FileExistsLinks, ALinkCountsAsTheFileItLeadsTo)
{
    const char* Fixture = std::getenv("KC_LINK_FIXTURE");
    if (!Fixture)
        GTEST_SKIP() << "run through link-fixture.sh";
    std::wstring Dir;
    for (const char* P = Fixture; *P; ++P)
        Dir += static_cast<wchar_t>(*P);
    EXPECT_TRUE(FileExistsFollowingLinks(Dir + L"\\CCubeX30.ocx"));
    EXPECT_TRUE(FileExistsFollowingLinks(Dir + L"\\linked.ocx"));
    EXPECT_TRUE(FileExistsFollowingLinks(Dir + L"\\A\\side\\CCubeX30.ocx"));
    EXPECT_FALSE(FileExistsFollowingLinks(Dir + L"\\dangling.ocx"));
    EXPECT_FALSE(FileExistsFollowingLinks(Dir + L"\\A")); // a folder is no file
    EXPECT_FALSE(FileExistsFollowingLinks(Dir + L"\\missing.ocx"));
    EXPECT_NE(ReadFileIdentity(Dir + L"\\linked.ocx"), std::nullopt);
    EXPECT_EQ(ReadFileIdentity(Dir + L"\\linked.ocx"), ReadFileIdentity(Dir + L"\\CCubeX30.ocx"));
}
