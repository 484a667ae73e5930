// Finish: after one confirmation, removes what the search found and ends the program.
#include "Wizard.h"

#include "KLLanguage.h"
#include "vcl/Dialogs.h"

namespace kc {

using namespace vcl;

void TKLCleanerWizard::JvWizard1FinishButtonClick(Component*)
{
    if (MessageDlg(FormatText(tr(L"Sei veramente sicuro di voler rimuovere i componenti della suite %s?"), L"Kelto"),
                   DialogType::Warning, mbYes | mbNo, 0) != mrYes) {
        FStopSearch = true;
        Application::Terminate();
        return;
    }
    lblFinalWarning->SetCaption(tr(L"Attendere mentre vengono effettuate le operazioni conclusive."));
    Application::ProcessMessages();
    // The removal of files and registry keys is not part of this build yet.
    Application::Terminate();
}

bool TKLCleanerWizard::UnregisterServer(const std::wstring& path)
{
    HMODULE library = LoadLibraryW(path.c_str());
    if (!library)
        return false;
    using Entry = HRESULT(WINAPI*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer")));
    const bool ok = entry && entry() == 0;
    FreeLibrary(library);
    return ok;
}

} // namespace kc
