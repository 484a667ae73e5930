// The language dialog: lets the user pick one of the interface languages or the system
// default, and reports the choice through CurrentLanguage.
#pragma once
#include <string>

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace kc {

class TFrmSetLanguage : public vcl::Form {
public:
    explicit TFrmSetLanguage(vcl::Component* owner);

    // The language the dialog's row stands for: -1 for the first row ("<Default>", the
    // system's language), then the rows of the language table in its order.
    static int LanguageIdOfRow(int row);
    static constexpr int kDefaultLanguage = -1;

    int CurrentLanguage() const { return FCurrentLanguage; }
    void SetCurrentLanguage(int id) { FCurrentLanguage = id; }
    bool ActivateLanguage() const { return FActivateLanguage; }
    void SetActivateLanguage(bool on) { FActivateLanguage = on; }
    vcl::NotifyEvent& OnLanguageChanged() { return FOnLanguageChanged; }

    // Controls
    vcl::Label* Label3;
    vcl::ComboBox* cmbLingua;
    vcl::Button* btnOk;
    vcl::Button* btnCancel;

    // Handlers
    void FormCreate(vcl::Component* sender);
    void FormShow(vcl::Component* sender);
    void btnOkClick(vcl::Component* sender);

private:
    int FCurrentLanguage = 0;
    vcl::NotifyEvent FOnLanguageChanged;
    bool FActivateLanguage = false;
};

} // namespace kc
