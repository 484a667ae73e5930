// The version reader on the test program's own file, whose version resource says
// 10.2.1.345 (product version 1.0.0.0, which must not be read instead). The file is the
// one the loader knows, whatever the command line's first word says (a bare name, a
// shortcut's text, a launcher's own name).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cleaner/Catalogue.h"
#include "cleaner/VersionInfo.h"
#include "platform/win32/Handles.h"

using namespace kc::cleaner;

TEST(GetBuildInfo, ReadsTheFileVersionOfTheModuleAndOfTheProgramFile)
{
    for (bool UseModuleName : {true, false}) {
        std::uint16_t Major = 9, Minor = 9, Release = 9, Build = 9;
        GetBuildInfo(Major, Minor, Release, Build, UseModuleName);
        EXPECT_EQ(Major, 10) << UseModuleName;
        EXPECT_EQ(Minor, 2) << UseModuleName;
        EXPECT_EQ(Release, 1) << UseModuleName;
        EXPECT_EQ(Build, 345) << UseModuleName;
        EXPECT_EQ(CurrentProgID(Major, Minor, Release), L"KT1021");
    }
}

TEST(GetBuildInfo, FileWithoutVersionInformationGivesZeros)
{
    wchar_t Temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Temp);
    const std::wstring Plain = std::wstring(Temp) + L"kc-no-version.txt";
    std::ofstream(Plain.c_str()) << "no version here";

    for (const std::wstring& File : {Plain, std::wstring(Temp) + L"kc-missing-file.dll"}) {
        std::uint16_t Major = 9, Minor = 9, Release = 9, Build = 9;
        GetFileBuildInfo(File, Major, Minor, Release, Build);
        EXPECT_EQ(Major + Minor + Release + Build, 0);
        EXPECT_EQ(CurrentProgID(Major, Minor, Release), L"KT000");
    }
    DeleteFileW(Plain.c_str());
}

TEST(GetBuildInfo, TheModuleGivesTheVersionWhateverTheFirstWordOfTheCommandLine)
{
    for (bool UseModuleName : {true, false}) {
        std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
        GetBuildInfo(Major, Minor, Release, Build, UseModuleName);
        EXPECT_EQ(CurrentProgID(Major, Minor, Release), L"KT1021") << UseModuleName;
        EXPECT_EQ(Build, 345) << UseModuleName;
    }
    if (std::getenv("KC_BUILDINFO_CHILD"))
        return; // the copy started below: the check above is all it does

    // This very test again, in a process whose command line starts with a launcher's name.
    wchar_t Self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, Self, MAX_PATH), 0u);
    std::wstring CommandLine =
        L"launcher.exe --gtest_filter=GetBuildInfo.TheModuleGivesTheVersionWhateverTheFirstWordOfTheCommandLine";
    SetEnvironmentVariableW(L"KC_BUILDINFO_CHILD", L"1");
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    const BOOL Started = CreateProcessW(
        Self, CommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &Startup, &Process);
    SetEnvironmentVariableW(L"KC_BUILDINFO_CHILD", nullptr);
    ASSERT_TRUE(Started);
    kclog::win32::UniqueKernelHandle ProcessHandle(Process.hProcess), ThreadHandle(Process.hThread);
    EXPECT_EQ(WaitForSingleObject(Process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD ExitCode = 1;
    GetExitCodeProcess(Process.hProcess, &ExitCode);
    ProcessHandle.reset();
    ThreadHandle.reset();
    EXPECT_EQ(ExitCode, 0u) << "started as launcher.exe, the test program read another version";
}
