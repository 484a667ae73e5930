// The suite's components as the cleaner knows them: file names, folders, the COM
// identifiers of the current products, ProgIDs, document file types and the browser
// plug-in key. The search, the removal and the registry routines take every suite name
// from here and from CatalogueOldVersions.h; tables keep their order and their repeated
// entries, because the removal walks them exactly as listed.
//
// Text is held as wide-character literals: UTF-16 in the Windows program, and the same
// ASCII names on a native build, so the tables are checked by the native tests too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kc::cleaner {

// A 128-bit class, interface or type-library identifier as COM lays it out.
struct TGUID {
    std::uint32_t D1;
    std::uint16_t D2;
    std::uint16_t D3;
    std::array<std::uint8_t, 8> D4;

    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// The registry's text form of an identifier: braces, upper-case hexadecimal, groups of
// 8-4-4-4-12 digits, 38 characters in all.
std::wstring GUIDToString(const TGUID& AGUID);

// --- Files searched for ---------------------------------------------------------------
// OLAP engine controls: 2.1, 2.3 and 2.4 share the first, 2.5 and 2.7 the second.
inline constexpr std::wstring_view OlapEngine20File = L"CCubeX20.ocx";
inline constexpr std::wstring_view OlapEngine30File = L"CCubeX30.ocx";
inline constexpr std::wstring_view OlapEngine40File = L"CCubeX40.ocx";

// The reader ActiveX control, its set-up information and its uninstaller.
inline constexpr std::wstring_view ReaderControlFile = L"KeltoReader.ocx";
inline constexpr std::wstring_view ReaderSetupInfoFile = L"KeltoReader.inf";
inline constexpr std::wstring_view ReaderUninstallerFile = L"uninstallKeltoReader_ActiveX.exe";

// The web components control, the web application and their uninstaller.
inline constexpr std::wstring_view WebComponentsControlFile = L"KeltoWebComponents.ocx";
inline constexpr std::wstring_view WebComponentsSetupInfoFile = L"KeltoWebComponents.inf";
inline constexpr std::wstring_view WebAppControlFile = L"KTWebCAppOCX.ocx";
inline constexpr std::wstring_view WebAppProgramFile = L"KTWebComponentsApp.exe";
inline constexpr std::wstring_view WebComponentsUninstallerFile = L"uninstallKeltoWebComponents.exe";

// Browser plug-in libraries of the web application, one per released version.
inline constexpr std::array<std::wstring_view, 4> PluginLibraryNames{
    L"NPKTWebCApp313.dll",
    L"NPKTWebCApp314.dll",
    L"NPKTWebCApp315.dll",
    L"NPKTWebCApp316.dll",
};

// --- Folders ----------------------------------------------------------------------------
// The suite's own folder, appended to a program-files folder that ends in a separator.
inline constexpr std::wstring_view SuiteFolderName = L"Kelto";
// Where the browser keeps downloaded controls, appended to the Windows directory (which
// has no trailing separator).
inline constexpr std::wstring_view DownloadedProgramFilesFolder = L"\\Downloaded Program Files";

// --- COM identifiers of the current products (values) -----------------------------------
// The reader's identifiers; the same four as ReaderOldGUIDs, in the same order.
inline constexpr std::array<TGUID, 4> ReaderTypeLibraryGUIDs{{
    {0xE8F6BEC1, 0xAAE0, 0x11D7, {0xA5, 0xF8, 0x00, 0x02, 0xB3, 0x21, 0xBE, 0x0B}},
    {0xE8F6BEC2, 0xAAE0, 0x11D7, {0xA5, 0xF8, 0x00, 0x02, 0xB3, 0x21, 0xBE, 0x0B}},
    {0xE8F6BEC4, 0xAAE0, 0x11D7, {0xA5, 0xF8, 0x00, 0x02, 0xB3, 0x21, 0xBE, 0x0B}},
    {0xE8F6BEC6, 0xAAE0, 0x11D7, {0xA5, 0xF8, 0x00, 0x02, 0xB3, 0x21, 0xBE, 0x0B}},
}};

inline constexpr std::array<TGUID, 4> WebComponentsTypeLibraryGUIDs{{
    {0xB0ADBCFC, 0xDBF6, 0x4B0E, {0x8B, 0xBB, 0xD4, 0x35, 0xCF, 0x38, 0x3D, 0xC2}},
    {0x799B6E88, 0xD387, 0x4EE8, {0xB5, 0xBA, 0x60, 0x93, 0x1F, 0xF1, 0x5D, 0x1F}},
    {0x5D6175C5, 0x8796, 0x452E, {0xAA, 0xF7, 0xAF, 0x36, 0x18, 0xF2, 0x0A, 0xBB}},
    {0x0DC5E90A, 0x1AE4, 0x4CCD, {0xBC, 0x7B, 0xE0, 0x01, 0x4B, 0xA2, 0x02, 0x7D}},
}};

inline constexpr std::array<TGUID, 4> WebAppTypeLibraryGUIDs{{
    {0x1B350FB3, 0xD37B, 0x4DFC, {0xA5, 0xB1, 0x25, 0x50, 0x40, 0x3A, 0x91, 0xBD}},
    {0x9809B39A, 0x73CD, 0x434B, {0xB5, 0x1F, 0x16, 0xC6, 0xC9, 0x04, 0xFC, 0x12}},
    {0x99F10E87, 0x7449, 0x4190, {0xA8, 0x7A, 0xB4, 0x99, 0x1E, 0xED, 0xBA, 0xE4}},
    {0x22B6944F, 0x87B5, 0x4324, {0x8A, 0x7F, 0xC8, 0xD6, 0x3C, 0x57, 0x25, 0x4C}},
}};

// --- ProgIDs, file types and other keys (relative to a root chosen by the removal) -----
inline constexpr std::wstring_view WebComponentsProgID = L"KLWebComponents.KTWebComponentsX";

// The web application's current ProgID is this prefix followed by the program's own
// major, minor and release numbers (version 4.3.0 gives "KT430").
inline constexpr std::wstring_view CurrentProgIDPrefix = L"KT";
std::wstring CurrentProgID(std::uint16_t AMajor, std::uint16_t AMinor, std::uint16_t ARelease);

// Document file types the suite registered, extension and type name alternately.
inline constexpr std::array<std::wstring_view, 8> SuiteFileTypes{
    L".kelto",
    L"kelto",
    L".adm",
    L"adm",
    L".mrt",
    L"mrt",
    L".mrtx",
    L"mrtx",
};

// The web application's browser plug-in: "@" + vendor domain + "/" + product.
inline constexpr std::wstring_view PluginKey = L"Software\\MozillaPlugins\\@kelto.it/KTWebComponentsApp";

// Put before a ProgID or file type when it is removed from the current user's classes.
inline constexpr std::wstring_view UserClassesPrefix = L"SOFTWARE\\classes\\";

} // namespace kc::cleaner
