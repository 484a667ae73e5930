/*
 * Holds one fixed set of six chart texts per language in a static array, plus a pointer to the
 * current set. SetChartLanguage repoints that pointer and ChartTexts dereferences it, so both
 * share this one state; the pointer starts at the first row, the English set.
 */
#include "i18n/ChartTexts.h"

namespace kc {

namespace {

const ChartTextSet kSets[] = {
    {ChartLanguage::English, L"Cancel", L"Close", L"Print", L"Print Preview", L"Legend", L"Gallery"},
    {ChartLanguage::Italian, L"Annulla", L"Chiudi", L"Stampa", L"Anteprima di stampa", L"Legenda", L"Galleria"},
    {ChartLanguage::Romanian, L"Renun\u021b\u0103", L"\u00cenchide", L"Tip\u0103rire", L"Previzualizare",
        L"Legend\u0103", L"Galerie"},
    {ChartLanguage::Portuguese, L"Cancelar", L"Fechar", L"Imprimir", L"Pr\u00e9-visualizar", L"Legenda", L"Galeria"},
    {ChartLanguage::French, L"Annuler", L"Fermer", L"Imprimer", L"Aper\u00e7u avant impression", L"L\u00e9gende",
        L"Galerie"},
    {ChartLanguage::German, L"Abbrechen", L"Schlie\u00dfen", L"Drucken", L"Druckvorschau", L"Legende", L"Galerie"},
    {ChartLanguage::Spanish, L"Cancelar", L"Cerrar", L"Imprimir", L"Vista previa", L"Leyenda", L"Galer\u00eda"},
    {ChartLanguage::Bulgarian, L"\u041e\u0442\u043a\u0430\u0437", L"\u0417\u0430\u0442\u0432\u043e\u0440\u0438",
        L"\u041f\u0435\u0447\u0430\u0442", L"\u041f\u0440\u0435\u0433\u043b\u0435\u0434",
        L"\u041b\u0435\u0433\u0435\u043d\u0434\u0430", L"\u0413\u0430\u043b\u0435\u0440\u0438\u044f"},
};

const ChartTextSet* g_current = &kSets[0];

} // namespace

void SetChartLanguage(ChartLanguage language)
{
    // Linear scan with no break: each language has exactly one row here, so at most one match. A
    // language without a row leaves the current set unchanged.
    for (const ChartTextSet& set : kSets)
        if (set.language == language)
            g_current = &set;
}

const ChartTextSet& ChartTexts()
{
    // The reference points into the static array and its strings are literals, so it stays valid
    // for the whole run. A later SetChartLanguage changes what the next call returns, not what an
    // earlier reference sees.
    return *g_current;
}

} // namespace kc
