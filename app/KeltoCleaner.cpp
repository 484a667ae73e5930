// Program entry of KeltoCleaner: one wizard window whose life is the life of the program.
#include <windows.h>

#include <exception>

#include "ControlUnregistration.h"
#include "KLLanguage.h"
#include "Wizard.h"
#include "logging/core/LogLibraryUnits.h"
#include "vcl/Forms.h"

using namespace kclog;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using kc::vcl::Application;

    // Started by the removal to unregister one control in a process of its own: do that
    // and nothing else (no window, no start-up of the units).
    if (const auto ExitCode = kc::cleaner::RunUnregistrationChild())
        return *ExitCode;

    // The units with start-up work, in this order: the logging library's levels, work
    // directory and facade (which switches exception tracking on), then the language
    // unit (the format settings of the thread's locale). They shut down in reverse order
    // once the message loop has ended.
    InitializeLogLibraryUnits();
    kc::InitializeKLLanguageUnit();

    // The names that are never translated are registered first. A failure there must not
    // keep the wizard from running: the rest of the start-up runs anyway, and the failure
    // surfaces once the message loop has ended.
    std::exception_ptr failure;
    try {
        kc::TranslationIgnore();
    } catch (...) {
        failure = std::current_exception();
    }
    Application::Initialize();
    Application::SetTitle(L"");
    Application::CreateForm(kc::KLCleanerWizard);
    Application::Run();
    kc::KLCleanerWizard = nullptr;
    kc::FinalizeKLLanguageUnit();
    FinalizeLogLibraryUnits();

    if (failure) {
        // Nothing is shown to the user: the wizard has run; the exit code tells.
        OutputDebugStringW(L"KeltoCleaner: registering the untranslated names failed\n");
        return 1;
    }
    return 0;
}
