// One run of KeltoCleaner driven through its windows: the language dialog first, then the
// wizard's pages, buttons and message boxes, all found by component name.
#pragma once
#include "tests/app/DriverCore.h"

#include <string>

namespace kc::driver {

// Texts the program shows, as the user reads them.
namespace texts {
inline const std::wstring kCaption = L"Programma di rimozione componenti Kelto";
inline const std::wstring kLanguageNotice =
    L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per fare in modo che il cambio "
    L"di lingua abbia pienamente effetto.";
inline const std::wstring kConfirmExit = L"Confermi l'uscita dal programma?";
inline const std::wstring kConfirmRemoval = L"Sei veramente sicuro di voler rimuovere i componenti della suite Kelto?";
inline const std::wstring kRemovalUnderWay = L"Attendere mentre vengono effettuate le operazioni conclusive.";
inline const std::wstring kNothingFound = L"Non \u00e8 stato trovato nessun componente da rimuovere.";
inline const std::wstring kReadyToRemove =
    L"La procedura di disinstallazione dei componenti \u00e8 pronta per essere eseguita.";
inline const std::wstring kWelcomeStart = L"Questo programma rimuover\u00e0 dal vostro computer";
inline const std::wstring kSearchDone = L"- Ricerca file terminata";
} // namespace texts

class WizardSession {
public:
    explicit WizardSession(std::wstring program)
        : program_(std::move(program))
    {
    }
    ~WizardSession();

    // Starts the program and waits for its language dialog.
    bool Start();
    // The language dialog's OK, then the notice it shows (its text and caption); waits for
    // the wizard window.
    bool AcceptLanguage(std::wstring* notice = nullptr, std::wstring* caption = nullptr);
    // The language dialog's Cancel; waits for the wizard window.
    bool CancelLanguage();

    HWND LanguageDialog() const { return language_; }
    HWND Main() const { return main_; }
    const Process& Proc() const { return process_; }

    HWND Control(const std::wstring& name) const;
    std::wstring Text(const std::wstring& name) const { return ReadText(Control(name)); }
    bool Shown(const std::wstring& name) const { return IsShown(Control(name)); }
    bool Enabled(const std::wstring& name) const;
    // Clicks the control (a posted click: the program handles it in its own time, so what
    // the click changes is awaited, not read at once).
    void ClickControl(const std::wstring& name);
    // Clicks a wizard button: Start, Last, Back, Next, Finish, Cancel, Help.
    void ClickWizard(const std::wstring& button) { ClickControl(L"JvWizard1." + button); }
    // Waits until the page is the one on the screen (and no other page is shown).
    bool WaitForPage(const std::wstring& page, DWORD timeoutMs = 10000) const;
    // The page on the screen now (empty when none is).
    std::wstring CurrentPage() const;

    // Waits for a message box, returns its text (and caption) and presses the button
    // `answer`; false when no box comes, it lacks the button, or it stays after the answer.
    bool Answer(int answer, std::wstring* text, DWORD timeoutMs = 10000, std::wstring* caption = nullptr);
    bool Exited(DWORD timeoutMs, DWORD* exitCode = nullptr) { return WaitForExit(process_, timeoutMs, exitCode); }
    // Saves the window (the main window unless given) as PNG; false when blank.
    bool Shot(const std::wstring& path, HWND window = nullptr);
    void Kill();

private:
    // Waits for the window's control to be shown and enabled; says what it missed.
    bool Ready(HWND window, const wchar_t* control, const char* what) const;
    // Waits for the wizard window, ready for clicks.
    bool WaitForMain();

    std::wstring program_;
    Process process_;
    HWND language_ = nullptr;
    HWND main_ = nullptr;
};

inline constexpr const wchar_t* kPages[] = {
    L"pageWelcome", L"pageFastAdvancedSelection", L"pageSelect", L"pageResume", L"pageFinish"};

} // namespace kc::driver
