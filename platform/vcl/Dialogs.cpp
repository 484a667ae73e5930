/*
 * Implements the dialog service with the system message box and the shell folder browser. The
 * service in use lives in one function-local static, which Dialogs reads and SetDialogService
 * swaps. MessageDlg turns the button set into message-box flags and turns the box's answer back
 * into a modal result. BrowseForFolder passes the start folder to a callback that selects it once
 * the browser is ready, then converts the chosen item list into a path.
 */
#include "platform/vcl/Dialogs.h"

#include <shlobj.h>

#include "platform/gettext/Gettext.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace kc::vcl {

namespace {

// Preselects the start folder once the browser is up.
int CALLBACK PreselectFolder(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    // The start folder's text pointer arrives as data. It stays valid because SHBrowseForFolderW
    // returns only after the browser closes, while the caller's string is still alive.
    if (msg == BFFM_INITIALIZED && data)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// The system's message box and the shell's folder browser, owned by the active form.
class SystemDialogs : public DialogService {
public:
    int MessageDlg(const std::wstring& text, DialogType type, unsigned buttons, int helpContext) override
    {
        (void)helpContext; // no help file ships with the program
        UINT flags = MB_TASKMODAL | MB_SETFOREGROUND;
        flags |= type == DialogType::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
        // The box gets Yes and No only when both mbYes and mbNo are set; any other mix shows a
        // single OK button.
        if ((buttons & mbYes) && (buttons & mbNo))
            flags |= MB_YESNO;
        else
            flags |= MB_OK;
        // The caption is one of the program's texts: it follows the chosen language.
        const std::wstring caption = gettext::Translate(type == DialogType::Warning ? L"Attenzione" : L"Informazione");
        switch (MessageBoxW(Application::ActiveFormHandle(), text.c_str(), caption.c_str(), flags)) {
        case IDYES: return mrYes;
        case IDNO: return mrNo;
        case IDOK: return mrOk;
        // Any other return, including 0 when the box fails, is reported as mrCancel.
        default: return mrCancel;
        }
    }

    std::optional<std::wstring> BrowseForFolder(const std::wstring& caption, const std::wstring& startFolder) override
    {
        BROWSEINFOW bi{};
        bi.hwndOwner = Application::ActiveFormHandle();
        bi.lpszTitle = caption.c_str();
        bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
        bi.lpfn = PreselectFolder;
        bi.lParam = reinterpret_cast<LPARAM>(startFolder.c_str());
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
        if (!chosen)
            return std::nullopt;
        wchar_t path[MAX_PATH] = {};
        const bool ok = SHGetPathFromIDListW(chosen, path) != FALSE;
        // The item list is freed whether or not its path could be read.
        CoTaskMemFree(chosen);
        if (!ok)
            return std::nullopt;
        return std::wstring(path);
    }
};

std::unique_ptr<DialogService>& Current()
{
    static std::unique_ptr<DialogService> service = std::make_unique<SystemDialogs>();
    return service;
}

} // namespace

DialogService& Dialogs()
{
    return *Current();
}

std::unique_ptr<DialogService> SetDialogService(std::unique_ptr<DialogService> service)
{
    if (!service)
        service = std::make_unique<SystemDialogs>();
    // After the swap the argument holds the old service, which goes back to the caller.
    std::swap(Current(), service);
    return service;
}

} // namespace kc::vcl
