// Program entry of KeltoCleaner: without switches, one wizard window whose life is the
// life of the program; with them, the unattended removal, the search alone (/DETECT), the
// undo of a removal or the usage (cleaner/CommandLine.h), which open no wizard. The wizard
// holds the machine's run lock for its whole life (cleaner/Unattended.h); while another
// run holds it, one message says so and the program ends. The wizard's exit code is that of
// the removal Finish ran, by the rules of /S, or 0 when nothing was removed.
#include <windows.h>

#include <exception>
#include <string>

#include "cleaner/CommandLine.h"
#include "cleaner/ControlUnregistration.h"
#include "i18n/Language.h"
#include "cleaner/RemovalTexts.h"
#include "cleaner/Unattended.h"
#include "app/Wizard.h"
#include "logging/api/LogLibraryUnits.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

using namespace kclog;

namespace {

// A message of a run without the wizard, with the wizard's captions.
void ShowMessage(const std::wstring& AText, kc::vcl::DialogType AType)
{
    kc::vcl::MessageDlg(AText, AType, kc::vcl::mbOK, 0);
}

// The runs that open no wizard; the exit code.
int RunWithoutWizard(const kc::cleaner::TCommandLine& ACommandLine)
{
    using namespace kc::cleaner;
    switch (ACommandLine.Mode) {
    case TRunMode::Usage:
    case TRunMode::BadCommandLine: {
        // Nothing is done; the usage (after the reason) is shown, or with /S written where
        // the caller asked.
        const std::wstring Text = CommandLineMessage(ACommandLine);
        if (ACommandLine.Silent) {
            ReportCommandLineMessage(ACommandLine, Text, ExitBadCommandLine);
        } else {
            ShowMessage(Text,
                ACommandLine.Mode == TRunMode::Usage ? kc::vcl::DialogType::Information : kc::vcl::DialogType::Warning);
        }
        return ExitBadCommandLine;
    }
    case TRunMode::Restore: {
        const TRestoreRun Run = RunRestore(ACommandLine);
        if (!ACommandLine.Silent)
            ShowMessage(Run.Message,
                Run.ExitCode == ExitNothingLeft ? kc::vcl::DialogType::Information : kc::vcl::DialogType::Warning);
        return Run.ExitCode;
    }
    case TRunMode::Unattended: return RunUnattendedRemoval(ACommandLine);
    case TRunMode::Detect: return RunDetect(ACommandLine);
    case TRunMode::Wizard: break;
    }
    return ExitBadCommandLine;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR ACommandLine, int)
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
    // The language of the texts is chosen by now (the language unit and the catalogue's
    // start-up), the same for the reports of the runs without the wizard.
    // What the text cannot tell (whether /FOLDER is a folder here) is checked before any
    // run starts, and a failure ends as any other bad command line.
    kc::cleaner::TCommandLine CommandLine = kc::cleaner::ParseCommandLine(ACommandLine ? ACommandLine : L"");
    kc::cleaner::CheckCommandLineOnThisMachine(CommandLine);
    if (CommandLine.Mode != kc::cleaner::TRunMode::Wizard) {
        // Each run catches what it meets; whatever escapes all the same ends as a failure.
        int ExitCode = kc::cleaner::ExitSomethingLeft;
        try {
            ExitCode = RunWithoutWizard(CommandLine);
        } catch (...) {
            OutputDebugStringW(L"KeltoCleaner: the run ended on an unexpected error\n");
        }
        kc::FinalizeKLLanguageUnit();
        FinalizeLogLibraryUnits();
        return ExitCode;
    }

    const kc::cleaner::TRunLock Lock;
    if (!Lock.Held()) {
        ShowMessage(kc::cleaner::TranslatedText(kc::cleaner::texts::AnotherRun), kc::vcl::DialogType::Warning);
        kc::FinalizeKLLanguageUnit();
        FinalizeLogLibraryUnits();
        return kc::cleaner::ExitAnotherRun;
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
    // Finish's removal set it as /S would end (0, 1 or 3010); left without a removal, 0.
    return Application::ExitCode();
}
