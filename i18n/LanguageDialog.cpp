/*
 * Builds the language dialog in code, refills its list each time it is shown, and turns the chosen
 * row back into a language identifier on OK. LanguageIdOfRow is the one mapping between rows and
 * identifiers: FormShow uses it to preselect the row of CurrentLanguage, and btnOkClick uses it to
 * store the picked one. The caller sets CurrentLanguage before showing the dialog and reads it
 * afterwards; ActivateLanguage decides whether OK also applies the language through
 * SwitchLanguage.
 */
#include "i18n/LanguageDialog.h"

#include "i18n/Language.h"
#include "i18n/Languages.h"
#include "platform/vcl/Dialogs.h"

namespace kc {

using namespace vcl;

int TFrmSetLanguage::LanguageIdOfRow(int row)
{
    // Row 0 ("<Default>") and any row out of range, a negative one included, give the default; row
    // 1 maps to kLanguages[0], so with Italian first, row 1 gives 1040.
    if (row <= 0 || row > static_cast<int>(kLanguageCount))
        return kDefaultLanguage;
    return kLanguages[row - 1].dialogId;
}

TFrmSetLanguage::TFrmSetLanguage(Component* owner)
    : Form(owner, "FrmSetLanguage", L"TFrmSetLanguage", BorderStyle::Dialog)
{
    SetCaption(L"Impostazione lingua");
    SetClientSize(297, 113);
    SetPosition(FormPosition::MainFormCenter);

    Label3 = Make<Label>(this, "Label3", false, true);
    Label3->SetBounds(8, 28, 56, 14);
    Label3->SetCaption(L"Lingua");

    cmbLingua = Make<ComboBox>(this, "cmbLingua");
    cmbLingua->SetBounds(72, 24, 202, 220); // the height is the dropped-down list's

    btnOk = Make<Button>(this, "btnOk", true);
    btnOk->SetBounds(118, 72, 75, 25);
    btnOk->SetCaption(L"OK");
    btnOk->modalResult = mrOk;
    btnOk->OnClick = [this](Component* s) { btnOkClick(s); };

    btnCancel = Make<Button>(this, "btnCancel");
    btnCancel->SetBounds(199, 72, 75, 25);
    btnCancel->SetCaption(L"Cancel");
    btnCancel->modalResult = mrCancel;
    btnCancel->cancel = true;

    OnCreate = [this](Component* s) { FormCreate(s); };
    OnShow = [this](Component* s) { FormShow(s); };
}

void TFrmSetLanguage::FormCreate(Component*)
{
    FActivateLanguage = false;
}

void TFrmSetLanguage::FormShow(Component*)
{
    cmbLingua->Clear();
    cmbLingua->AddItem(L"<Default>");
    for (const LanguageInfo& language : kLanguages)
        cmbLingua->AddItem(language.nativeName);
    cmbLingua->SetItemIndex(0);
    // When no row matches FCurrentLanguage, such as an identifier missing from the table, the
    // selection stays on "<Default>".
    for (int row = 1; row <= static_cast<int>(kLanguageCount); ++row) {
        if (LanguageIdOfRow(row) == FCurrentLanguage) {
            cmbLingua->SetItemIndex(row);
            break;
        }
    }
}

void TFrmSetLanguage::btnOkClick(Component*)
{
    const int row = cmbLingua->ItemIndex();
    FCurrentLanguage = LanguageIdOfRow(row);
    // Applying the language at once is the owner's choice; an error in it ends the handler
    // here, before the message.
    if (FActivateLanguage)
        SwitchLanguage(SysLocaleId(), FCurrentLanguage);
    MessageDlg(tr(L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per fare in modo "
                  L"che il cambio di lingua abbia pienamente effetto."),
        DialogType::Information, mbOK, 0);
    if (FOnLanguageChanged)
        FOnLanguageChanged(this);
    SetModalResult(mrOk);
}

} // namespace kc
