// Where a removal keeps its backup: the place of each file's copy below the removal's
// folder and the way back from it, and the removal folder's name.
#include <gtest/gtest.h>

#include "cleaner/FileBackup.h"
#include "cleaner/RemovalFolder.h"

using namespace kc::cleaner;

TEST(BackupPaths, AFilesCopyIsKeptUnderItsDriveAndPath)
{
    const struct {
        std::wstring_view File;
        std::wstring_view Copy;     // below the removal's folder; empty: no backup possible
        std::wstring_view Original; // where the copy goes back to
    } Cases[] = {
        {L"C:\\windows\\system32\\x.ocx", L"files\\C\\windows\\system32\\x.ocx", L"C:\\windows\\system32\\x.ocx"},
        {L"d:/Program Files (x86)//Kelto\\\\KTWebCAppOCX.ocx",
            L"files\\D\\Program Files (x86)\\Kelto\\KTWebCAppOCX.ocx",
            L"D:\\Program Files (x86)\\Kelto\\KTWebCAppOCX.ocx"},
        {L"\\\\?\\C:\\very\\long\\path.dll", L"files\\C\\very\\long\\path.dll", L"C:\\very\\long\\path.dll"},
        {L"\\\\server\\share\\Kelto\\x.ocx", L"files\\UNC\\server\\share\\Kelto\\x.ocx",
            L"\\\\server\\share\\Kelto\\x.ocx"},
        {L"\\\\?\\UNC\\server\\share\\x.ocx", L"files\\UNC\\server\\share\\x.ocx", L"\\\\server\\share\\x.ocx"},
        {L"C:\\Citt\u00e0\\\u4e2d.ocx", L"files\\C\\Citt\u00e0\\\u4e2d.ocx", L"C:\\Citt\u00e0\\\u4e2d.ocx"},
        // Nothing that is not a full path of a file, or that could climb out of files\.
        {L"x.ocx", L"", L""},
        {L"C:x.ocx", L"", L""},
        {L"\\windows\\x.ocx", L"", L""},
        {L"C:\\", L"", L""},
        {L"C:\\a\\..\\..\\x.ocx", L"", L""},
        {L"C:\\a\\.\\x.ocx", L"", L""},
        {L"\\\\server\\share", L"", L""},
        {L"\\\\\\server\\share\\x", L"", L""},
        {L"1:\\x.ocx", L"", L""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(Case.File)));
        const std::wstring Copy = BackupRelativePath(Case.File);
        EXPECT_EQ(Copy, Case.Copy);
        if (!Copy.empty()) {
            EXPECT_EQ(OriginalPathOf(std::wstring_view(Copy).substr(6)), Case.Original) << "and back";
        }
    }
    for (const wchar_t* Relative : {L"C", L"CC\\x", L"UNC\\server\\share", L"X\\..\\y", L"Y\\.\\z", L"7\\x"})
        EXPECT_EQ(OriginalPathOf(Relative), L"") << testing::PrintToString(std::wstring(Relative));
}

TEST(BackupPaths, RemovalFoldersAreNamedAfterTheirSecond)
{
    const TLocalTime Time{2025, 3, 7, 9, 5, 2};
    EXPECT_EQ(RemovalFolderName(Time), L"2025-03-07_09-05-02");
    EXPECT_EQ(RemovalFolderName(Time, 2), L"2025-03-07_09-05-02-2");
    EXPECT_EQ(RemovalFolderName({2024, 12, 31, 23, 59, 59}, 11), L"2024-12-31_23-59-59-11");
}
