/*
 * Drives one run of the program under test. Start launches it and waits for the language dialog;
 * AcceptLanguage or CancelLanguage then waits for the wizard window. The other methods find
 * controls by name in that window, answer message boxes and take screenshots. Control and Enabled
 * find nothing until one of those two calls has set main_. The destructor kills a program that is
 * still running.
 */
#include "WizardSession.h"

#include <cstdio>

namespace kc::driver {

WizardSession::~WizardSession()
{
    Kill();
}

bool WizardSession::Start()
{
    if (!kc::driver::Start(L"\"" + program_ + L"\"", process_)) {
        std::printf("cannot start %s (error %lu)\n", Narrow(program_).c_str(), GetLastError());
        return false;
    }
    // The wait allows 30 s for the language dialog. Settle then lets it paint before anything
    // reads it.
    language_ = WaitForTopWindow(process_.id, L"TFrmSetLanguage", 30000);
    if (language_)
        Settle(300);
    return language_ != nullptr;
}

bool WizardSession::AcceptLanguage(std::wstring* notice)
{
    Click(FindControl(language_, L"btnOk"));
    std::wstring text;
    // OK raises the notice box. Without it, the wizard window is not waited for.
    if (!Answer(IDOK, &text))
        return false;
    if (notice)
        *notice = text;
    main_ = WaitForTopWindow(process_.id, L"TKLCleanerWizard", 15000);
    if (main_)
        Settle(300);
    return main_ != nullptr;
}

bool WizardSession::CancelLanguage()
{
    Click(FindControl(language_, L"btnCancel"));
    main_ = WaitForTopWindow(process_.id, L"TKLCleanerWizard", 15000);
    if (main_)
        Settle(300);
    return main_ != nullptr;
}

HWND WizardSession::Control(const std::wstring& name) const
{
    return main_ ? FindControl(main_, name) : nullptr;
}

bool WizardSession::Enabled(const std::wstring& name) const
{
    HWND h = Control(name);
    return h && IsWindowEnabled(h);
}

void WizardSession::ClickControl(const std::wstring& name)
{
    // Settle after the click lets the program handle it before the next step.
    Click(Control(name));
    Settle(150);
}

bool WizardSession::WaitForPage(const std::wstring& page, DWORD timeoutMs) const
{
    return WaitUntil([&] { return Shown(page); }, timeoutMs);
}

std::wstring WizardSession::CurrentPage() const
{
    // Pages are tried in kPages order and the first shown one wins. The result is empty when none
    // is shown.
    for (const wchar_t* p : kPages)
        if (Shown(p))
            return p;
    return {};
}

bool WizardSession::Answer(int answer, std::wstring* text, DWORD timeoutMs)
{
    HWND box = WaitForMessageBox(process_.id, timeoutMs);
    if (!box)
        return false;
    Settle(200);
    if (text)
        *text = MessageBoxText(box);
    if (!AnswerMessageBox(box, answer))
        return false;
    // The box is gone once the program has taken the answer.
    WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    Settle(150);
    return true;
}

bool WizardSession::Shot(const std::wstring& path, HWND window)
{
    Settle(400);
    return Screenshot(window ? window : main_, path);
}

void WizardSession::Kill()
{
    // A zero wait returning WAIT_TIMEOUT means the process is still running, so only then is it
    // terminated.
    if (process_.handle && WaitForSingleObject(process_.handle, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.handle, 1);
}

} // namespace kc::driver
