// End-to-end check of the interface languages: KeltoCleaner.exe, copied alone into an
// empty folder (so only its own appended catalogues can serve), is started under several
// LANG values; the language dialog, its notice and the wizard's pages must show the
// expected language, the fixed texts must stay as they are, every line feed must come with
// its carriage return, and no caption may be wider than its control. Screenshots of each
// language are kept. Then catalogues beside the program: the disk serves what the program
// does not carry, never what it does, and a catalogue not in UTF-8 is reported.
//   kc_i18n_languages PROGRAM.exe ARTIFACTS_DIR TAG [LANGUAGE_TAG...]   (all languages when none is named)
#include "tests/app/WizardSession.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/gettext/MoBuilder.h"
#include "platform/gettext/Gettext.h"

using namespace kc::driver;

namespace {

// Every line feed directly preceded by a carriage return, and at least one line feed.
bool HasOnlyCrLfBreaks(const std::wstring& text)
{
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\n')
            continue;
        any = true;
        // A line feed at index 0, or one after any other character, fails at once. For example,
        // "a\r\nb" passes, but "a\nb" and "ab" (no line feed at all) fail.
        if (i == 0 || text[i - 1] != L'\r')
            return false;
    }
    return any;
}

struct Expected {
    const wchar_t* lang;    // LANG for the run
    const char* tag;        // screenshot name part
    const wchar_t* caption; // window caption
    const wchar_t* dialog;  // language dialog caption
    const wchar_t* label;   // its "Lingua" label
    const wchar_t* notice;  // the notice after OK, exactly
    const wchar_t* welcome; // start of the welcome text
    const wchar_t* next;    // the wizard's Next button
    const wchar_t* fast;    // first search type
    const wchar_t* limit;   // "Ricerca nel percorso:" check box
    const wchar_t* engines; // " Motore OLAP " group box
    const wchar_t* confirmExit;
    const wchar_t* searchStart; // first line of the search log
    const wchar_t* warning;     // caption of a warning or question box
    const wchar_t* information; // caption of an information box
    // The default true covers the aggregate rows below. Only Italian() sets it to false.
    bool translated = true;     // false: the texts stay exactly as the program holds them
};

// The Italian source of the finish text, used as the catalogue key. Its breaks are LF CR, so
// HasOnlyCrLfBreaks rejects it untranslated.
const wchar_t kReadyToRemove[] =
    L"La procedura di disinstallazione dei componenti \u00e8 pronta per essere eseguita.\n\r\n\rPremere 'Fine' per "
    L"eseguire la deregistrazione e la rimozione dei componenti dal sistema.\n\r\n\rATTENZIONE: Per poter rieseguire "
    L"dei programmi della suite sar\u00e0 necessario installarli nuovamente.";

const wchar_t kItalianNotice[] =
    L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per fare in modo che il cambio di "
    L"lingua abbia pienamente effetto.";

// LANG is empty here, and translated keeps its default of true.
const Expected kItalian = {L"", "it", L"Programma di rimozione componenti Kelto", L"Impostazione lingua", L"Lingua",
    kItalianNotice, L"Questo programma rimuover\u00e0 dal vostro computer i componenti della suite Kelto", L"&Avanti >",
    L"Ricerca rapida", L"Ricerca nel percorso:", L" Motore OLAP ", L"Confermi l'uscita dal programma?",
    L"- Inizio ricerca file", L"Attenzione", L"Informazione"};

// For a language the program does not carry, every text must stay the Italian one exactly, with
// its own line breaks.
Expected Italian(const wchar_t* lang, const char* tag)
{
    Expected e = kItalian;
    e.lang = lang;
    e.tag = tag;
    e.translated = false;
    return e;
}

// The it_IT row repeats the Italian texts but keeps translated true, so its breaks are checked as
// CR LF. The ja and pt_PT rows come from Italian() and expect the untranslated texts.
const Expected kCases[] = {
    {L"en", "en", L"Kelto component removal program", L"Choose language", L"Language",
        L"Language change set.\r\nPlease close and restart the program for the language change to take full effect.",
        L"This program will remove from your computer the Kelto suite components", L"Next >", L"Fast search",
        L"Search in the path:", L" OLAP engine ", L"Exiting program, proceed?", L"- Starting file search", L"Warning",
        L"Information"},
    {L"de_DE.UTF-8", "de", L"Programm zum Entfernen von Kelto-Komponenten", L"Sprache einstellen", L"Sprache",
        L"Sprachwechsel eingestellt.\r\nBitte schlie\u00dfen Sie das Programm und starten Sie es neu, damit der "
        L"Sprachwechsel vollst\u00e4ndig wirksam wird.",
        L"Dieses Programm entfernt von Ihrem Computer die Komponenten der Kelto-Suite", L"&Weiter >", L"Schnelle Suche",
        L"Im Pfad suchen:", L" OLAP-Engine ", L"M\u00f6chten Sie das Programm wirklich beenden?",
        L"- Dateisuche beginnt", L"Warnung", L"Information"},
    {L"pt_BR", "pt_BR", L"Programa de remo\u00e7\u00e3o de componentes Kelto", L"Configura\u00e7\u00e3o de idioma",
        L"Idioma",
        L"Mudan\u00e7a de idioma definida.\r\nFeche e reinicie o programa para que a mudan\u00e7a de idioma tenha efeito "
        L"completo.",
        L"Este programa remover\u00e1 do seu computador os componentes da su\u00edte Kelto", L"&Avan\u00e7ar >",
        L"Pesquisa r\u00e1pida", L"Pesquisar no caminho:", L" Mecanismo OLAP ", L"Deseja sair do programa?",
        L"- In\u00edcio da pesquisa de arquivos", L"Aviso", L"Informa\u00e7\u00e3o"},
    {L"fr_FR.UTF-8", "fr", L"Programme de suppression des composants Kelto", L"Choix de la langue", L"Langue",
        L"Changement de langue enregistré.\r\nVeuillez fermer et redémarrer le programme pour que le changement de "
        L"langue prenne pleinement effet.",
        L"Ce programme va supprimer de votre ordinateur les composants de la suite Kelto", L"&Suivant >",
        L"Recherche rapide", L"Rechercher dans le chemin :", L" Moteur OLAP ",
        L"Voulez-vous vraiment quitter le programme ?", L"- Début de la recherche des fichiers", L"Avertissement",
        L"Information"},
    {L"es_ES", "es", L"Programa de eliminación de componentes de Kelto", L"Selección de idioma", L"Idioma",
        L"Cambio de idioma establecido.\r\nCierre y vuelva a iniciar el programa para que el cambio de idioma surta "
        L"pleno efecto.",
        L"Este programa eliminará de su equipo los componentes de la suite Kelto", L"&Siguiente >", L"Búsqueda rápida",
        L"Buscar en la ruta:", L" Motor OLAP ", L"¿Desea salir del programa?", L"- Inicio de la búsqueda de archivos",
        L"Advertencia", L"Información"},
    {L"ro_RO", "ro", L"Program de eliminare a componentelor Kelto", L"Setarea limbii", L"Limba",
        L"Schimbarea limbii a fost setată.\r\nÎnchideți și reporniți programul pentru ca schimbarea limbii să aibă "
        L"efect deplin.",
        L"Acest program va elimina de pe computerul dumneavoastră componentele suitei Kelto", L"Înai&nte >",
        L"Căutare rapidă", L"Căutare în calea:", L" Motor OLAP ", L"Confirmați ieșirea din program?",
        L"- Începerea căutării fișierelor", L"Atenție", L"Informație"},
    {L"bg_BG.UTF-8", "bg", L"Програма за премахване на компоненти на Kelto", L"Настройка на езика", L"Език",
        L"Смяната на езика е зададена.\r\nЗатворете и рестартирайте програмата, за да влезе смяната на езика в пълна "
        L"сила.",
        L"Тази програма ще премахне от вашия компютър компонентите на пакета Kelto", L"&Напред >", L"Бързо търсене",
        L"Търсене в пътя:", L" OLAP машина ", L"Потвърждавате ли изхода от програмата?",
        L"- Начало на търсенето на файлове", L"Внимание", L"Информация"},
    {L"it_IT", "it", kItalian.caption, kItalian.dialog, kItalian.label, kItalianNotice, kItalian.welcome, kItalian.next,
        kItalian.fast, kItalian.limit, kItalian.engines, kItalian.confirmExit, kItalian.searchStart, kItalian.warning,
        kItalian.information},
    Italian(L"ja", "ja"),
    Italian(L"pt_PT", "pt_PT"),
};

// Captions wider than their controls, measured with the forms' font (Tahoma 8 points).
struct FitState {
    // Carried through EnumChildWindows as the LPARAM, so the callback can add to misfits.
    HDC dc;
    std::vector<std::wstring> misfits;
};

// Adds a line to `misfits` when `text` shown in the control would not fit it.
void Measure(HDC dc, HWND hwnd, const std::wstring& text, std::vector<std::wstring>& misfits)
{
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (text.empty())
        return;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // The rectangle starts at the client width. DT_CALCRECT then sets its bottom, and with a
    // single line also its right.
    RECT need{0, 0, rc.right, 0};
    int margin = 0;
    bool wrap = false;
    if (lstrcmpiW(cls, L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        // A group box has margin 16 for its frame. Check and radio boxes reserve the check mark's
        // width plus 4, and other buttons reserve 6.
        case BS_GROUPBOX: margin = 16; break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            margin = GetSystemMetrics(SM_CXMENUCHECK) + 4;
            wrap = (style & BS_MULTILINE) != 0;
            break;
        default:
            margin = 6;
            wrap = (style & BS_MULTILINE) != 0;
            break;
        }
    } else if (lstrcmpiW(cls, L"Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        // Only text statics are measured; other static types return here without a check.
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
            return;
        // SS_LEFTNOWORDWRAP and SS_SIMPLE draw one line, so they are measured without word breaks.
        wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    } else {
        return;
    }
    // Buttons always treat & as a prefix. Statics do so unless SS_NOPREFIX is set, so the & is
    // then measured as a character.
    const UINT prefix = (lstrcmpiW(cls, L"Static") == 0 && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
    need.right = rc.right - margin;
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | prefix | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    const bool groupBox = lstrcmpiW(cls, L"Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX;
    // A group box is checked for width only. For example, a push button with a client area of
    // 80x23 and text 78 wide needs 78+6=84>80 and is reported as "needs 84x.., has 80x23".
    if (need.right + margin > rc.right || (!groupBox && need.bottom > rc.bottom))
        misfits.push_back(ControlName(hwnd) + L" \"" + text + L"\" needs " + std::to_wstring(need.right + margin) +
            L"x" + std::to_wstring(need.bottom) + L", has " + std::to_wstring(rc.right) + L"x" +
            std::to_wstring(rc.bottom));
}

BOOL CALLBACK MeasureChild(HWND hwnd, LPARAM lp)
{
    auto* s = reinterpret_cast<FitState*>(lp);
    if (IsWindowVisible(hwnd))
        Measure(s->dc, hwnd, ReadText(hwnd), s->misfits);
    // TRUE keeps the enumeration going over all child windows, nested ones included.
    return TRUE;
}

// Every visible caption of the window, and then each extra (control, text) pair: a text
// the control shows at another moment of the run.
void CheckFits(HWND top, const std::string& where, const std::vector<std::pair<HWND, std::wstring>>& extra = {})
{
    FitState s{GetDC(nullptr), {}};
    // A height of -11 asks for a character height of 11 pixels, which is 8 points at 96 dots per
    // inch.
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ old = SelectObject(s.dc, font);
    EnumChildWindows(top, MeasureChild, reinterpret_cast<LPARAM>(&s));
    for (const auto& [control, text] : extra)
        Measure(s.dc, control, text, s.misfits);
    // The old font is put back before the new one is deleted, since a font selected into a DC must
    // not be deleted.
    SelectObject(s.dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, s.dc);
    for (const std::wstring& m : s.misfits)
        std::printf("      does not fit: %s\n", Narrow(m).c_str());
    Check(s.misfits.empty(), where + ": every caption fits its control");
}

void RunLanguage(const std::wstring& program, const Expected& e, const std::wstring& shots)
{
    const std::string tag = e.tag;
    std::printf("--- LANG=%s\n", Narrow(e.lang).c_str());
    // LANG is set in this process's environment before the start, for the program to read when it
    // starts.
    SetEnvironmentVariableW(L"LANG", e.lang);
    // For example, shots "D:\a\i18n-ci", tag "de" and "1-welcome" give
    // "D:\a\i18n-ci-de-1-welcome.png". The tag is widened character by character, which suits
    // ASCII tags.
    const auto shot = [&](const wchar_t* name) {
        return shots + L"-" + std::wstring(tag.begin(), tag.end()) + L"-" + name + L".png";
    };

    WizardSession run(program);
    if (!run.Start()) {
        Check(false, tag + ": the language dialog appears");
        return;
    }
    Check(ReadText(run.LanguageDialog()) == e.dialog, tag + ": language dialog caption");
    Check(ReadText(FindControl(run.LanguageDialog(), L"Label3")) == e.label, tag + ": language dialog label");
    // The combo's first item is shown as "<Default>" in every language.
    Check(ReadText(FindControl(run.LanguageDialog(), L"cmbLingua")) == L"<Default>",
        tag + ": \"<Default>\" never translated");
    CheckFits(run.LanguageDialog(), tag + " language dialog");
    Check(run.Shot(shot(L"0-language"), run.LanguageDialog()), tag + ": language dialog screenshot");

    std::wstring notice, noticeCaption;
    if (!run.AcceptLanguage(&notice, &noticeCaption)) {
        Check(false, tag + ": OK shows the notice and then the wizard");
        return;
    }
    Check(notice == e.notice, tag + ": the notice, with its line break as CR LF");
    Check(noticeCaption == e.information, tag + ": the information box's caption in the language");
    Check(HasOnlyCrLfBreaks(notice), tag + ": the notice's line feeds all follow a carriage return");
    Check(ReadText(run.Main()) == e.caption, tag + ": window caption");
    const std::wstring welcome = run.Text(L"lblWelcomePage");
    Check(StartsWith(welcome, e.welcome), tag + ": welcome text");
    // Translated text separates paragraphs with CR LF pairs. Untranslated text keeps the program's
    // own LF CR pairs.
    if (e.translated)
        Check(welcome.find(L"\r\n\r\n") != std::wstring::npos && HasOnlyCrLfBreaks(welcome),
            tag + ": welcome paragraphs separated by CR LF pairs");
    else
        Check(
            welcome.find(L"\n\r\n\r") != std::wstring::npos, tag + ": untranslated welcome keeps its own line breaks");
    Check(run.Text(L"JvWizard1.Next") == e.next, tag + ": Next button");
    CheckFits(run.Main(), tag + " welcome page");
    Check(run.Shot(shot(L"1-welcome")), tag + ": welcome screenshot");

    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), tag + ": search type page");
    Check(run.Text(L"radioGrpFastAdvancedSelection.0") == e.fast, tag + ": search types");
    CheckFits(run.Main(), tag + " search type page");
    Check(run.Shot(shot(L"2-search-type")), tag + ": search type screenshot");

    run.ClickControl(L"radioGrpFastAdvancedSelection.1");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageSelect"), tag + ": selection page");
    // Paths, product names, version numbers and "..." must reach the screen unchanged in every
    // language.
    Check(run.Text(L"LabeledEditPath") == L"C:\\", tag + ": the path \"C:\\\" is never translated");
    Check(run.Text(L"chkOV_OCX") == L"KeltoReader ActiveX", tag + ": \"%s ActiveX\" is never translated");
    Check(run.Text(L"chkKL_WComponents") == L"KeltoWebComponents", tag + ": \"%sComponents\" is never translated");
    Check(run.Text(L"chk2_1") == L"2.1" && run.Text(L"btnPath") == L"...",
        tag + ": versions and \"...\" stay as they are");
    Check(run.Text(L"chkLimitSearch") == e.limit, tag + ": path check box");
    Check(run.Text(L"GroupBox1") == e.engines, tag + ": engine group box");
    CheckFits(run.Main(), tag + " selection page");
    Check(run.Shot(shot(L"3-select")), tag + ": selection screenshot");

    // Back to the fast search, through the results to the finish page.
    run.ClickWizard(L"Back");
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), tag + ": Back to the search type page");
    run.ClickControl(L"radioGrpFastAdvancedSelection.0");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume"), tag + ": results page");
    // Next shown and enabled again marks the end of the search. The limit allows up to 180 s.
    Check(WaitUntil([&] { return run.Shown(L"JvWizard1.Next") && run.Enabled(L"JvWizard1.Next"); }, 180000),
        tag + ": the search ends");
    const std::wstring memo = run.Text(L"Memo1");
    Check(StartsWith(memo, e.searchStart), tag + ": the search log in the language");
    CheckFits(run.Main(), tag + " results page");
    Check(run.Shot(shot(L"4-results")), tag + ": results screenshot");

    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish"), tag + ": finish page");
    // Only a translated finish text has CR LF breaks alone. The Italian text keeps its LF CR
    // pairs.
    Check(HasOnlyCrLfBreaks(run.Text(L"lblFinalWarning")) == e.translated, tag + ": finish text line breaks");
    // The other finish text (components found) must fit the same label: take it from the
    // program's own catalogue, as the program would.
    kc::gettext::ResetTranslationPlatform();
    kc::gettext::UseProgramFile(program);
    kc::gettext::UseLanguage(kc::gettext::LanguageFromEnvironment(Narrow(e.lang), ""));
    const std::wstring ready = kc::gettext::_(kReadyToRemove);
    // The lookup result differs from its key exactly when the language is translated.
    Check(e.translated == (ready != kReadyToRemove), tag + ": the program's catalogue has the other finish text");
    // The other finish text is measured in the same label through the extra list, even though this
    // run never shows it.
    CheckFits(run.Main(), tag + " finish page", {{run.Control(L"lblFinalWarning"), ready}});
    Check(run.Shot(shot(L"5-finish")), tag + ": finish screenshot");

    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    std::wstring question, questionCaption;
    // The 10000 ms is the box's wait. The caption is read as well, to check it is in the language.
    Check(run.Answer(IDYES, &question, 10000, &questionCaption) && question == e.confirmExit,
        tag + ": the close box asks in the language");
    Check(questionCaption == e.warning, tag + ": the warning box's caption in the language");
    Check(run.Exited(15000), tag + ": the program ends");
}

void WriteCatalogue(const std::filesystem::path& folder, const char* code, const std::string& contentType,
    std::vector<kc::test::MoEntry> entries)
{
    // For example, folder "T" and code "nl" give "T\locale\nl\LC_MESSAGES\default.mo".
    const auto dir = folder / "locale" / code / "LC_MESSAGES";
    std::filesystem::create_directories(dir);
    // An entry with an empty key is added first, holding the header that names the content type.
    entries.insert(entries.begin(), {"", kc::test::Utf8Header(contentType)});
    std::ofstream(dir / "default.mo", std::ios::binary) << kc::test::BuildMo(entries);
}

// Starts the program and, when `expectProblem`, answers the "Localization problem" box that
// must come first; then reads the language dialog's and the wizard's captions and leaves.
void RunWithDiskCatalogues(const std::wstring& program, const wchar_t* lang, bool expectProblem,
    const std::wstring& dialogCaption, const std::wstring& wizardCaption)
{
    const std::string tag = "disk, LANG=" + Narrow(lang);
    SetEnvironmentVariableW(L"LANG", lang);
    Process process;
    if (!Start(L"\"" + program + L"\"", process)) {
        Check(false, tag + ": the program starts");
        return;
    }
    if (expectProblem) {
        // The "Localization problem" box comes before the language dialog, so it is waited for
        // first.
        HWND box = WaitForMessageBox(process.id, 30000);
        Check(box != nullptr && ReadText(box) == L"Localization problem", tag + ": \"Localization problem\" box first");
        if (box) {
            Settle(200);
            std::printf("      the box says: %s\n", Narrow(MessageBoxText(box)).c_str());
            AnswerMessageBox(box, IDOK);
        }
    }
    HWND dialog = WaitForTopWindow(process.id, L"TFrmSetLanguage", 30000);
    Check(dialog != nullptr && ReadText(dialog) == dialogCaption, tag + ": language dialog caption");
    if (!dialog)
        return;
    Settle(300);
    // Cancel keeps the language and does not raise the notice, so the wizard follows at once.
    Click(FindControl(dialog, L"btnCancel"));
    HWND main = WaitForTopWindow(process.id, L"TKLCleanerWizard", 15000);
    Check(main != nullptr && ReadText(main) == wizardCaption, tag + ": window caption");
    if (!main)
        return;
    Settle(300);
    PostMessageW(main, WM_CLOSE, 0, 0);
    // If no confirmation appears, WaitForExit alone decides whether the program ended.
    HWND confirm = WaitForMessageBox(process.id, 10000);
    if (confirm) {
        Settle(200);
        AnswerMessageBox(confirm, IDYES);
    }
    Check(WaitForExit(process, 15000), tag + ": the program ends");
}

// Catalogues beside the program: the disk serves a language the program does not carry,
// the program's own catalogue beats a disk file of the same name, and a catalogue that is
// not UTF-8 is reported and leaves the program untranslated.
void DiskCatalogues(const std::wstring& source, const std::wstring& folder)
{
    std::printf("--- catalogues on disk\n");
    // Everything left in the folder from an earlier run is removed first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring program = folder + L"\\KeltoCleaner.exe";
    // FALSE lets the copy replace a file already there.
    Check(CopyFileW(source.c_str(), program.c_str(), FALSE) != 0, "the program copied beside disk catalogues");
    // Keys are the program's Italian source texts. The caption's %s survives translation.
    const std::vector<kc::test::MoEntry> dutch = {
        {"Impostazione lingua", "Taal instellen"}, {"Programma di rimozione componenti %s", "%s verwijderprogramma"}};
    WriteCatalogue(folder, "nl", "text/plain; charset=UTF-8", dutch);
    WriteCatalogue(folder, "en", "text/plain; charset=UTF-8",
        {{"Impostazione lingua", "from the disk"}, {"Programma di rimozione componenti %s", "from the disk"}});
    // The same entries with a Latin-1 header, under a code the program does not carry.
    WriteCatalogue(folder, "xx", "text/plain; charset=ISO-8859-1", dutch);

    // Dutch comes from the disk. "%s verwijderprogramma" with Kelto gives "Kelto
    // verwijderprogramma".
    RunWithDiskCatalogues(program, L"nl_NL", false, L"Taal instellen", L"Kelto verwijderprogramma");
    // English is carried by the program, so its own texts win over the disk's "from the disk".
    RunWithDiskCatalogues(program, L"en_US", false, L"Choose language", L"Kelto component removal program");
    // The non-UTF-8 catalogue is reported, and the texts stay the Italian ones.
    RunWithDiskCatalogues(program, L"xx", true, L"Impostazione lingua", L"Programma di rimozione componenti Kelto");
    std::error_code ec;
    // The error_code form of remove_all does not throw, so a file still held open cannot end the
    // run here.
    std::filesystem::remove_all(folder, ec);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::printf("usage: kc_i18n_languages PROGRAM.exe ARTIFACTS_DIR TAG [LANGUAGE_TAG...]\n");
        return 2;
    }
    const std::wstring source = argv[1];
    const std::wstring artifacts = argv[2];
    const std::wstring tag = argv[3];

    // The program alone in an empty folder: no catalogue on disk can help it.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The TAG in the name keeps runs with different tags in separate folders.
    const std::wstring folder = std::wstring(temp) + L"kc-i18n-alone-" + tag;
    const std::wstring program = folder + L"\\KeltoCleaner.exe";
    // Leftovers are cleared first. RemoveDirectoryW succeeds only on an empty folder.
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
    Check(CreateDirectoryW(folder.c_str(), nullptr) != 0, "an empty folder for the program");
    // TRUE makes the copy fail if the file is already there, so a failed clean-up shows as a
    // failed check.
    Check(CopyFileW(source.c_str(), program.c_str(), TRUE) != 0, "the program copied alone into it");

    for (const Expected& e : kCases) {
        // With no language tags, every row runs. Otherwise a row runs when any named tag equals
        // its tag; for example, "de ja" runs only those two.
        bool wanted = argc == 4;
        for (int i = 4; i < argc; ++i)
            wanted = wanted || Narrow(argv[i]) == e.tag;
        if (wanted)
            RunLanguage(program, e, artifacts + L"\\i18n-" + tag);
    }

    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
    // The disk catalogue runs come only with a full run, when no languages were named.
    if (argc == 4)
        DiskCatalogues(source, std::wstring(temp) + L"kc-i18n-disk-" + tag);
    std::printf("%d failure(s)\n", Failures());
    return Failures() == 0 ? 0 : 1;
}
