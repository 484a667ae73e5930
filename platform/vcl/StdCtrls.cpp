/*
 * Implements the standard controls on system window classes (static, edit, button, combo box) plus
 * two containers that are drawn or laid out in code. Each control creates its window in its
 * constructor and reacts to its own notification codes in Notify. Each exposes its texts to the
 * translator by property name through Get/SetTranslatableProperty. RadioGroup creates and owns its
 * radio buttons, naming each one with a global atom, and keeps its index in step with their
 * checks. Memo converts between its text and a list of CRLF-separated lines.
 */
#include "platform/vcl/StdCtrls.h"

#include <commctrl.h>

#include "platform/vcl/Forms.h"

namespace kc::vcl {

namespace {

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    // Empty text has no lines, not one empty line.
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
        // For example, "a\r\nb\r\n" and "a\r\nb" both give {"a", "b"}, while "a\r\n\r\n" gives
        // {"a", ""}.
        if (start == text.size())
            break; // a final line break ends the last line, it does not open a new one
    }
    return lines;
}

std::wstring JoinLines(const std::vector<std::wstring>& lines)
{
    // Every line, the last one included, gets a CRLF, so SplitLines returns the same lines as long
    // as none contains a CRLF. For example, {"a", "b"} becomes "a\r\nb\r\n" and {""} becomes
    // "\r\n".
    std::wstring text;
    for (const auto& l : lines) {
        text += l;
        text += L"\r\n";
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------

Label::Label(Component* owner, WinControl* parent, std::string name, bool wordWrap, bool rightAligned)
    : Control(owner, parent, std::move(name))
{
    DWORD style = WS_VISIBLE | SS_NOPREFIX;
    // Right alignment takes precedence over the wrap choice. Without wrapping, SS_ENDELLIPSIS cuts
    // text that does not fit and shows an ellipsis.
    style |= rightAligned ? SS_RIGHT : (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
    if (!wordWrap)
        style |= SS_ENDELLIPSIS;
    CreateHandle(L"STATIC", style, 0);
}

// ---------------------------------------------------------------------------------------

Edit::Edit(Component* owner, WinControl* parent, std::string name)
    : Control(owner, parent, std::move(name))
{
    CreateHandle(L"EDIT", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
}

std::vector<std::wstring> Edit::GetTranslatableProperty(const std::string& name) const
{
    // Only Text is exposed, as a one-element list; any other name gives an empty list.
    if (name == "Text")
        return {Text()};
    return {};
}

void Edit::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    // A value of any other length is ignored, so a translation must supply exactly one string.
    if (name == "Text" && value.size() == 1)
        SetText(value.front());
}

void Edit::Notify(WORD code)
{
    if (code == EN_CHANGE && OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------

Memo::Memo(Component* owner, WinControl* parent, std::string name, bool readOnly, bool wordWrap, bool tabStop)
    : Control(owner, parent, std::move(name))
{
    // Without wordWrap, ES_AUTOHSCROLL turns wrapping off, so long lines scroll sideways.
    DWORD style = WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
    if (readOnly)
        style |= ES_READONLY;
    if (!wordWrap)
        style |= ES_AUTOHSCROLL;
    if (tabStop)
        style |= WS_TABSTOP;
    CreateHandle(L"EDIT", style, WS_EX_CLIENTEDGE);
}

std::vector<std::wstring> Memo::Lines() const
{
    // Lines are rebuilt from the window text on each call, not stored.
    return SplitLines(Caption());
}

void Memo::SetLines(const std::vector<std::wstring>& lines)
{
    SetCaption(JoinLines(lines));
}

void Memo::AddLine(const std::wstring& line)
{
    // Putting an empty selection at the end and replacing it appends without rewriting the whole
    // text. Each line ends with CRLF, matching JoinLines.
    const int end = GetWindowTextLengthW(Handle());
    SendMessageW(Handle(), EM_SETSEL, end, end);
    const std::wstring text = line + L"\r\n";
    SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::wstring> Memo::GetTranslatableProperty(const std::string& name) const
{
    return name == "Lines" ? Lines() : std::vector<std::wstring>{};
}

void Memo::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    if (name == "Lines")
        SetLines(value);
}

HBRUSH Memo::ControlColour(HDC dc)
{
    // A read-only memo is still a text area: keep the window colour, not the parent's.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return GetSysColorBrush(COLOR_WINDOW);
}

// ---------------------------------------------------------------------------------------

Button::Button(Component* owner, WinControl* parent, std::string name, bool isDefault)
    : Control(owner, parent, std::move(name))
    , default_(isDefault)
{
    CreateHandle(L"BUTTON", WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0);
}

void Button::Click()
{
    // Hidden or disabled buttons ignore Click, whether it comes from the keyboard interface or
    // from code.
    if (!Visible() || !Enabled())
        return;
    // The modal result is stored before OnClick runs, so the handler can overwrite it, for example
    // with mrNone to keep a modal form open.
    if (modalResult != mrNone)
        if (Form* form = ParentForm())
            form->SetModalResult(modalResult);
    if (OnClick)
        OnClick(this);
}

void Button::Notify(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}

// ---------------------------------------------------------------------------------------

CheckBox::CheckBox(Component* owner, WinControl* parent, std::string name)
    : Control(owner, parent, std::move(name))
{
    CreateHandle(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
}

bool CheckBox::Checked() const
{
    // Any state other than BST_CHECKED, including indeterminate, reads as unchecked.
    return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::SetChecked(bool checked)
{
    SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::Notify(WORD code)
{
    // BS_AUTOCHECKBOX toggles the check itself, so OnClick already sees the new state through
    // Checked.
    if (code == BN_CLICKED && OnClick)
        OnClick(this);
}

// ---------------------------------------------------------------------------------------

GroupBox::GroupBox(Component* owner, WinControl* parent, std::string name)
    : WinControl(owner, parent, std::move(name))
{
    CreateContainer(WS_VISIBLE, 0);
}

std::wstring GroupBox::Caption() const
{
    return Control::Caption();
}

void GroupBox::SetCaption(const std::wstring& text)
{
    Control::SetCaption(text);
    // Paint draws the caption, not the window, so the whole box is invalidated to redraw it.
    InvalidateRect(Handle(), nullptr, TRUE);
}

std::vector<std::wstring> GroupBox::GetTranslatableProperty(const std::string& name) const
{
    if (name == "Caption")
        return {Caption()};
    return {};
}

void GroupBox::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    if (name == "Caption" && value.size() == 1)
        SetCaption(value.front());
}

void GroupBox::Paint(HDC dc)
{
    RECT client{};
    GetClientRect(Handle(), &client);
    HGDIOBJ old = SelectObject(dc, Font());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The frame starts half a text line down, so its top edge runs through the middle of the
    // caption.
    RECT frame{0, tm.tmHeight / 2, client.right, client.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    const std::wstring caption = Caption();
    if (!caption.empty()) {
        SIZE size{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
        // The caption strip is filled with the box's brush first, which hides the etched line
        // behind the text. The strip starts 8 pixels in and is 2 pixels wider than the text, which
        // is drawn 1 pixel further right.
        RECT text{8, 0, 8 + size.cx + 2, tm.tmHeight};
        FillRect(dc, &text, Brush());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(Enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        TextOutW(dc, 9, 0, caption.c_str(), static_cast<int>(caption.size()));
    }
    SelectObject(dc, old);
}

// ---------------------------------------------------------------------------------------

RadioGroup::RadioGroup(Component* owner, WinControl* parent, std::string name)
    : GroupBox(owner, parent, std::move(name))
{
}

RadioGroup::~RadioGroup()
{
    // The group created these buttons and atoms itself, so it destroys them here.
    for (HWND b : buttons_)
        DestroyWindow(b);
    for (ATOM a : atoms_)
        GlobalDeleteAtom(a);
}

void RadioGroup::SetItems(const std::vector<std::wstring>& items)
{
    // Buttons are rebuilt only when the count changes. With the same count, as when translating,
    // the buttons are only relabelled and the selection stays.
    if (items.size() != buttons_.size()) {
        for (HWND b : buttons_)
            DestroyWindow(b);
        for (ATOM a : atoms_)
            GlobalDeleteAtom(a);
        buttons_.clear();
        atoms_.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Only the first button starts a group and takes a tab stop, so Tab enters the group
            // once and the arrow keys move within it.
            DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
            // IDs count from 1000, but clicks are matched by window handle, not by ID.
            HWND b = CreateWindowExW(0, L"BUTTON", L"", style, 0, 0, 0, 0, Handle(),
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1000 + i)), ModuleInstance(), nullptr);
            SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
            // "<group name>.<index>" names the item for drivers.
            std::string id = Name() + "." + std::to_string(i);
            // The name is widened one char per byte. For example, a group named Mode gives
            // "Mode.2" for its third item.
            ATOM atom = GlobalAddAtomW(std::wstring(id.begin(), id.end()).c_str());
            // The atom is stored as the property's handle value and stays valid until the group
            // deletes it.
            SetPropW(b, kNameProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
            buttons_.push_back(b);
            atoms_.push_back(atom);
        }
    }
    items_ = items;
    for (std::size_t i = 0; i < items.size(); ++i)
        SetWindowTextW(buttons_[i], items[i].c_str());
    // An index past the new items becomes -1, meaning none is checked. For example, index 3 with
    // two items becomes -1.
    if (index_ >= static_cast<int>(items.size()))
        index_ = -1;
    SetItemIndex(index_);
    LayoutButtons();
}

void RadioGroup::SetItemIndex(int index)
{
    index_ = index;
    // Any index outside the buttons, -1 included, is stored and leaves every button unchecked.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        SendMessageW(buttons_[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
}

void RadioGroup::LayoutButtons()
{
    if (buttons_.empty())
        return;
    const int top = 16;
    // The rows share the height left below a 16-pixel caption band and above a 6-pixel margin. For
    // example, a 100-high group with three items gives 26-pixel rows, with 17-high buttons at y
    // 20, 46 and 72.
    const int rowHeight = (Height() - top - 6) / static_cast<int>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        SetWindowPos(buttons_[i], nullptr, 10, top + static_cast<int>(i) * rowHeight + (rowHeight - 17) / 2,
            Width() - 20, 17, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<std::wstring> RadioGroup::GetTranslatableProperty(const std::string& name) const
{
    if (name == "Items")
        return items_;
    return GroupBox::GetTranslatableProperty(name);
}

void RadioGroup::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    if (name == "Items")
        SetItems(value);
    else
        GroupBox::SetTranslatableProperty(name, value);
}

LRESULT RadioGroup::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Clicks from the group's own buttons arrive here from the child. OnClick fires only when the
    // selection actually changes.
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i] == reinterpret_cast<HWND>(lp)) {
                const bool changed = index_ != static_cast<int>(i);
                SetItemIndex(static_cast<int>(i));
                if (changed && OnClick)
                    OnClick(this);
                return 0;
            }
        }
    }
    // The base class handles the resize first, then the buttons are laid out for the new size.
    if (msg == WM_SIZE) {
        LRESULT r = GroupBox::WndProc(msg, wp, lp);
        LayoutButtons();
        return r;
    }
    return GroupBox::WndProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------

Panel::Panel(Component* owner, WinControl* parent, std::string name)
    : WinControl(owner, parent, std::move(name))
{
    CreateContainer(WS_VISIBLE, 0);
}

// ---------------------------------------------------------------------------------------

ComboBox::ComboBox(Component* owner, WinControl* parent, std::string name)
    : Control(owner, parent, std::move(name))
{
    CreateHandle(L"COMBOBOX", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
}

void ComboBox::Clear()
{
    SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
}

void ComboBox::AddItem(const std::wstring& item)
{
    SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

std::vector<std::wstring> ComboBox::Items() const
{
    std::vector<std::wstring> items;
    const int n = static_cast<int>(SendMessageW(Handle(), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const int len = static_cast<int>(SendMessageW(Handle(), CB_GETLBTEXTLEN, i, 0));
        // The buffer holds the text plus its terminator and is then cut back to the text's length.
        // A negative length (CB_ERR) gives an empty item.
        std::wstring s(static_cast<std::size_t>(len > 0 ? len : 0) + 1, L'\0');
        SendMessageW(Handle(), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<std::size_t>(len > 0 ? len : 0));
        items.push_back(s);
    }
    return items;
}

int ComboBox::ItemIndex() const
{
    // CB_ERR (-1) when nothing is selected.
    return static_cast<int>(SendMessageW(Handle(), CB_GETCURSEL, 0, 0));
}

void ComboBox::SetItemIndex(int index)
{
    SendMessageW(Handle(), CB_SETCURSEL, index, 0);
}

std::vector<std::wstring> ComboBox::GetTranslatableProperty(const std::string& name) const
{
    return name == "Items" ? Items() : std::vector<std::wstring>{};
}

void ComboBox::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    if (name != "Items")
        return;
    // The selected index is saved before the list is refilled and restored afterwards, so
    // translating keeps the choice because the items keep their order.
    const int index = ItemIndex();
    Clear();
    for (const auto& v : value)
        AddItem(v);
    SetItemIndex(index);
}

} // namespace kc::vcl
