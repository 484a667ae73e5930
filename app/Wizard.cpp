/*
 * Builds the wizard form and its five pages in code, then on creation asks for the language, sets
 * the translated texts and reads the machine's folders. A fast search skips the selection page in
 * both directions. The results page runs TResultsSearch only when it is entered from the selection
 * page. FStopSearch, set by Back, Cancel and closing, tells a running search to stop, and Next
 * clears it. Finish keeps navigation disabled and swaps the found lists for confirmed copies
 * before it hands RunFinishRemoval a view of the form. Both views are sets of lambdas over this
 * form, so each call reads the controls and fields as they stand at that moment.
 */
#include "app/Wizard.h"

#include <shlobj.h>

#include <utility>

#include "app/FormatText.h"
#include "cleaner/FileWalk.h"
#include "cleaner/SearchPlan.h"
#include "cleaner/SearchRun.h"
#include "i18n/LanguageDialog.h"
#include "i18n/Language.h"
#include "platform/vcl/Dialogs.h"

namespace kc {

using namespace vcl;

// The one wizard form: Application::CreateForm fills it in, and the program entry clears it once
// the message loop has ended.
TKLCleanerWizard* KLCleanerWizard = nullptr;

namespace {

// Put into the translated texts through FormatText's "%s".
const wchar_t kSuiteName[] = L"Kelto";

// Text of the platform's shell-folder query with a separator added; a failed query
// leaves only the separator.
std::wstring ShellFolder(HWND owner, int csidl)
{
    // A zero-filled buffer of MAX_PATH characters, the size the shell query writes into; if the
    // query fails it stays empty.
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path;
    // TRUE asks the shell to create the folder if it does not exist.
    if (SHGetSpecialFolderPathW(owner, buffer, csidl, TRUE))
        path = buffer;
    // A path that already ends in a backslash, such as a drive root, gets no second one; for
    // example "C:\Windows\System32" becomes "C:\Windows\System32\".
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // The comparison uses the invariant locale and ignores case, so the user's language cannot
    // change the result; both lengths are passed explicitly, and only CSTR_EQUAL counts as equal.
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
               static_cast<int>(b.size())) == CSTR_EQUAL;
}

// From the removal's question until the removal ends the wizard holds still: every button
// of the page and the close box are disabled, so a click or a request to close that comes
// in while the removal pumps messages finds nothing to act on. Without that, Back and Next
// would be live in the middle of the removal, and a new search could refill the lists it
// works through. A removal that ends the program leaves the wizard held until the window
// goes: nothing is left to navigate to.
class TNavigationHold {
public:
    // Takes its state from the page that is active when the hold begins; a later page change is
    // not followed.
    TNavigationHold(Form& AForm, WizardControl& AWizard)
        : FForm(AForm)
        , FPage(AWizard.ActivePage())
        , FEnabled(FPage ? FPage->EnabledButtons() : 0)
    {
        // Without an active page only the close box is disabled.
        if (FPage)
            FPage->SetEnabledButtons(0);
        FForm.SetCloseEnabled(false);
    }
    ~TNavigationHold()
    {
        // Once Application::Terminate has been called, the removal has ended the program, so
        // buttons and close box stay disabled until the window goes.
        if (Application::Terminated())
            return;
        FForm.SetCloseEnabled(true);
        if (FPage)
            FPage->SetEnabledButtons(FEnabled);
    }
    TNavigationHold(const TNavigationHold&) = delete;
    TNavigationHold& operator=(const TNavigationHold&) = delete;

private:
    Form& FForm;
    WizardPage* FPage;
    WizardButtons FEnabled;
};

// The removal reads the form's lists. For as long as it runs they are copies of what the
// user confirmed, and the search's own lists are set aside (a search still unwinding below
// the removal on the call stack keeps filling those), so nothing that runs meanwhile can
// change what is removed.
class TConfirmedList {
public:
    // The copy is made from the searched list before std::exchange puts it in the form's place.
    // The searched list itself moves into FSearched, so a search that already holds a reference to
    // it keeps writing into an object that stays alive.
    explicit TConfirmedList(std::unique_ptr<TStringList>& AList)
        : FList(AList)
        , FSearched(std::exchange(AList, std::make_unique<TStringList>(*AList)))
    {
    }
    // Puts the searched list back and drops the confirmed copy, whatever the removal ended with.
    ~TConfirmedList() { FList = std::move(FSearched); }
    TConfirmedList(const TConfirmedList&) = delete;
    TConfirmedList& operator=(const TConfirmedList&) = delete;

private:
    std::unique_ptr<TStringList>& FList;
    std::unique_ptr<TStringList> FSearched;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The form as designed: controls, sizes, fonts, fixed captions and handlers.

TKLCleanerWizard::TKLCleanerWizard(Component* owner)
    : Form(owner, "KLCleanerWizard", L"TKLCleanerWizard", BorderStyle::Single)
{
    // The client area of 498 by 362 is the size every page's layout below is derived from.
    SetFont(UiFont(-11));
    SetClientSize(498, 362);

    // Both lists load the same header resource at 150 by 56; FormCreate sets ImageList2 as the
    // wizard's header images.
    ImageList1 = Make<ImageList>("ImageList1", 150, 56);
    ImageList1->AddFromResource(L"Wizard_Header");
    ImageList2 = Make<ImageList>("ImageList2", 150, 56);
    ImageList2->AddFromResource(L"Wizard_Header");

    JvWizard1 = Make<WizardControl>(this, "JvWizard1");
    JvWizard1->SetAlign(Align::Client);
    // These 42 pixels of button bar are subtracted from the 362 of the client area in pageHeight.
    JvWizard1->SetButtonBarHeight(42);
    JvWizard1->SetButtonCaption(WizardButton::Start, L"Alla &prima pagina", 85);
    JvWizard1->SetButtonCaption(WizardButton::Last, L"All'&ultima pagina", 85);
    JvWizard1->SetButtonCaption(WizardButton::Back, L"< &Indietro", 75);
    JvWizard1->SetButtonCaption(WizardButton::Next, L"&Avanti >", 75);
    JvWizard1->SetButtonCaption(WizardButton::Finish, L"&Fine", 75);
    JvWizard1->SetButtonCaption(WizardButton::Cancel, L"A&nnulla", 75);
    JvWizard1->SetButtonCaption(WizardButton::Help, L"Help", 75);
    // Cancel closes with mrCancel, but its click handler first asks the user to confirm.
    JvWizard1->NavigationButton(WizardButton::Cancel)->modalResult = mrCancel;
    JvWizard1->OnCancelButtonClick = [this](Component* s) { JvWizard1CancelButtonClick(s); };
    // Finish goes through FinishAlone, which surrounds the removal with the navigation hold and
    // the confirmed lists.
    JvWizard1->OnFinishButtonClick = [this](Component* s) { FinishAlone(s); };

    const int pageWidth = 498;
    // 362 − 42 = 320 pixels of page under the header and above the buttons.
    const int pageHeight = 362 - 42;
    const int top = WizardPage::kHeaderHeight;

    // 1. Welcome
    pageWelcome = JvWizard1->Make<WizardPage>(JvWizard1, "pageWelcome", WizardPageKind::Welcome);
    // Welcome offers only Next and Cancel; there is nothing to go back to.
    pageWelcome->SetVisibleButtons(Bit(WizardButton::Next) | Bit(WizardButton::Cancel));
    pageWelcome->SetSubtitleVisible(false);
    pageWelcome->SetHeaderDivider(false);
    lblWelcomePage = pageWelcome->Make<Label>(pageWelcome, "lblWelcomePage", true);
    // The welcome title may take three lines: the text starts below it.
    lblWelcomePage->SetBounds(WizardPage::kWatermarkWidth + 10, top + 26, pageWidth - WizardPage::kWatermarkWidth - 20,
        pageHeight - top - 36);

    // 2. Search type
    pageFastAdvancedSelection =
        JvWizard1->Make<WizardPage>(JvWizard1, "pageFastAdvancedSelection", WizardPageKind::Interior);
    // This handler can skip the selection page when the fast search is chosen.
    pageFastAdvancedSelection->OnNextButtonClick = [this](Component* s, bool& stop) {
        pageFastAdvancedSelectionNextButtonClick(s, stop);
    };
    lblpageFastAdvancedSelection =
        pageFastAdvancedSelection->Make<Label>(pageFastAdvancedSelection, "lblpageFastAdvancedSelection", true);
    lblpageFastAdvancedSelection->SetBounds(20, top + 14, pageWidth - 40, 56);
    radioGrpFastAdvancedSelection =
        pageFastAdvancedSelection->Make<RadioGroup>(pageFastAdvancedSelection, "radioGrpFastAdvancedSelection");
    radioGrpFastAdvancedSelection->SetBounds(20, top + 80, pageWidth - 40, 76);
    radioGrpFastAdvancedSelection->SetCaption(L"Tipo di ricerca");
    radioGrpFastAdvancedSelection->SetItems({L"Ricerca rapida", L"Ricerca avanzata"});
    radioGrpFastAdvancedSelection->SetItemIndex(0);
    radioGrpFastAdvancedSelection->OnClick = [this](Component* s) { radioGrpFastAdvancedSelectionClick(s); };

    // 3. Component selection
    pageSelect = JvWizard1->Make<WizardPage>(JvWizard1, "pageSelect", WizardPageKind::Interior);
    // Next starts disabled on the selection page and is enabled only by UpdateNextButton, once
    // CountSelections finds something.
    pageSelect->SetEnabledButtons(kAllWizardButtons & ~Bit(WizardButton::Next));
    pageSelect->OnNextButtonClick = [this](Component* s, bool& stop) { pageSelectNextButtonClick(s, stop); };
    lblSelect = pageSelect->Make<Label>(pageSelect, "lblSelect", false);
    lblSelect->SetBounds(20, top + 12, pageWidth - 40, 14);
    chkOV_OCX = pageSelect->Make<CheckBox>(pageSelect, "chkOV_OCX");
    chkOV_OCX->SetBounds(30, top + 32, 200, 17);
    chkKL_WComponents = pageSelect->Make<CheckBox>(pageSelect, "chkKL_WComponents");
    chkKL_WComponents->SetBounds(260, top + 32, 200, 17);
    GroupBox1 = pageSelect->Make<GroupBox>(pageSelect, "GroupBox1");
    GroupBox1->SetBounds(20, top + 56, pageWidth - 40, 82);
    GroupBox1->SetCaption(L" Motore OLAP ");
    struct Version {
        CheckBox** box;
        const char* name;
        const wchar_t* caption;
        int column, row;
    };
    // Two columns of three: x is 10 or 240, and y is 18, 38 or 58 for rows 0 to 2; for example
    // chk2_7 (column 1, row 1) lands at (240, 38).
    const Version versions[] = {
        {&chk2_1, "chk2_1", L"2.1", 0, 0},
        {&chk2_3, "chk2_3", L"2.3", 0, 1},
        {&chk2_4, "chk2_4", L"2.4", 0, 2},
        {&chk2_5, "chk2_5", L"2.5", 1, 0},
        {&chk2_7, "chk2_7", L"2.7", 1, 1},
        {&chk2_8, "chk2_8", L"2.8", 1, 2},
    };
    // Each box is created inside the group and stored into its member through the table's pointer.
    for (const auto& v : versions) {
        CheckBox* box = GroupBox1->Make<CheckBox>(GroupBox1, v.name);
        box->SetBounds(v.column == 0 ? 10 : 240, 18 + v.row * 20, 120, 17);
        box->SetCaption(v.caption);
        *v.box = box;
    }
    chkLimitSearch = pageSelect->Make<CheckBox>(pageSelect, "chkLimitSearch");
    chkLimitSearch->SetBounds(20, top + 148, 200, 17);
    chkLimitSearch->SetCaption(L"Ricerca nel percorso:");
    chkLimitSearch->OnClick = [this](Component* s) { chkLimitSearchClick(s); };
    grpBoxLimitSearch = pageSelect->Make<GroupBox>(pageSelect, "grpBoxLimitSearch");
    grpBoxLimitSearch->SetBounds(20, top + 168, pageWidth - 40, 50);
    LabeledEditPath = grpBoxLimitSearch->Make<Edit>(grpBoxLimitSearch, "LabeledEditPath");
    // The group is 498 − 40 = 458 wide; taking away 20 for margins, 21 for the browse button and a
    // 6-pixel gap leaves 411 for the edit.
    LabeledEditPath->SetBounds(10, 18, pageWidth - 40 - 20 - 21 - 6, 21);
    // The path edit and its button stay disabled until chkLimitSearchClick enables them.
    LabeledEditPath->SetEnabled(false);
    // Typing a path re-counts the selections, because an existing folder counts as one.
    LabeledEditPath->OnChange = [this](Component* s) { CheckEnableNextBtnx(s); };
    btnPath = grpBoxLimitSearch->Make<Button>(grpBoxLimitSearch, "btnPath");
    // x = 458 − 10 − 21 = 427, six pixels to the right of the edit's end at 10 + 411 = 421.
    btnPath->SetBounds(pageWidth - 40 - 10 - 21, 18, 21, 21);
    btnPath->SetCaption(L"...");
    btnPath->SetEnabled(false);
    btnPath->OnClick = [this](Component* s) { btnPathClick(s); };
    // Every component box re-evaluates whether Next may be enabled.
    for (CheckBox* box : {chk2_1, chk2_3, chk2_4, chk2_5, chk2_7, chk2_8, chkOV_OCX, chkKL_WComponents})
        box->OnClick = [this](Component* s) { CheckEnableNextBtnx(s); };

    // 4. Results
    pageResume = JvWizard1->Make<WizardPage>(JvWizard1, "pageResume", WizardPageKind::Interior);
    // Next on the results page stays disabled until a search that is still the latest one enables
    // it.
    pageResume->SetEnabledButtons(kAllWizardButtons & ~Bit(WizardButton::Next));
    pageResume->OnNextButtonClick = [this](Component* s, bool& stop) { pageResumeNextButtonClick(s, stop); };
    pageResume->OnBackButtonClick = [this](Component* s, bool& stop) { pageResumeBackButtonClick(s, stop); };
    // Entering the page decides whether OnPage will run a search.
    pageResume->OnEnterPage = [this](Component* s, WizardPage* from) { pageResumeEnterPage(s, from); };
    lblFileToDelete = pageResume->Make<Label>(pageResume, "lblFileToDelete", false);
    lblFileToDelete->SetBounds(20, top + 10, pageWidth - 40, 14);
    lblFileToDelete->SetCaption(L"File che verrano rimossi:");
    Memo1 = pageResume->Make<Memo>(pageResume, "Memo1", true, false, false);
    // The memo fills the page from top + 28 down to 34 pixels above its bottom, which leaves room
    // for the folder panel.
    Memo1->SetBounds(20, top + 28, pageWidth - 40, pageHeight - top - 28 - 34);
    pnlFolder = pageResume->Make<Panel>(pageResume, "pnlFolder");
    pnlFolder->SetBounds(20, pageHeight - 30, pageWidth - 40, 22);
    lblFolderInfo = pnlFolder->Make<Label>(pnlFolder, "lblFolderInfo", false);
    lblFolderInfo->SetBounds(0, 4, 52, 14);
    lblFolder = pnlFolder->Make<Label>(pnlFolder, "lblFolder", false);
    lblFolder->SetBounds(54, 4, pageWidth - 40 - 54, 14);
    // The search is built here with a view of lambdas; the lists are created later in FormCreate,
    // which works because each lambda dereferences them only when called.
    FResultsSearch = std::make_unique<TResultsSearch>(ResultsSearchView());

    // 5. Finish
    pageFinish = JvWizard1->Make<WizardPage>(JvWizard1, "pageFinish", WizardPageKind::Welcome);
    // Finish offers Back, Finish and Cancel, and no Next.
    pageFinish->SetVisibleButtons(Bit(WizardButton::Back) | Bit(WizardButton::Finish) | Bit(WizardButton::Cancel));
    pageFinish->SetHeaderDivider(false);
    lblFinalWarning = pageFinish->Make<Label>(pageFinish, "lblFinalWarning", true);
    lblFinalWarning->SetBounds(WizardPage::kWatermarkWidth + 10, top + 26, pageWidth - WizardPage::kWatermarkWidth - 20,
        pageHeight - top - 36);

    // The wizard opens on the welcome page.
    JvWizard1->SetActivePage(pageWelcome);

    OnCreate = [this](Component* s) { FormCreate(s); };
    OnClose = [this](Component* s, CloseAction& a) { FormClose(s, a); };
    OnDestroy = [this](Component* s) { FormDestroy(s); };
}

// ---------------------------------------------------------------------------------------
// Start-up, leaving and tear-down

void TKLCleanerWizard::FormCreate(Component*)
{
    {
        // The language dialog runs before any caption is set; only mrOk takes its choice into
        // FLingua, and any other result keeps the current language.
        auto dialog = std::make_unique<TFrmSetLanguage>(this);
        dialog->AfterConstruction();
        dialog->SetCurrentLanguage(FLingua);
        if (dialog->ShowModal() == mrOk)
            FLingua = dialog->CurrentLanguage();
    }

    SetCaption(FormatText(tr(L"Programma di rimozione componenti %s"), kSuiteName));

    // ImageList2 is the list set as the wizard's header images.
    JvWizard1->SetHeaderImages(ImageList2);
    pageWelcome->Watermark().LoadFromResourceName(L"Wizard_Left_Banner");
    pageFinish->Watermark().LoadFromResourceName(L"Wizard_Left_Banner");

    pageWelcome->SetTitle(
        FormatText(tr(L"Benvenuti nel programma di rimozione dei componenti della suite %s"), kSuiteName));
    pageWelcome->SetSubtitle(L"");
    lblWelcomePage->SetCaption(FormatText(
        tr(L"Questo programma rimuover\u00e0 dal vostro computer i componenti della suite %s che non erano stati "
           L"rimossi dai programmi di disinstallazione.\n\r\n\rSi raccomanda di chiudere tutte le altre applicazioni "
           L"prima di iniziare la disinstallazione. Questo permetter\u00e0 al programma di disinstallazione di "
           L"aggiornare i file di sistema senza dover riavviare il computer.\n\r\n\rPer proseguire, scegliere "
           L"'Avanti'."),
        kSuiteName));
    pageFastAdvancedSelection->SetTitle(tr(L"Tipo di ricerca"));
    pageFastAdvancedSelection->SetSubtitle(tr(L"Scegliere il tipo di ricerca che si preferisce."));
    lblpageFastAdvancedSelection->SetCaption(FormatText(
        tr(L"Il tipo di ricerca rapido effettua una ricerca nei percorsi predefiniti in cui normalmente sono "
           L"installati gli applicativi di %s. Il tipo di ricerca avanzato permette di specificare quale versione "
           L"ricercare e un percorso personalizzato di ricerca."),
        kSuiteName));
    pageSelect->SetTitle(tr(L"Scelta dei componenti"));
    pageSelect->SetSubtitle(tr(L"Selezionare i componenti della suite che si desidera rimuovere."));
    lblSelect->SetCaption(tr(L"Selezionare almeno un componente della suite che si desidera rimuovere:"));
    pageResume->SetTitle(tr(L"Componenti individuati nel sistema"));
    pageResume->SetSubtitle(tr(L"I seguenti componenti verranno deregistrati dal sistema e rimossi."));
    pageFinish->SetTitle(tr(L"Rimozione dei componenti"));
    pageFinish->SetSubtitle(tr(L"Completamento della procedura di rimozione dei componenti"));
    // The folder field starts at the root of drive C.
    LabeledEditPath->SetText(L"C:\\");
    chkOV_OCX->SetCaption(FormatText(L"%s ActiveX", L"KeltoReader"));
    chkKL_WComponents->SetCaption(FormatText(L"%sComponents", L"KeltoWeb"));

    // Both flags start cleared, so a fast search is the default and no stop request is pending.
    FAdvancedSearch = false;
    FStopSearch = false;

    // GetWindowsDirectoryW returns the length without the terminator; a result of MAX_PATH or
    // more, meaning the buffer was too small, leaves the string empty.
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    FWindowsDirectory.assign(windows, n < MAX_PATH ? n : 0);
    // Trailing backslashes are removed, but at least three characters are kept, so a root such as
    // "C:\" keeps its backslash.
    while (FWindowsDirectory.size() > 3 && FWindowsDirectory.back() == L'\\')
        FWindowsDirectory.pop_back();

    FSystemPath = ShellFolder(Handle(), CSIDL_SYSTEM);
    FSystemPath_x86 = ShellFolder(Handle(), CSIDL_SYSTEMX86);
    // If the system folder and the x86 system folder are equal (case aside), the system counts as
    // 32-bit; any difference makes it 64-bit.
    Fis64BitSystem = !SameTextIgnoringCase(FSystemPath, FSystemPath_x86);
    FProgramFilesPath = ShellFolder(Handle(), CSIDL_PROGRAM_FILES);
    // On a 32-bit system the x86 Program Files path repeats the normal one, so the search folders
    // always have both filled.
    FProgramFilesPath_x86 = Fis64BitSystem ? ShellFolder(Handle(), CSIDL_PROGRAM_FILESX86) : FProgramFilesPath;

    // The found lists live from here until FormDestroy; both views dereference them on every call.
    FFileFound = std::make_unique<TStringList>();
    FunistallFound = std::make_unique<TStringList>();
}

void TKLCleanerWizard::FormClose(Component*, CloseAction& action)
{
    // Yes raises FStopSearch so that a search pumping messages stops, then ends the program; No
    // leaves the window open through CloseAction::None.
    if (MessageDlg(tr(L"Confermi l'uscita dal programma?"), DialogType::Warning, mbYes | mbNo, 0) == mrYes) {
        FStopSearch = true;
        Application::Terminate();
    } else {
        action = CloseAction::None;
    }
}

void TKLCleanerWizard::FormDestroy(Component*)
{
    // The lists go before the form does, so nothing can read them after this point.
    FFileFound.reset();
    FunistallFound.reset();
}

void TKLCleanerWizard::JvWizard1CancelButtonClick(Component*)
{
    // The same question as closing the window; on No, nothing changes.
    if (MessageDlg(tr(L"Confermi l'uscita dal programma?"), DialogType::Warning, mbYes | mbNo, 0) == mrYes) {
        FStopSearch = true;
        Application::Terminate();
    }
}

// Members are destroyed in reverse order: the searched lists come back first, and only then are
// the buttons and the close box enabled again.
void TKLCleanerWizard::FinishAlone(Component* sender)
{
    const TNavigationHold Hold(*this, *JvWizard1);
    const TConfirmedList Files(FFileFound);
    const TConfirmedList Uninstallers(FunistallFound);
    JvWizard1FinishButtonClick(sender);
}

void TKLCleanerWizard::JvWizard1FinishButtonClick(Component*)
{
    RunFinishRemoval(FinishRemovalView());
}

TFinishRemovalView TKLCleanerWizard::FinishRemovalView()
{
    // Each lambda reads the form when the removal calls it, not when the view is built.
    TFinishRemovalView View;
    View.StopSearch = [this] { FStopSearch = true; };
    View.SetWaitingText = [this](const std::wstring& text) { lblFinalWarning->SetCaption(text); };
    View.ReaderOldVersions = [this] { return chkOV_OCX->Checked(); };
    View.WebComponents = [this] { return chkKL_WComponents->Checked(); };
    View.Is64BitSystem = [this] { return Fis64BitSystem; };
    // While FinishAlone's TConfirmedList objects are alive, this is the confirmed copy and not the
    // list a search is still filling.
    View.FoundFiles = [this]() -> const TStringList& { return *FFileFound; };
    View.FoundUninstallers = [this]() -> const TStringList& { return *FunistallFound; };
    View.OwnerWindow = [this]() -> void* { return Handle(); };
    // Runs RunSearch with the results page's choice and folders into the caller's lists. It pumps
    // messages only between steps and shows nothing on the page.
    View.SearchAgain = [this](TStringList& AFiles, TStringList& AUninstallers) {
        const TResultsSearchView Results = ResultsSearchView();
        const cleaner::TSearchChoice Choice = Results.Choice();
        // As the results page: a search in a folder needs an existing folder.
        if (Choice.Advanced && Choice.LimitSearch && !cleaner::DirectoryExists(Results.UserFolder()))
            return;
        cleaner::TSearchRunHooks Hooks;
        Hooks.UserFolder = Results.UserFolder;
        Hooks.StepDone = [] { Application::ProcessMessages(); };
        cleaner::RunSearch(Choice, Results.Folders(), AFiles, AUninstallers, Hooks);
    };
    return View;
}

// ---------------------------------------------------------------------------------------
// Pages and navigation

void TKLCleanerWizard::radioGrpFastAdvancedSelectionClick(Component*)
{
    // Index 0 is the fast search; any other index is the advanced search.
    FAdvancedSearch = radioGrpFastAdvancedSelection->ItemIndex() != 0;
}

void TKLCleanerWizard::pageFastAdvancedSelectionNextButtonClick(Component*, bool&)
{
    // A fast search passes over the selection page: the wizard's own step then lands on
    // the results page.
    if (radioGrpFastAdvancedSelection->ItemIndex() == 0)
        JvWizard1->SelectNextPage();
    // Clears a stop left by an earlier Back, so the search that comes next can run.
    FStopSearch = false;
}

void TKLCleanerWizard::pageSelectNextButtonClick(Component*, bool&)
{
    // Clears a stop left by an earlier Back, so the search that comes next can run.
    FStopSearch = false;
}

void TKLCleanerWizard::CheckEnableNextBtnx(Component*)
{
    UpdateNextButton();
}

void TKLCleanerWizard::chkLimitSearchClick(Component*)
{
    // The path edit and its button follow the box, and Next is re-evaluated because a limited
    // folder counts as a selection.
    const bool limited = chkLimitSearch->Checked();
    LabeledEditPath->SetEnabled(limited);
    btnPath->SetEnabled(limited);
    UpdateNextButton();
}

void TKLCleanerWizard::btnPathClick(Component*)
{
    const std::wstring current = LabeledEditPath->Text();
    // The browse dialog starts from the typed folder if it exists, otherwise from the root of
    // drive C.
    const std::wstring start = cleaner::DirectoryExists(current) ? current : std::wstring(L"C:\\");
    const auto chosen = Dialogs().BrowseForFolder(
        FormatText(tr(L"Seleziona una cartella in cui ricercare i componenti della suite %s:"), kSuiteName), start);
    // A cancelled dialog leaves the typed text as it was.
    if (chosen)
        LabeledEditPath->SetText(*chosen);
}

void TKLCleanerWizard::pageResumeNextButtonClick(Component*, bool&)
{
    // The finish page's text depends only on whether both lists are empty.
    if (FFileFound->empty() && FunistallFound->empty())
        lblFinalWarning->SetCaption(
            tr(L"Non \u00e8 stato trovato nessun componente da rimuovere.\n\r\n\rPremere 'Fine' per terminare la "
               L"procedura guidata oppure 'Indietro' per cambiare i parametri di ricerca."));
    else
        lblFinalWarning->SetCaption(
            tr(L"La procedura di disinstallazione dei componenti \u00e8 pronta per essere eseguita.\n\r\n\rPremere "
               L"'Fine' per eseguire la deregistrazione e la rimozione dei componenti dal sistema.\n\r\n\r"
               L"ATTENZIONE: Per poter rieseguire dei programmi della suite sar\u00e0 necessario installarli "
               L"nuovamente."));
}

void TKLCleanerWizard::pageResumeBackButtonClick(Component*, bool&)
{
    // Back from the results of a fast search passes over the selection page too.
    if (radioGrpFastAdvancedSelection->ItemIndex() == 0)
        JvWizard1->SelectPriorPage();
    // Tells a search still running on this page to stop; Next on an earlier page clears the flag
    // again.
    FStopSearch = true;
}

void TKLCleanerWizard::pageResumeEnterPage(Component*, WizardPage* fromPage)
{
    // Search only when coming forward (through the selection page, also in a fast
    // search); coming back from the finish page shows the earlier results.
    if (fromPage == pageSelect)
        pageResume->OnPage = [this](Component* s) { pageResumePage(s); };
    else
        pageResume->OnPage = nullptr;
}

void TKLCleanerWizard::pageResumePage(Component*)
{
    // Runs the search while the page is shown; Run pumps messages, so Back or Cancel can act while
    // it runs.
    FResultsSearch->Run();
}

TResultsSearchView TKLCleanerWizard::ResultsSearchView()
{
    TResultsSearchView View;
    // Three boxes map to Olap20, two to Olap30 and one to Olap40; any checked box in a group
    // selects that group.
    View.Choice = [this] {
        cleaner::TSearchChoice Choice;
        Choice.Advanced = FAdvancedSearch;
        Choice.Is64BitSystem = Fis64BitSystem;
        Choice.Olap20 = chk2_1->Checked() || chk2_3->Checked() || chk2_4->Checked();
        Choice.Olap30 = chk2_5->Checked() || chk2_7->Checked();
        Choice.Olap40 = chk2_8->Checked();
        Choice.Reader = chkOV_OCX->Checked();
        Choice.WebComponents = chkKL_WComponents->Checked();
        Choice.LimitSearch = chkLimitSearch->Checked();
        return Choice;
    };
    View.Folders = [this] {
        return cleaner::TSearchFolders{
            FWindowsDirectory, FSystemPath, FSystemPath_x86, FProgramFilesPath, FProgramFilesPath_x86, Fis64BitSystem};
    };
    View.UserFolder = [this] { return LabeledEditPath->Text(); };
    // A fast search always has something to search; an advanced one needs at least one selection.
    View.AnythingToSearch = [this] { return !FAdvancedSearch || CountSelections() > 0; };
    View.StopRequested = [this] { return FStopSearch; };
    View.FoundFiles = [this]() -> TStringList& { return *FFileFound; };
    View.FoundUninstallers = [this]() -> TStringList& { return *FunistallFound; };
    View.SetFolder = [this](const std::wstring& text) { lblFolder->SetCaption(text); };
    View.SetFolderInfo = [this](const std::wstring& text) { lblFolderInfo->SetCaption(text); };
    View.SetLines = [this](const TStringList& lines) { Memo1->SetLines(lines); };
    View.AddLine = [this](const std::wstring& line) { Memo1->AddLine(line); };
    // Only the results page's Next is switched; the search calls this when it ends.
    View.EnableNext = [this](bool enabled) { pageResume->EnableButton(WizardButton::Next, enabled); };
    return View;
}

void TKLCleanerWizard::UpdateNextButton()
{
    // Next on the selection page is enabled only when at least one selection counts.
    pageSelect->EnableButton(WizardButton::Next, CountSelections() > 0);
}

int TKLCleanerWizard::CountSelections()
{
    int count = 0;
    // One point for each checked component box.
    for (CheckBox* box : {chk2_1, chk2_3, chk2_4, chk2_5, chk2_7, chk2_8, chkOV_OCX, chkKL_WComponents})
        if (box->Checked())
            ++count;
    // A limited search adds one more when its path is non-empty and exists; for example, with no
    // box checked and "C:\" existing, the count is 1 and Next is enabled.
    if (chkLimitSearch->Checked()) {
        const std::wstring path = LabeledEditPath->Text();
        if (!path.empty() && cleaner::DirectoryExists(path))
            ++count;
    }
    return count;
}

} // namespace kc
