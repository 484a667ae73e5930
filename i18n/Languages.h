// The languages the program speaks: one row per language, and the only place a language is
// named. The language dialog lists these rows (after "<Default>") in this order, the build
// compiles locale/<code>.po for each row and carries the catalogues in code order, and a
// language switch picks the catalogue and the component packs' text sets from here.
//
// Adding a language: write locale/<code>.po, add its row here, translate the chart and cube
// packs' sets if they have one (or point at the English ones), and run the tests: the
// catalogue checks read this table.
#pragma once

#include <cstddef>

#include "i18n/ChartTexts.h"
#include "i18n/CubeTexts.h"

namespace kc {

// How a language switch recognises the language's catalogue in a Windows language code.
enum class CatalogueMatch {
    ShortCode, // by its two letters: "it_IT", "it_CH" -> "it"
    FullCode,  // only by the whole code: "pt_BR", not "pt_PT"
    Fallback,  // the catalogue of every language the program does not carry
};

struct LanguageInfo {
    const char* code;          // catalogue code: locale/<code>.po, the container's entry
    const wchar_t* nativeName; // the language's name in the dialog, in its own language
    int dialogId;              // the Windows language identifier the dialog stores
    CatalogueMatch match;
    const char* packCode; // the two letters that select the packs' text sets
    ChartLanguage chart;  // the chart pack's set
    void (*cubeTexts)();  // loads the cube pack's set
};

// Keep one row per line, written as the rows below: the build reads the codes from here.
inline constexpr LanguageInfo kLanguages[] = {
    {"it", L"Italiano", 1040, CatalogueMatch::ShortCode, "it", ChartLanguage::Italian, SetfcItalian},
    {"en", L"English", 1033, CatalogueMatch::Fallback, "en", ChartLanguage::English, SetfcEnglish},
    {"fr", L"Fran\u00e7ais", 1036, CatalogueMatch::ShortCode, "fr", ChartLanguage::French, SetfcFrench},
    {"de", L"Deutsch", 1031, CatalogueMatch::ShortCode, "de", ChartLanguage::German, SetfcGerman},
    {"es", L"Espa\u00f1ol", 10, CatalogueMatch::ShortCode, "es", ChartLanguage::Spanish, SetfcSpanish},
    {"ro", L"Rom\u00e2n\u0103", 24, CatalogueMatch::ShortCode, "ro", ChartLanguage::Romanian, SetfcRomanian},
    {"pt_BR", L"Portugu\u00eas do Brasil", 1046, CatalogueMatch::FullCode, "pt", ChartLanguage::Portuguese,
        SetfcPortuguese},
    // The cube pack has no Bulgarian set: English stands in.
    {"bg", L"\u0431\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438", 2, CatalogueMatch::ShortCode, "bg",
        ChartLanguage::Bulgarian, SetfcEnglish},
};

inline constexpr std::size_t kLanguageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);

} // namespace kc
