// The chart pack's built-in interface texts (its editor and print-preview dialogs), switched
// per language as one set. English is the pack's own default.
#pragma once

namespace kc {

enum class ChartLanguage {
    English,
    Italian,
    Romanian,
    Portuguese,
    French,
    German,
    Spanish,
    Bulgarian
};

struct ChartTextSet {
    ChartLanguage language;
    const wchar_t* Cancel;
    const wchar_t* Close;
    const wchar_t* Print;
    const wchar_t* PrintPreview;
    const wchar_t* Legend;
    const wchar_t* Gallery;
};

// Makes the set of a language the current one.
void SetChartLanguage(ChartLanguage language);
// The texts the pack shows now (English until a language is set).
const ChartTextSet& ChartTexts();

} // namespace kc
