// Identifiers of earlier releases of the suite, kept so the cleaner can remove what
// those releases registered. Strings in the registry's text form; the order and the
// repeated entries are those of the releases' own lists and are walked as they stand.
#pragma once

#include <array>
#include <string_view>

namespace kc::cleaner {

// The reader's identifiers (the same four as ReaderTypeLibraryGUIDs).
inline constexpr std::array<std::wstring_view, 4> ReaderOldGUIDs{
    L"{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}",
    L"{E8F6BEC2-AAE0-11D7-A5F8-0002B321BE0B}",
    L"{E8F6BEC4-AAE0-11D7-A5F8-0002B321BE0B}",
    L"{E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}",
};

// The web components' identifiers. Entry 7 is also the reader's fourth identifier;
// entries 8 and 9, and 11 and 12, repeat each other.
inline constexpr std::array<std::wstring_view, 19> WebComponentsOldGUIDs{
    L"{7222281A-4179-461F-9E01-B27BA74B5A50}",
    L"{799B6E88-D387-4EE8-B5BA-60931FF15D1F}",
    L"{5D6175C5-8796-452E-AAF7-AF3618F20ABB}",
    L"{82A852CD-F858-4DDB-A69B-860F716CFD4A}",
    L"{265AB45A-6E9B-4576-B0CC-36BC33E9230A}",
    L"{72F23F72-73C0-4082-8AD5-C5E71150A2B6}",
    L"{E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}",
    L"{C3329031-498C-4596-A7E6-0E72632AD94C}",
    L"{C3329031-498C-4596-A7E6-0E72632AD94C}",
    L"{66CE9E47-67DA-4D21-84FA-55C103FFD5FF}",
    L"{3FA35360-3964-4B96-94DF-52E08B0043E0}",
    L"{3FA35360-3964-4B96-94DF-52E08B0043E0}",
    L"{203F6482-6D11-41A9-83B5-5AC287909E60}",
    L"{93D4BCBD-C132-48EB-BFA8-03CE38B13AE9}",
    L"{76E2D828-FCA0-4CB5-99D6-11962934D29E}",
    L"{DEF3AA66-0A15-4B71-B8DE-6423D3BAEDD7}",
    L"{AD96902D-424E-459E-A533-067CC11015B8}",
    L"{C73D447C-B67B-4B45-85A0-A075794D48DC}",
    L"{86165C8C-691B-40D5-8A03-C98EDB91431E}",
};

// The web application's identifiers.
inline constexpr std::array<std::wstring_view, 6> WebAppOldGUIDs{
    L"{0B788E5A-3879-4D56-B4DC-7DF3A585B9D2}",
    L"{9809B39A-73CD-434B-B51F-16C6C904FC12}",
    L"{99F10E87-7449-4190-A87A-B4991EEDBAE4}",
    L"{47673F7F-FA74-4F3B-B2FB-07A00DA125D9}",
    L"{587AD7E3-831A-4497-BEB9-65F669D94C3A}",
    L"{2C34495E-671B-4AC8-96CA-083FFAE8A02A}",
};

// ProgIDs of the web application's earlier releases.
inline constexpr std::array<std::wstring_view, 3> OldProgIDs{L"KT313", L"KT314", L"KT315"};

} // namespace kc::cleaner
