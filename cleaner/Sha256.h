// SHA-256 (FIPS 180-4), portable: the removal folder's manifest names every backup copy
// and keys.reg by this digest, and the undo puts back only what still has it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kc::cleaner {

class TSha256 {
public:
    TSha256();
    void Add(const void* AData, std::size_t ASize);
    void Add(std::string_view ABytes) { Add(ABytes.data(), ABytes.size()); }
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();
    // The digest as 64 lower-case hexadecimal digits.
    std::wstring FinishHex();

private:
    void Block(const std::uint8_t* ABlock);

    std::array<std::uint32_t, 8> FState;
    std::array<std::uint8_t, 64> FBuffer{};
    std::size_t FBuffered = 0;
    std::uint64_t FLength = 0; // bytes added
};

// The digest of ABytes in lower-case hexadecimal.
std::wstring Sha256Hex(std::string_view ABytes);

} // namespace kc::cleaner
