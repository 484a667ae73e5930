/*
 * Dialog that lets the user pick the interface language. The constructor builds the controls and
 * wires the handlers. On show, the combo is filled from kLanguages and the row whose id equals
 * FCurrentLanguage is selected. OK stores the chosen row's id in FCurrentLanguage, switches the
 * language at once only when FActivateLanguage is set, shows a notice, calls FOnLanguageChanged
 * and closes with mrOk.
 */
#include "FormSetLanguage.h"

#include "KLLanguage.h"
#include "vcl/Dialogs.h"

namespace kc {

using namespace vcl;

// The row order is the combo order, so an item index doubles as an index here. The first row has
// id -1.
const TFrmSetLanguage::LanguageRow TFrmSetLanguage::kLanguages[9] = {
    {L"<Default>", -1},
    {L"Italiano", 1040},
    {L"English", 1033},
    {L"Fran\u00e7ais", 1036},
    {L"Deutsch", 1031},
    {L"Espa\u00f1ol", 10},
    {L"Rom\u00e2n\u0103", 24},
    {L"Portugu\u00eas do Brasil", 1046},
    {L"\u0431\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438", 2},
};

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

    // OnCreate and OnShow are assigned here, after the controls exist, so their handlers can use
    // every control.
    OnCreate = [this](Component* s) { FormCreate(s); };
    OnShow = [this](Component* s) { FormShow(s); };
}

void TFrmSetLanguage::FormCreate(Component*)
{
    // Runs on creation, so SwitchLanguage runs from btnOkClick only if the owner sets
    // FActivateLanguage after the form is created.
    FActivateLanguage = false;
}

void TFrmSetLanguage::FormShow(Component*)
{
    cmbLingua->Clear();
    for (const auto& row : kLanguages)
        cmbLingua->AddItem(row.name);
    cmbLingua->SetItemIndex(0);
    // When no row's id equals FCurrentLanguage, row 0 selected above stays selected.
    for (int i = 0; i < 9; ++i) {
        if (kLanguages[i].id == FCurrentLanguage) {
            cmbLingua->SetItemIndex(i);
            break;
        }
    }
}

void TFrmSetLanguage::btnOkClick(Component*)
{
    const int row = cmbLingua->ItemIndex();
    // An index of -1 (nothing selected) or one out of range falls back to row 0, so
    // FCurrentLanguage becomes -1.
    FCurrentLanguage = kLanguages[row >= 0 && row < 9 ? row : 0].id;
    // Applying the language at once is the owner's choice; an error in it ends the handler
    // here, before the message.
    if (FActivateLanguage)
        SwitchLanguage(SysLocaleId(), FCurrentLanguage);
    MessageDlg(tr(L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per fare in modo "
                  L"che il cambio di lingua abbia pienamente effetto."),
               DialogType::Information, mbOK, 0);
    if (FOnLanguageChanged)
        FOnLanguageChanged(this);
    // Reached only when neither SwitchLanguage nor the callback throws; otherwise the dialog stays
    // open.
    SetModalResult(mrOk);
}

} // namespace kc
