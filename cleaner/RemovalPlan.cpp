#include "cleaner/RemovalPlan.h"

#include <algorithm>
#include <string_view>

#include "cleaner/Catalogue.h"
#include "cleaner/CatalogueOldVersions.h"

namespace kc::cleaner {

namespace {

// Parameters that make the suite's uninstallers run without asking anything.
constexpr std::wstring_view SilentUninstall = L"/S";

// Collects the actions in the order they are added.
class TPlanWriter {
public:
    explicit TPlanWriter(bool AIs64BitSystem)
        : FIs64(AIs64BitSystem)
    {
    }

    void File(TRemovalStep AStep, const std::wstring& APath) { FPlan.Actions.push_back({AStep, APath}); }

    void Key(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView = ProcessView)
    {
        FPlan.Actions.push_back({TRemovalStep::DeleteKey, AKey, ARoot, AView});
    }

    // Every key COM keeps for the identifier, in the order and views of ClassIDKeySet.
    template <typename TIdentifiers> void ClassIDs(const TIdentifiers& AIdentifiers)
    {
        const TDeleteRegistryKey Plan = [this](const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) {
            Key(AKey, ARoot, AView);
            return false;
        };
        for (const auto& Identifier : AIdentifiers)
            DeleteClassIDs(Identifier, FIs64, Plan);
    }

    // A ProgID or document file type: from the classes root, then from the user's own
    // classes.
    void ClassesName(std::wstring_view AName)
    {
        Key(std::wstring(AName), TRegistryRoot::ClassesRoot);
        Key(std::wstring(UserClassesPrefix) + std::wstring(AName), TRegistryRoot::CurrentUser);
    }

    void Uninstaller(const std::wstring& APath)
    {
        FPlan.Actions.push_back(
            {TRemovalStep::StartUninstaller, APath, TRegistryRoot::None, ProcessView, std::wstring(SilentUninstall)});
    }

    TRemovalPlan Take() { return std::move(FPlan); }

private:
    bool FIs64;
    TRemovalPlan FPlan;
};

bool IsAsciiLetterInsensitiveEqual(std::wstring_view A, std::wstring_view B)
{
    auto Lower = [](wchar_t C) { return C >= L'A' && C <= L'Z' ? static_cast<wchar_t>(C - L'A' + L'a') : C; };
    return A.size() == B.size() &&
        std::equal(A.begin(), A.end(), B.begin(), [&](wchar_t X, wchar_t Y) { return Lower(X) == Lower(Y); });
}

} // namespace

bool IsControlFile(const std::wstring& APath)
{
    // The extension belongs to the last name of the path; "\" and "/" both end a folder.
    // Only ASCII letters need folding: no other character's lower case is "o", "c" or "x".
    const std::size_t Dot = APath.find_last_of(L'.');
    const std::size_t Slash = APath.find_last_of(L"\\/");
    if (Dot == std::wstring::npos || (Slash != std::wstring::npos && Dot < Slash))
        return false;
    return IsAsciiLetterInsensitiveEqual(std::wstring_view(APath).substr(Dot), L".ocx");
}

TRemovalPlan BuildRemovalPlan(const std::vector<std::wstring>& AFiles, const std::vector<std::wstring>& AUninstallers,
    const TRemovalChoice& AChoice, const TSameFileName& ASameName)
{
    TPlanWriter Plan(AChoice.Is64BitSystem);

    // Files: controls are unregistered through their own entry point before they go.
    for (const std::wstring& Path : AFiles) {
        if (IsControlFile(Path))
            Plan.File(TRemovalStep::UnregisterControl, Path);
        Plan.File(TRemovalStep::DeleteFoundFile, Path);
    }

    if (AChoice.ReaderOldVersions)
        Plan.ClassIDs(ReaderOldGUIDs);
    // The reader's class keys go on every Finish, whatever was chosen.
    Plan.ClassIDs(ReaderTypeLibraryGUIDs);

    if (AChoice.WebComponents) {
        Plan.ClassIDs(WebComponentsOldGUIDs);
        Plan.ClassIDs(WebComponentsTypeLibraryGUIDs);
        Plan.Key(std::wstring(WebComponentsProgID), TRegistryRoot::ClassesRoot);
        Plan.ClassIDs(WebAppOldGUIDs);
        Plan.ClassIDs(WebAppTypeLibraryGUIDs);
        for (std::wstring_view ProgID : OldProgIDs)
            Plan.ClassesName(ProgID);
        Plan.ClassesName(CurrentProgID(AChoice.Major, AChoice.Minor, AChoice.Release));
        Plan.Key(std::wstring(PluginKey), TRegistryRoot::ClassesRoot);
        Plan.Key(std::wstring(PluginKey), TRegistryRoot::CurrentUser);
    }

    for (std::wstring_view FileType : SuiteFileTypes)
        Plan.ClassesName(FileType);

    // Uninstallers run on their own, so one found twice (the same folder searched under
    // two names) is started once: two copies of one uninstaller working on the same
    // installation at once would get in each other's way.
    std::vector<const std::wstring*> Planned;
    for (const std::wstring& Path : AUninstallers) {
        const bool Twice = std::any_of(
            Planned.begin(), Planned.end(), [&](const std::wstring* AEarlier) { return ASameName(*AEarlier, Path); });
        if (Twice)
            continue;
        Planned.push_back(&Path);
        Plan.Uninstaller(Path);
    }
    return Plan.Take();
}

} // namespace kc::cleaner
