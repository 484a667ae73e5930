// The language layer on the component layer, in-process on real windows: the names the
// program keeps untranslated, matched through the controls' class chains, and the language
// dialog.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/LanguageDialog.h"
#include "i18n/Language.h"
#include "platform/gettext/GlobalIgnore.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl/TestForm.h"

using namespace kc::vcl;
using kc::test::TestForm;

namespace {

TEST(TranslationIgnoreTest, ControlsAreMatchedThroughTheirClassChains)
{
    kc::gettext::ResetGlobalIgnoreLists();
    kc::TranslationIgnore();

    // Through the controls' class chains: an edit's text is the user's, a memo's lines
    // and a label's caption are the program's, and no control's help keyword is.
    Application::Initialize();
    auto form = Form::Create<TestForm>(nullptr);
    auto* edit = form->Make<Edit>(form.get(), "Edit");
    auto* memo = form->Make<Memo>(form.get(), "Memo", false, true, true);
    auto* label = form->Make<Label>(form.get(), "Label");
    EXPECT_TRUE(kc::gettext::IsGloballyIgnored(edit->ClassChain(), "Text"));
    EXPECT_FALSE(kc::gettext::IsGloballyIgnored(memo->ClassChain(), "Lines"));
    EXPECT_FALSE(kc::gettext::IsGloballyIgnored(label->ClassChain(), "Caption"));
    EXPECT_TRUE(kc::gettext::IsGloballyIgnored(label->ClassChain(), "HelpKeyword"));
    kc::gettext::ResetGlobalIgnoreLists();
}

// Answers message boxes from a script and remembers what they said.
class ScriptedDialogs : public DialogService {
public:
    int MessageDlg(const std::wstring& text, DialogType, unsigned, int) override
    {
        shown.push_back(text);
        return mrOk;
    }
    std::optional<std::wstring> BrowseForFolder(const std::wstring&, const std::wstring&) override
    {
        return std::nullopt;
    }
    std::vector<std::wstring> shown;
};

TEST(LanguageDialogTest, PreselectsTheOwnersLanguageAndReportsTheChoice)
{
    Application::Initialize();
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = owned.get();
    auto previous = SetDialogService(std::move(owned));
    const std::wstring notice = L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per "
                                L"fare in modo che il cambio di lingua abbia pienamente effetto.";

    struct Case {
        int given;
        int row;      // preselected row
        int returned; // CurrentLanguage after OK
    };
    const Case cases[] = {{0, 0, -1}, {1046, 7, 1046}, {10, 5, 10}, {2, 8, 2}, {12345, 0, -1}, {-1, 0, -1}};
    for (const auto& c : cases) {
        auto dialog = Form::Create<kc::TFrmSetLanguage>(nullptr);
        EXPECT_FALSE(dialog->ActivateLanguage());
        dialog->SetCurrentLanguage(c.given);
        int rowAtOk = -2;
        int changed = 0;
        dialog->OnLanguageChanged() = [&](Component*) {
            ++changed;
            rowAtOk = dialog->cmbLingua->ItemIndex();
        };
        dialogs->shown.clear();
        PostMessageW(dialog->btnOk->Handle(), BM_CLICK, 0, 0);
        EXPECT_EQ(dialog->ShowModal(), mrOk) << c.given;
        EXPECT_EQ(rowAtOk, c.row) << c.given;
        EXPECT_EQ(dialog->CurrentLanguage(), c.returned) << c.given;
        EXPECT_EQ(changed, 1) << c.given;
        EXPECT_EQ(dialogs->shown, std::vector<std::wstring>{notice}) << "OK always shows the notice, once";
    }

    // The names are shown as written in their own languages.
    auto dialog = Form::Create<kc::TFrmSetLanguage>(nullptr);
    dialog->SetCurrentLanguage(1046);
    dialogs->shown.clear();
    PostMessageW(dialog->btnCancel->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_EQ(dialog->CurrentLanguage(), 1046) << "Cancel keeps the language";
    EXPECT_TRUE(dialogs->shown.empty()) << "Cancel shows no notice";
    const std::vector<std::wstring> items = dialog->cmbLingua->Items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], L"<Default>");
    EXPECT_EQ(items[3], L"Fran\u00e7ais");
    EXPECT_EQ(items[6], L"Rom\u00e2n\u0103");
    EXPECT_EQ(items[8], L"\u0431\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438");

    SetDialogService(std::move(previous));
}

} // namespace
