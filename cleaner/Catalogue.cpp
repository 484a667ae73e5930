/*
 * Builds the two texts the catalogue derives rather than lists: the registry's braced text form of
 * a GUID, and the web application's current ProgID from its version numbers.
 */
#include "cleaner/Catalogue.h"

namespace kc::cleaner {

namespace {

// Appends AValue as ADigits upper-case hexadecimal digits, most significant first.
void AppendHex(std::wstring& AText, std::uint32_t AValue, int ADigits)
{
    static constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    // Shift starts at the top digit and drops 4 bits per step; with ADigits 4 it takes 12, 8, 4
    // and 0, so 0xAAE0 gives A, A, E, 0.
    for (int Shift = (ADigits - 1) * 4; Shift >= 0; Shift -= 4)
        AText.push_back(Digits[(AValue >> Shift) & 0xF]);
}

} // namespace

std::wstring GUIDToString(const TGUID& AGUID)
{
    std::wstring Text;
    // Two braces, 32 digits and four hyphens make 38.
    Text.reserve(38);
    Text.push_back(L'{');
    AppendHex(Text, AGUID.D1, 8);
    Text.push_back(L'-');
    AppendHex(Text, AGUID.D2, 4);
    Text.push_back(L'-');
    AppendHex(Text, AGUID.D3, 4);
    Text.push_back(L'-');
    // The first two bytes of D4 form the fourth 4-digit group; the other six make the last 12
    // digits.
    AppendHex(Text, AGUID.D4[0], 2);
    AppendHex(Text, AGUID.D4[1], 2);
    Text.push_back(L'-');
    for (std::size_t I = 2; I < AGUID.D4.size(); ++I)
        AppendHex(Text, AGUID.D4[I], 2);
    Text.push_back(L'}');
    return Text;
}

std::wstring CurrentProgID(std::uint16_t AMajor, std::uint16_t AMinor, std::uint16_t ARelease)
{
    std::wstring ProgID(CurrentProgIDPrefix);
    // The numbers are joined with no separator, so a two-digit part lengthens the ProgID: 4, 10, 0
    // gives "KT4100".
    ProgID += std::to_wstring(AMajor);
    ProgID += std::to_wstring(AMinor);
    ProgID += std::to_wstring(ARelease);
    return ProgID;
}

} // namespace kc::cleaner
