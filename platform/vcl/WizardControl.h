// The wizard control: pages shown one at a time in a fixed order above a bar of
// navigation buttons. Welcome pages carry a picture down their left side; interior pages
// a header with title, subtitle and an image. Every page says which buttons it shows and
// which are enabled, and has events the program hooks into page by page.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"

namespace kc::vcl {

enum class WizardButton {
    Start,
    Last,
    Back,
    Next,
    Finish,
    Cancel,
    Help
};
using WizardButtons = unsigned;
constexpr WizardButtons Bit(WizardButton b)
{
    return 1u << static_cast<unsigned>(b);
}
constexpr WizardButtons kAllWizardButtons = 0x7Fu;

enum class WizardPageKind {
    Welcome,
    Interior
};

class WizardControl;

class WizardPage : public WinControl {
public:
    static constexpr int kHeaderHeight = 59;
    static constexpr int kWatermarkWidth = 164;

    WizardPage(Component* owner, WizardControl* wizard, std::string name, WizardPageKind kind);
    WizardPageKind Kind() const { return kind_; }
    WizardControl* Wizard() const { return wizard_; }

    std::wstring Title() const { return title_; }
    void SetTitle(const std::wstring& title);
    std::wstring Subtitle() const { return subtitle_; }
    void SetSubtitle(const std::wstring& subtitle);
    void SetSubtitleVisible(bool visible);
    void SetHeaderDivider(bool visible);
    void SetHeaderImageIndex(int index);
    // The picture down the left side of a welcome page.
    Bitmap& Watermark() { return watermark_; }
    // Where the page's own controls go by default: below the header, right of the
    // watermark on welcome pages.
    RECT ContentRect() const;

    WizardButtons VisibleButtons() const { return visible_; }
    void SetVisibleButtons(WizardButtons buttons);
    WizardButtons EnabledButtons() const { return enabled_; }
    void SetEnabledButtons(WizardButtons buttons);
    void EnableButton(WizardButton button, bool enabled);
    bool ButtonEnabled(WizardButton button) const { return (enabled_ & Bit(button)) != 0; }

    // Next and Back run before the wizard moves one page on from the page that is
    // active when the handler returns; `stop` keeps the wizard where it is.
    std::function<void(Component* sender, bool& stop)> OnNextButtonClick;
    std::function<void(Component* sender, bool& stop)> OnBackButtonClick;
    // The page has become the active one; `fromPage` is the page the wizard left.
    std::function<void(Component* sender, WizardPage* fromPage)> OnEnterPage;
    // The page is on the screen.
    NotifyEvent OnPage;

    std::vector<std::string> ClassChain() const override;
    std::vector<std::string> TranslatableProperties() const override { return {"Title", "Subtitle"}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;

protected:
    void Paint(HDC dc) override;

private:
    void PaintHeaderText(HDC dc, RECT area);
    WizardControl* wizard_;
    WizardPageKind kind_;
    std::wstring title_, subtitle_;
    bool subtitleVisible_ = true;
    bool headerDivider_ = true;
    int headerImage_ = -1;
    Bitmap watermark_;
    WizardButtons visible_ = Bit(WizardButton::Back) | Bit(WizardButton::Next) | Bit(WizardButton::Cancel);
    WizardButtons enabled_ = kAllWizardButtons;
};

class WizardControl : public WinControl {
public:
    static constexpr int kButtonHeight = 23;

    WizardControl(Component* owner, WinControl* parent, std::string name);

    void SetButtonBarHeight(int height);
    int ButtonBarHeight() const { return buttonBarHeight_; }
    void SetHeaderImages(ImageList* images);
    ImageList* HeaderImages() const { return headerImages_; }

    const std::vector<WizardPage*>& Pages() const { return pages_; }
    WizardPage* ActivePage() const { return active_; }
    // Makes the page the active one: its enter event, then it is shown, then its
    // page-shown event.
    void SetActivePage(WizardPage* page);
    void SelectNextPage();
    void SelectPriorPage();
    void SelectFirstPage();
    void SelectLastPage();

    Button* NavigationButton(WizardButton button) const { return buttons_[static_cast<int>(button)]; }
    void SetButtonCaption(WizardButton button, const std::wstring& caption, int width);
    // Shows and enables the buttons as the active page asks.
    void UpdateButtons();

    NotifyEvent OnFinishButtonClick;
    NotifyEvent OnCancelButtonClick;

    void AddPage(WizardPage* page);
    std::vector<std::string> ClassChain() const override
    {
        return {
            "TJvWizard", "TJvCustomControl", "TCustomControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void Paint(HDC dc) override;

private:
    void ButtonClicked(WizardButton button);
    void Layout();
    int IndexOf(const WizardPage* page) const;

    std::vector<WizardPage*> pages_;
    WizardPage* active_ = nullptr;
    Button* buttons_[7] = {};
    int widths_[7] = {85, 85, 75, 75, 75, 75, 75};
    int buttonBarHeight_ = 42;
    ImageList* headerImages_ = nullptr;
};

} // namespace kc::vcl
