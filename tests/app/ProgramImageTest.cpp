// KeltoCleaner.exe as shipped: a PE32 image for i386 with the GUI subsystem, the file
// version set by the build, and the manifest that selects common controls 6 and asks for
// the administrator's rights (the removal deletes machine-wide keys and files).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/win32/Handles.h"

namespace {

std::vector<std::uint8_t> ReadProgram()
{
    std::ifstream f(KC_PROGRAM_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

template <class T> T At(const std::vector<std::uint8_t>& b, std::size_t off)
{
    T v{};
    if (off + sizeof(T) <= b.size())
        std::memcpy(&v, b.data() + off, sizeof(T));
    return v;
}

} // namespace

TEST(ProgramImage, IsPe32ForI386WithGuiSubsystem)
{
    const auto b = ReadProgram();
    ASSERT_GT(b.size(), 4096u) << "KeltoCleaner.exe not found or empty";
    ASSERT_EQ(0x5A4D, At<std::uint16_t>(b, 0)) << "MZ";
    const auto pe = At<std::uint32_t>(b, 0x3C);
    ASSERT_EQ(0x00004550u, At<std::uint32_t>(b, pe)) << "PE signature";
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, At<std::uint16_t>(b, pe + 4));
    const std::size_t opt = pe + 24;
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, At<std::uint16_t>(b, opt));
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, At<std::uint16_t>(b, opt + 68));
}

TEST(ProgramImage, CarriesTheBuildsFileVersion)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(KC_PROGRAM_PATH, &handle);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(KC_PROGRAM_PATH, 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len));
    ASSERT_EQ(VS_FFI_SIGNATURE, info->dwSignature);
    EXPECT_EQ(KC_EXPECT_MAJOR, HIWORD(info->dwFileVersionMS));
    EXPECT_EQ(KC_EXPECT_MINOR, LOWORD(info->dwFileVersionMS));
    EXPECT_EQ(KC_EXPECT_PATCH, HIWORD(info->dwFileVersionLS));
    EXPECT_EQ(KC_EXPECT_BUILD, LOWORD(info->dwFileVersionLS));
}

TEST(ProgramImage, ManifestAsksForCommonControls6AndAdministratorRights)
{
    kclog::win32::UniqueModule image(LoadLibraryExW(KC_PROGRAM_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(image);
    const HMODULE m = image.get();
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(nullptr, r);
    const char* text = static_cast<const char*>(LockResource(LoadResource(m, r)));
    const std::string manifest(text, SizeofResource(m, r));
    image.reset();
    EXPECT_NE(std::string::npos, manifest.find("Microsoft.Windows.Common-Controls"));
    EXPECT_NE(std::string::npos, manifest.find("version=\"6.0.0.0\""));
    // Started without them, every machine-wide deletion would fail silently and the run
    // would look complete.
    EXPECT_NE(std::string::npos, manifest.find("level=\"requireAdministrator\""));
    EXPECT_EQ(std::string::npos, manifest.find("asInvoker"));
}
