// A control's unregistration in a process of its own, with the real test control library:
// one that unregisters, one that crashes in DllUnregisterServer, one that never returns
// from it, one that crashes as it is loaded, and files that are no control. This program is also its own child: started
// with the unregistration switch it does what KeltoCleaner.exe does then.
//   KC_FIXTURE_CONTROL: the test control library (tests/fixtures).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cleaner/ControlUnregistration.h"
#include "platform/win32/Handles.h"
#include "tests/fixtures/FixtureLog.h"
#include "tests/support/OpenToEveryone.h"

using namespace kc::cleaner;

namespace {

std::wstring Widen(const char* AText)
{
    std::wstring Wide;
    for (const char* P = AText; *P; ++P)
        Wide += static_cast<wchar_t>(*P);
    return Wide;
}

// Copies of the test control in folders whose names choose its behaviour.
class ControlUnregistration : public testing::Test {
protected:
    void SetUp() override
    {
        const char* Control = std::getenv("KC_FIXTURE_CONTROL");
        ASSERT_NE(Control, nullptr) << "KC_FIXTURE_CONTROL names the test control library";
        wchar_t Temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, Temp);
        Root = std::wstring(Temp) + L"kc-unregister-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(Root.c_str(), nullptr);
        for (const wchar_t* Folder : {L"Plain", L"CrashOnUnregister", L"HangOnUnregister", L"CrashOnLoad"}) {
            CreateDirectoryW((Root + L"\\" + Folder).c_str(), nullptr);
            const std::wstring Copy = Root + L"\\" + Folder + L"\\CCubeX20.ocx";
            ASSERT_TRUE(CopyFileW(Widen(Control).c_str(), Copy.c_str(), FALSE)) << Copy.c_str();
            Files.push_back(Copy);
        }
        kclog::win32::UniqueFileHandle Text(CreateFileW((Root + L"\\NotALibrary.ocx").c_str(), GENERIC_WRITE, 0,
            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(Text);
        DWORD Written = 0;
        WriteFile(Text.get(), "not a library", 13, &Written, nullptr);
        Text.reset();
        Files.push_back(Root + L"\\NotALibrary.ocx");
        DeleteFileW(kc::fixture::LogPath(kc::fixture::ControlLogName).c_str());
    }
    void TearDown() override
    {
        for (const std::wstring& File : Files)
            DeleteFileW(File.c_str());
        for (const wchar_t* Folder : {L"\\Plain", L"\\CrashOnUnregister", L"\\HangOnUnregister", L"\\CrashOnLoad", L""})
            RemoveDirectoryW((Root + Folder).c_str());
    }
    // How often the control at APath logged a call of its DllUnregisterServer.
    static int Calls(const std::wstring& APath)
    {
        int Count = 0;
        for (const std::wstring& Line : kc::fixture::ReadLog(kc::fixture::ControlLogName))
            Count += Line == L"DllUnregisterServer|" + APath;
        return Count;
    }

    std::wstring Root;
    std::vector<std::wstring> Files;
};

} // namespace

TEST_F(ControlUnregistration, EachOutcomeIsToldApartAndNoneTakesTheCallerDown)
{
    struct Case {
        const wchar_t* File;
        TUnregisterResult Expected;
        int CallsExpected;
        const wchar_t* TextPart;
    } Cases[] = {
        {L"\\Plain\\CCubeX20.ocx", TUnregisterResult::Unregistered, 1, L"unregistered"},
        {L"\\CrashOnUnregister\\CCubeX20.ocx", TUnregisterResult::Crashed, 1, L"crashed with exception C0000005"},
        {L"\\HangOnUnregister\\CCubeX20.ocx", TUnregisterResult::TimedOut, 1, L"did not finish within 3000 ms"},
        {L"\\NotALibrary.ocx", TUnregisterResult::NotLoadable, 0, L"cannot be loaded"},
        {L"\\Missing.ocx", TUnregisterResult::NotLoadable, 0, L"cannot be loaded"},
    };
    for (const Case& C : Cases) {
        const std::wstring Path = Root + C.File;
        int Pumped = 0;
        const TUnregisterOutcome Outcome = UnregisterControlIsolated(Path, 3000, [&] { ++Pumped; });
        EXPECT_EQ(Outcome.Result, C.Expected) << C.File << ": " << Outcome.Text().c_str();
        EXPECT_NE(Outcome.Text().find(C.TextPart), std::wstring::npos) << C.File << ": " << Outcome.Text().c_str();
        EXPECT_EQ(Calls(Path), C.CallsExpected) << C.File;
        if (C.Expected == TUnregisterResult::TimedOut) {
            EXPECT_GT(Pumped, 0) << "the caller's window is kept alive while it waits";
        }
    }
    // The unregistration ran in another process: this one holds none of the libraries.
    for (const std::wstring& File : Files)
        EXPECT_EQ(GetModuleHandleW(File.c_str()), nullptr) << File.c_str();
}

TEST_F(ControlUnregistration, AControlThatCrashesAsItIsLoadedIsNeverCalled)
{
    // The loader may report the crash in DllMain as a failed load, or the child may die of
    // it: either way the caller goes on and the entry point never runs.
    const std::wstring Path = Root + L"\\CrashOnLoad\\CCubeX20.ocx";
    const TUnregisterOutcome Outcome = UnregisterControlIsolated(Path, 3000);
    EXPECT_TRUE(Outcome.Result == TUnregisterResult::Crashed || Outcome.Result == TUnregisterResult::NotLoadable)
        << Outcome.Text().c_str();
    EXPECT_EQ(Calls(Path), 0);
}

TEST_F(ControlUnregistration, AHelperThatCannotBeStartedIsReported)
{
    const TUnregisterOutcome Outcome = UnregisterControlIsolated(Files[0], 3000, {}, Root + L"\\NoSuchProgram.exe");
    EXPECT_EQ(Outcome.Result, TUnregisterResult::NotStarted);
    EXPECT_EQ(Calls(Files[0]), 0);
}

namespace {

// Starts this program as the child with AArguments after the switch, as anyone could, and
// returns its exit code.
DWORD RunChildDirectly(const std::wstring& AArguments)
{
    wchar_t Self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, Self, MAX_PATH);
    std::wstring CommandLine = L"\"" + std::wstring(Self) + L"\" --kc-unregister-control " + AArguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(Self, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
        return GetLastError();
    const kclog::win32::UniqueKernelHandle ProcessHandle(Process.hProcess), ThreadHandle(Process.hThread);
    WaitForSingleObject(Process.hProcess, 30000);
    DWORD Code = 0;
    GetExitCodeProcess(Process.hProcess, &Code);
    return Code;
}

} // namespace

TEST_F(ControlUnregistration, TheChildLoadsOnlyAPathItsParentHandedItThisTime)
{
    const std::wstring Plain = Root + L"\\Plain\\CCubeX20.ocx";
    const std::wstring Quoted = L"\"" + Plain + L"\"";
    // Started with the switch by anyone else: without a token, with one that was never
    // handed out, with one that is no token, with the path alone.
    for (const std::wstring& Arguments : {Quoted, L"00112233445566778899AABBCCDDEEFF " + Quoted, L"..\\..\\x " + Quoted,
             std::wstring(L"0 1 2"), std::wstring()})
        EXPECT_EQ(RunChildDirectly(Arguments), UnregisterRefusedExitCode) << Arguments.c_str();
    EXPECT_EQ(Calls(Plain), 0);
    // Handed over properly, it runs (and a second run gets a token of its own).
    EXPECT_EQ(UnregisterControlIsolated(Plain, 3000).Result, TUnregisterResult::Unregistered);
    EXPECT_EQ(UnregisterControlIsolated(Plain, 3000).Result, TUnregisterResult::Unregistered);
    EXPECT_EQ(Calls(Plain), 2);
}

// The control is opened once for its hand-over and its identity compared on that handle
// (the parent's, then the child's own): a file other than the one the search found at the
// path is refused and never loaded; the file found is unregistered.
TEST_F(ControlUnregistration, AControlOtherThanTheOneFoundIsNeverLoaded)
{
    const std::wstring Plain = Root + L"\\Plain\\CCubeX20.ocx";
    const std::optional<TFileIdentity> Found = ReadFileIdentity(Plain);
    ASSERT_TRUE(Found);
    TFileIdentity Other = *Found;
    ++Other.FileIndex;
    const TUnregisterOutcome Swapped = UnregisterControlIsolated(Plain, 3000, {}, {}, Other);
    EXPECT_EQ(Swapped.Result, TUnregisterResult::Refused);
    EXPECT_EQ(Swapped.Text(), Plain + L" is no longer the file the search found");
    EXPECT_EQ(Calls(Plain), 0);
    EXPECT_EQ(UnregisterControlIsolated(Plain, 3000, {}, {}, Found).Result, TUnregisterResult::Unregistered);
    EXPECT_EQ(Calls(Plain), 1);
}

// Refused before the load: by the parent on its handle, and by the child on its own.
TEST_F(ControlUnregistration, TheChildChecksTrustItselfBeforeTheLoad)
{
    // Everyone may write the control's folder (Wine keeps it as mode 0777).
    const std::wstring Folder = Root + L"\\Plain";
    ASSERT_EQ(kc::test::OpenToEveryone(Folder), DWORD(ERROR_SUCCESS));

    const std::wstring Plain = Folder + L"\\CCubeX20.ocx";
    const TUnregisterOutcome Outcome = UnregisterControlIsolated(Plain, 3000);
    EXPECT_EQ(Outcome.Result, TUnregisterResult::Refused) << Outcome.Text().c_str();
    EXPECT_EQ(Calls(Plain), 0);
}

int main(int argc, char** argv)
{
    if (const auto ExitCode = RunUnregistrationChild())
        return *ExitCode;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
