// Message dialogs and the folder browser, behind one replaceable service: the program
// asks the service, the real one shows system dialogs, a test installs one that answers
// from a script.
#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace kc::vcl {

enum class DialogType {
    Warning,
    Information
};
enum DialogButtons : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows a message with the given buttons; the modal result of the button pressed
    // (mrYes, mrNo, mrOk; mrCancel when the box is closed otherwise).
    virtual int MessageDlg(const std::wstring& text, DialogType type, unsigned buttons, int helpContext) = 0;
    // Lets the user pick a folder, starting at `startFolder`; nothing when cancelled.
    virtual std::optional<std::wstring> BrowseForFolder(
        const std::wstring& caption, const std::wstring& startFolder) = 0;
};

// The service in use (the system dialogs unless replaced).
DialogService& Dialogs();
// Replaces the service; nullptr brings back the system dialogs. Returns the previous one.
std::unique_ptr<DialogService> SetDialogService(std::unique_ptr<DialogService> service);

// Shortcuts for the program's code.
inline int MessageDlg(const std::wstring& text, DialogType type, unsigned buttons, int helpContext)
{
    return Dialogs().MessageDlg(text, type, buttons, helpContext);
}

} // namespace kc::vcl
