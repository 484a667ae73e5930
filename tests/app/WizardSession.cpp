#include "tests/app/WizardSession.h"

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
    language_ = WaitForTopWindow(process_.id, L"TFrmSetLanguage", 30000);
    if (!language_)
        return false;
    // The dialog is ready for the user once its buttons are there and take clicks.
    return Ready(language_, L"btnOk", "the language dialog's OK button");
}

bool WizardSession::Ready(HWND window, const wchar_t* control, const char* what) const
{
    const bool ready = WaitUntil(
        [&] {
            HWND h = FindControl(window, control);
            return IsShown(h) && IsWindowEnabled(h);
        },
        10000);
    if (!ready)
        std::printf("waited 10 s in vain for %s to show\n", what);
    return ready;
}

bool WizardSession::WaitForMain()
{
    main_ = WaitForTopWindow(process_.id, L"TKLCleanerWizard", 15000);
    return main_ && Ready(main_, L"JvWizard1.Next", "the wizard's Next button");
}

bool WizardSession::AcceptLanguage(std::wstring* notice, std::wstring* caption)
{
    Click(FindControl(language_, L"btnOk"));
    std::wstring text;
    if (!Answer(IDOK, &text, 10000, caption))
        return false;
    if (notice)
        *notice = text;
    return WaitForMain();
}

bool WizardSession::CancelLanguage()
{
    Click(FindControl(language_, L"btnCancel"));
    return WaitForMain();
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
    Click(Control(name));
}

bool WizardSession::WaitForPage(const std::wstring& page, DWORD timeoutMs) const
{
    // The switch is complete once the page is the only one shown: while the wizard changes
    // pages, the new page is shown a moment before the old ones are hidden.
    return WaitUntil(
        [&] {
            if (!Shown(page))
                return false;
            for (const wchar_t* other : kPages)
                if (page != other && Shown(other))
                    return false;
            return true;
        },
        timeoutMs);
}

std::wstring WizardSession::CurrentPage() const
{
    for (const wchar_t* p : kPages)
        if (Shown(p))
            return p;
    return {};
}

bool WizardSession::Answer(int answer, std::wstring* text, DWORD timeoutMs, std::wstring* caption)
{
    HWND box = WaitForMessageBox(process_.id, timeoutMs);
    if (!box)
        return false;
    // The box is complete once its message and the button to press are there.
    if (!WaitUntil([&] { return GetDlgItem(box, answer) && !MessageBoxText(box).empty(); }, 5000)) {
        std::printf("waited 5 s in vain for the message box's text and button %d\n", answer);
        return false;
    }
    if (text)
        *text = MessageBoxText(box);
    if (caption)
        *caption = ReadText(box);
    if (!AnswerMessageBox(box, answer))
        return false;
    // The box is gone once the program has taken the answer.
    if (!WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000)) {
        std::printf("the message box was still there 5 s after the answer\n");
        return false;
    }
    return true;
}

bool WizardSession::Shot(const std::wstring& path, HWND window)
{
    return Screenshot(window ? window : main_, path);
}

void WizardSession::Kill()
{
    if (process_.handle && WaitForSingleObject(process_.handle.get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.handle.get(), 1);
}

} // namespace kc::driver
