// The version reader on the test program's own file, whose version resource says
// 10.2.1.345 (product version 1.0.0.0, which must not be read instead).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "ApplConstants.h"
#include "GenericUtilities.h"

using namespace kc::cleaner;

TEST(GetBuildInfo, ReadsTheFileVersionOfTheModuleAndOfTheCommandLinesProgram)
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
