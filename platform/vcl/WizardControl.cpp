/*
 * Manages a wizard: pages shown one at a time above a bar of seven navigation buttons. Each page
 * registers itself with its wizard when it is constructed. The wizard's SetActivePage runs the
 * page's enter event, shows that page and hides the rest, then UpdateButtons and Layout show,
 * enable and place the buttons from the active page's visible and enabled bit masks. A button
 * click goes through ButtonClicked to the page's Next or Back handler, which can veto the move, or
 * to the wizard's Finish or Cancel events. A page's setters only store the value and repaint,
 * except the button masks, which also refresh the bar when that page is active.
 */
#include "platform/vcl/WizardControl.h"

#include <algorithm>

namespace kc::vcl {

namespace {

// Indexed by the integer value of WizardButton, so the order must stay Start, Last, Back, Next,
// Finish, Cancel, Help. Each entry gives both a button's component name and its default caption.
const char* const kButtonNames[] = {"Start", "Last", "Back", "Next", "Finish", "Cancel", "Help"};

} // namespace

// ---------------------------------------------------------------------------------------
// WizardPage

WizardPage::WizardPage(Component* owner, WizardControl* wizard, std::string name, WizardPageKind kind)
    : WinControl(owner, wizard, std::move(name))
    , wizard_(wizard)
    , kind_(kind)
{
    // Welcome pages take the window colour and interior pages the button face colour; the header
    // of an interior page is filled separately in Paint.
    SetColour(GetSysColor(kind == WizardPageKind::Welcome ? COLOR_WINDOW : COLOR_BTNFACE));
    // The window must exist before AddPage below, which moves the page's handle in the z-order.
    CreateContainer(0, 0);
    // Interior pages start at image 0 rather than -1, so the first header image shows unless
    // another index is set.
    if (kind == WizardPageKind::Interior)
        headerImage_ = 0;
    // Registration comes last. If this is the first page, it becomes active here, before the
    // caller can assign OnEnterPage or OnPage, so neither event runs for that activation.
    wizard->AddPage(this);
}

std::vector<std::string> WizardPage::ClassChain() const
{
    if (kind_ == WizardPageKind::Welcome)
        return {"TJvWizardWelcomePage", "TJvWizardCustomPage", "TCustomControl", "TWinControl", "TControl",
            "TComponent", "TPersistent"};
    return {"TJvWizardInteriorPage", "TJvWizardCustomPage", "TCustomControl", "TWinControl", "TControl", "TComponent",
        "TPersistent"};
}

void WizardPage::SetTitle(const std::wstring& title)
{
    title_ = title;
    // The page's window carries its title too, for screen readers and automation.
    SetCaption(title);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void WizardPage::SetSubtitle(const std::wstring& subtitle)
{
    subtitle_ = subtitle;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void WizardPage::SetSubtitleVisible(bool visible)
{
    subtitleVisible_ = visible;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void WizardPage::SetHeaderDivider(bool visible)
{
    headerDivider_ = visible;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void WizardPage::SetHeaderImageIndex(int index)
{
    headerImage_ = index;
    InvalidateRect(Handle(), nullptr, TRUE);
}

RECT WizardPage::ContentRect() const
{
    // For example, a 400 by 300 welcome page gives {164, 59, 400, 300}, and an interior page of
    // that size gives {0, 59, 400, 300}.
    RECT r{0, kHeaderHeight, Width(), Height()};
    if (kind_ == WizardPageKind::Welcome)
        r.left = kWatermarkWidth;
    return r;
}

void WizardPage::SetVisibleButtons(WizardButtons buttons)
{
    visible_ = buttons;
    // Every page stores its own masks, but only the active page's masks reach the button bar.
    if (wizard_->ActivePage() == this)
        wizard_->UpdateButtons();
}

void WizardPage::SetEnabledButtons(WizardButtons buttons)
{
    enabled_ = buttons;
    if (wizard_->ActivePage() == this)
        wizard_->UpdateButtons();
}

void WizardPage::EnableButton(WizardButton button, bool enabled)
{
    // For example, disabling Next (bit 3, 0x08) when all buttons are enabled turns 0x7F into 0x77.
    SetEnabledButtons(enabled ? (enabled_ | Bit(button)) : (enabled_ & ~Bit(button)));
}

std::vector<std::wstring> WizardPage::GetTranslatableProperty(const std::string& name) const
{
    if (name == "Title")
        return {title_};
    if (name == "Subtitle")
        return {subtitle_};
    return {};
}

void WizardPage::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    // Both properties hold exactly one string; a value with any other count is ignored.
    if (value.size() != 1)
        return;
    if (name == "Title")
        SetTitle(value.front());
    else if (name == "Subtitle")
        SetSubtitle(value.front());
}

void WizardPage::PaintHeaderText(HDC dc, RECT area)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, UiFont(-16, true));
    RECT title = area;
    // DT_CALCRECT only measures. It sets title.bottom to the height of the wrapped title and may
    // narrow title.right, which is why the next line widens it again before drawing. The subtitle
    // then starts 4 pixels below the measured bottom.
    DrawTextW(dc, title_.c_str(), -1, &title, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    title.right = area.right;
    DrawTextW(dc, title_.c_str(), -1, &title, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (subtitleVisible_ && !subtitle_.empty()) {
        SelectObject(dc, UiFont(-11, false));
        RECT sub{area.left + 16, title.bottom + 4, area.right, area.bottom};
        DrawTextW(dc, subtitle_.c_str(), -1, &sub, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, old);
}

void WizardPage::Paint(HDC dc)
{
    const int w = Width();
    const int h = Height();
    if (kind_ == WizardPageKind::Welcome) {
        // Watermark down the left side; below the picture its last row's colour goes on.
        if (watermark_.Handle()) {
            // Any part of the page below the bitmap is filled with the colour of the bitmap's
            // bottom-left pixel. The pixel is read through a memory DC, because GetPixel reads
            // from a DC and not from a bitmap.
            watermark_.Draw(dc, 0, 0);
            if (watermark_.Height() < h) {
                HDC mem = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(mem, watermark_.Handle());
                const COLORREF edge = GetPixel(mem, 0, watermark_.Height() - 1);
                SelectObject(mem, old);
                DeleteDC(mem);
                HBRUSH b = CreateSolidBrush(edge);
                // For example, a bitmap 314 pixels high on a 400 pixel page fills rows 314 to 400
                // across the 164 pixel watermark strip.
                RECT rest{0, watermark_.Height(), kWatermarkWidth, h};
                FillRect(dc, &rest, b);
                DeleteObject(b);
            }
        }
        PaintHeaderText(dc, RECT{kWatermarkWidth + 10, 12, w - 10, kHeaderHeight + 24});
    } else {
        RECT header{0, 0, w, kHeaderHeight};
        FillRect(dc, &header, GetSysColorBrush(COLOR_WINDOW));
        int textLeft = 16;
        // The image is drawn only when an image list is set and the index is in range. It is
        // centred vertically: a 48 pixel image sits at (59 - 48) / 2 = 5. The text then starts 10
        // pixels right of the image.
        if (ImageList* images = wizard_->HeaderImages();
            images && headerImage_ >= 0 && headerImage_ < images->Count()) {
            images->Draw(dc, headerImage_, 0, (kHeaderHeight - images->ImageHeight()) / 2);
            textLeft = images->ImageWidth() + 10;
        }
        PaintHeaderText(dc, RECT{textLeft, 9, w - 12, kHeaderHeight - 2});
    }
    if (headerDivider_) {
        // The divider uses the last two pixel rows of the header band, on both kinds of page.
        RECT line{0, kHeaderHeight - 2, w, kHeaderHeight};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_BOTTOM);
    }
}

// ---------------------------------------------------------------------------------------
// WizardControl

WizardControl::WizardControl(Component* owner, WinControl* parent, std::string name)
    : WinControl(owner, parent, std::move(name))
{
    CreateContainer(WS_VISIBLE, 0);
    for (int i = 0; i < 7; ++i) {
        const auto which = static_cast<WizardButton>(i);
        // Next and Finish are both made default buttons, so Enter reaches whichever of the two is
        // shown.
        const bool isDefault = which == WizardButton::Next || which == WizardButton::Finish;
        Button* b = Make<Button>(this, Name() + "." + kButtonNames[i], isDefault);
        // Widens the ASCII name one char to one wchar_t.
        b->SetCaption(std::wstring(kButtonNames[i], kButtonNames[i] + std::char_traits<char>::length(kButtonNames[i])));
        b->OnClick = [this, which](Component*) { ButtonClicked(which); };
        b->cancel = which == WizardButton::Cancel; // Escape cancels, as in any wizard
        // Buttons stay hidden until the active page's masks show them in UpdateButtons.
        b->SetVisible(false);
        buttons_[i] = b;
    }
}

void WizardControl::SetButtonBarHeight(int height)
{
    buttonBarHeight_ = height;
    Layout();
}

void WizardControl::SetHeaderImages(ImageList* images)
{
    headerImages_ = images;
    // Header images are drawn by the pages, not by the wizard, so every page is repainted.
    for (WizardPage* p : pages_)
        InvalidateRect(p->Handle(), nullptr, TRUE);
}

void WizardControl::SetButtonCaption(WizardButton button, const std::wstring& caption, int width)
{
    buttons_[static_cast<int>(button)]->SetCaption(caption);
    // Layout uses the width as given; no width is measured from the caption.
    widths_[static_cast<int>(button)] = width;
    Layout();
}

void WizardControl::AddPage(WizardPage* page)
{
    pages_.push_back(page);
    // Pages come before the button bar in the keyboard's tab order.
    SetWindowPos(page->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Layout();
    // The first page added becomes the active one; pages added later wait until they are selected.
    if (!active_)
        SetActivePage(page);
}

int WizardControl::IndexOf(const WizardPage* page) const
{
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void WizardControl::SetActivePage(WizardPage* page)
{
    // Selecting a null page or the active page does nothing, so OnEnterPage never runs twice in a
    // row for the same page.
    if (!page || page == active_)
        return;
    WizardPage* from = active_;
    // active_ is set before the enter event runs. Inside the handler the page is therefore already
    // ActivePage, and its SetVisibleButtons or EnableButton calls update the bar at once.
    active_ = page;
    if (page->OnEnterPage)
        page->OnEnterPage(page, from);
    // A nested SetActivePage from the handler has already shown its own page, so this call must
    // not show this page or hide the others.
    if (active_ != page)
        return; // the enter event moved the wizard on
    page->SetVisible(true);
    for (WizardPage* other : pages_)
        if (other != page)
            other->SetVisible(false);
    UpdateButtons();
    // Keep the keyboard on the wizard: a control of the page left behind is hidden now.
    HWND focus = GetFocus();
    if (!focus || !IsWindowVisible(focus) || !IsWindowEnabled(focus)) {
        // Focus goes to the first of Next, Finish and Cancel that is visible and enabled; if none
        // qualifies, focus stays where it is.
        for (WizardButton b : {WizardButton::Next, WizardButton::Finish, WizardButton::Cancel}) {
            Button* button = NavigationButton(b);
            if (button->Visible() && button->Enabled()) {
                SetFocus(button->Handle());
                break;
            }
        }
    }
    // A page with work to do is painted before the work starts; a page that is only
    // passed through (the wizard moves on at once) is never drawn.
    if (page->OnPage) {
        // UpdateWindow paints the page now, because OnPage may keep the message loop from running
        // for some time.
        UpdateWindow(page->Handle());
        page->OnPage(page);
    }
}

void WizardControl::SelectNextPage()
{
    const int i = IndexOf(active_);
    // With no active page IndexOf gives -1, and on the last page there is no next one; in both
    // cases nothing happens.
    if (i >= 0 && i + 1 < static_cast<int>(pages_.size()))
        SetActivePage(pages_[i + 1]);
}

void WizardControl::SelectPriorPage()
{
    const int i = IndexOf(active_);
    if (i > 0)
        SetActivePage(pages_[i - 1]);
}

void WizardControl::SelectFirstPage()
{
    if (!pages_.empty())
        SetActivePage(pages_.front());
}

void WizardControl::SelectLastPage()
{
    if (!pages_.empty())
        SetActivePage(pages_.back());
}

void WizardControl::ButtonClicked(WizardButton button)
{
    // stop starts as false, so a handler that leaves it alone lets the wizard move on.
    WizardPage* page = active_;
    bool stop = false;
    switch (button) {
    case WizardButton::Next:
        if (page && page->OnNextButtonClick)
            page->OnNextButtonClick(page, stop);
        if (!stop)
            SelectNextPage();
        break;
    case WizardButton::Back:
        if (page && page->OnBackButtonClick)
            page->OnBackButtonClick(page, stop);
        if (!stop)
            SelectPriorPage();
        break;
    // Start and Last have no page handler, so nothing can veto them.
    case WizardButton::Start: SelectFirstPage(); break;
    case WizardButton::Last: SelectLastPage(); break;
    case WizardButton::Finish:
        if (OnFinishButtonClick)
            OnFinishButtonClick(this);
        break;
    case WizardButton::Cancel:
        if (OnCancelButtonClick)
            OnCancelButtonClick(this);
        break;
    // Help raises no event.
    case WizardButton::Help: break;
    }
}

void WizardControl::UpdateButtons()
{
    // With no active page both masks are 0, so every button is hidden and disabled.
    const WizardButtons visible = active_ ? active_->VisibleButtons() : 0;
    const WizardButtons enabled = active_ ? active_->EnabledButtons() : 0;
    Button* next = NavigationButton(WizardButton::Next);
    // Computed before the loop below, which changes the Next button's enabled state.
    const bool nextComesBack =
        !next->Enabled() && (enabled & Bit(WizardButton::Next)) && (visible & Bit(WizardButton::Next));
    for (int i = 0; i < 7; ++i) {
        const auto which = static_cast<WizardButton>(i);
        HWND h = buttons_[i]->Handle();
        const bool show = (visible & Bit(which)) != 0;
        const bool enable = (enabled & Bit(which)) != 0;
        if (!enable && GetFocus() == h) {
            // Move the keyboard to a button that can still take it before this one goes.
            for (WizardButton other : {WizardButton::Cancel, WizardButton::Back}) {
                Button* o = NavigationButton(other);
                if (o != buttons_[i] && o->Visible() && o->Enabled()) {
                    SetFocus(o->Handle());
                    break;
                }
            }
        }
        buttons_[i]->SetEnabled(enable);
        buttons_[i]->SetVisible(show);
    }
    // When Next comes back (a search has ended) and the keyboard was parked on another
    // navigation button, Enter goes on with the wizard again rather than cancelling it.
    if (nextComesBack) {
        HWND focus = GetFocus();
        for (Button* b : buttons_)
            if (b != next && b->Handle() == focus) {
                SetFocus(next->Handle());
                break;
            }
    }
    // Which buttons are visible decides where the rest are placed, so the bar is laid out again.
    Layout();
}

void WizardControl::Layout()
{
    // Setters such as SetButtonBarHeight may call this before the window exists; the WM_SIZE
    // handler lays the bar out later.
    if (!Handle())
        return;
    RECT r{};
    GetClientRect(Handle(), &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    for (WizardPage* p : pages_)
        p->SetBounds(0, 0, w, std::max(0, h - buttonBarHeight_));

    // Centres the buttons in the bar, 1 pixel lower than exact centre. For example, with a client
    // height of 400, a bar of 42 and buttons 23 high: 400 - 42 + 19 / 2 + 1 = 368.
    const int y = h - buttonBarHeight_ + (buttonBarHeight_ - kButtonHeight) / 2 + 1;
    const WizardButtons visible = active_ ? active_->VisibleButtons() : 0;
    auto shown = [&](WizardButton b) { return (visible & Bit(b)) != 0; };
    auto place = [&](WizardButton b, int x) {
        buttons_[static_cast<int>(b)]->SetBounds(x, y, widths_[static_cast<int>(b)], kButtonHeight);
    };
    // Cancel at the right edge; Finish, Next, Back side by side before it; Start and Last
    // after a gap; Help at the left edge.
    int x = w - 11;
    // Cancel is placed whether or not it is visible. For example, with a width of 500, Cancel sits
    // at 414, and with the default masks Next sits at 328 and Back at 253.
    x -= widths_[static_cast<int>(WizardButton::Cancel)];
    place(WizardButton::Cancel, x);
    x -= 11;
    for (WizardButton b : {WizardButton::Finish, WizardButton::Next, WizardButton::Back}) {
        // A hidden button takes no space and keeps its old bounds.
        if (!shown(b))
            continue;
        x -= widths_[static_cast<int>(b)];
        place(b, x);
    }
    x -= 11;
    for (WizardButton b : {WizardButton::Last, WizardButton::Start}) {
        if (!shown(b))
            continue;
        x -= widths_[static_cast<int>(b)];
        place(b, x);
    }
    // Help always sits 11 pixels from the left edge, whether or not it is visible.
    place(WizardButton::Help, 11);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void WizardControl::Paint(HDC dc)
{
    RECT r{};
    GetClientRect(Handle(), &r);
    // An etched line two pixels high along the top of the button bar, matching the pages' header
    // divider.
    RECT line{0, r.bottom - buttonBarHeight_, r.right, r.bottom - buttonBarHeight_ + 2};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
}

LRESULT WizardControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_SIZE re-lays out the pages and buttons and is not passed on to the base class.
    if (msg == WM_SIZE) {
        Layout();
        return 0;
    }
    return WinControl::WndProc(msg, wp, lp);
}

} // namespace kc::vcl
