/*
 * Implements the component tree and the Win32 window behind each control. Components own their
 * children through unique_ptrs and free them newest first. Each Control registers with its parent
 * WinControl at construction, and CreateHandle makes its window and tags it with the object and
 * name-atom properties. A WinControl docks its children, colours its static and button children
 * and forwards WM_COMMAND notifications to them. ContainerWindowProc finds the WinControl through
 * the object property, calls its WndProc and reports any exception that escapes it.
 */
#include "platform/vcl/Controls.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kc::vcl {

void HandleCallbackException(); // Forms.cpp: reports an exception escaping a handler

namespace {

const wchar_t kContainerClass[] = L"KcContainer";
// Ids start at 100 and grow with every Control constructed in the process; an id becomes the
// child-window id only when there is a parent window.
int g_nextId = 100;

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end()); // component names are ASCII identifiers
}

void RegisterContainerClass()
{
    // The class is registered on the first container creation and not again afterwards.
    static bool done = false;
    if (done)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Every window of this class has its messages routed through ContainerWindowProc.
    wc.lpfnWndProc = ContainerWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kContainerClass;
    RegisterClassExW(&wc);
    done = true;
}

} // namespace

HINSTANCE ModuleInstance()
{
    return GetModuleHandleW(nullptr);
}

HFONT UiFont(int height, bool bold)
{
    // One font per (height, bold) is created and then kept for the process. Every caller shares
    // the handle, so no caller may delete it.
    static std::map<std::pair<int, bool>, HFONT> cache;
    auto key = std::make_pair(height, bold);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    HFONT font = CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    cache.emplace(key, font);
    return font;
}

// ---------------------------------------------------------------------------------------
// Component

Component::Component(Component* owner, std::string name)
    : owner_(owner)
    , name_(std::move(name))
{
}

Component::~Component()
{
    // For a Control, ~Control has already emptied owned_ by now; this call does the freeing for
    // plain Components.
    DestroyOwned();
}

void Component::DestroyOwned()
{
    // Last created first: children and later siblings go before what they stand on.
    while (!owned_.empty())
        owned_.pop_back();
}

Component* Component::FindComponent(const std::string& name) const
{
    // A linear search over direct children; with duplicate names the first one created wins.
    for (const auto& c : owned_)
        if (c->Name() == name)
            return c.get();
    return nullptr;
}

std::vector<gettext::Translatable*> Component::TranslatableChildren() const
{
    std::vector<gettext::Translatable*> out;
    out.reserve(owned_.size());
    // The pointers do not own; they stay valid while this component owns their targets.
    for (const auto& c : owned_)
        out.push_back(c.get());
    return out;
}

// ---------------------------------------------------------------------------------------
// Control

Control::Control(Component* owner, WinControl* parent, std::string name)
    : Component(owner, std::move(name))
    , parent_(parent)
    , id_(g_nextId++)
{
    // The font is taken from the parent once; a later SetFont on the parent does not reach this
    // control.
    font_ = parent ? parent->Font() : UiFont();
    if (parent)
        parent->AddChild(this);
}

Control::~Control()
{
    // Owned components are freed while this control's window still exists and before it leaves its
    // parent's child list.
    DestroyOwned();
    if (parent_)
        parent_->RemoveChild(this);
    if (hwnd_) {
        // Once the object property is gone, messages sent during DestroyWindow no longer find this
        // object, neither in ContainerWindowProc nor in the parent's lookups.
        RemovePropW(hwnd_, kObjectProperty);
        RemovePropW(hwnd_, kNameProperty);
        DestroyWindow(hwnd_);
    }
    // Every GlobalAddAtomW in CreateHandle is matched by this one delete.
    if (nameAtom_)
        GlobalDeleteAtom(nameAtom_);
}

void Control::CreateHandle(const wchar_t* windowClass, DWORD style, DWORD exStyle, const std::wstring& text)
{
    HWND parentWindow = parent_ ? parent_->Handle() : nullptr;
    // With a parent window the control becomes a child window; without one it is top-level and
    // gets no control id.
    if (parentWindow)
        style |= WS_CHILD;
    // Passing this as the creation parameter lets ContainerWindowProc set the object property at
    // WM_NCCREATE, before hwnd_ is assigned.
    hwnd_ = CreateWindowExW(exStyle, windowClass, text.c_str(), style, left_, top_, width_, height_, parentWindow,
        parentWindow ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)) : nullptr, ModuleInstance(), this);
    // On failure hwnd_ stays null, and every setter that checks hwnd_ then does nothing.
    if (!hwnd_)
        return;
    SetPropW(hwnd_, kObjectProperty, this);
    if (!Name().empty()) {
        nameAtom_ = GlobalAddAtomW(Widen(Name()).c_str());
        SetPropW(hwnd_, kNameProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(nameAtom_)));
    }
    // FALSE asks for no redraw at creation; SetFont later passes TRUE.
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void Control::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // Without a window only the stored bounds change, and CreateHandle uses them later; a
    // top-level window is not moved here.
    if (hwnd_ && parent_)
        SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::SetAlign(Align align, int margin)
{
    align_ = align;
    margin_ = margin;
    // Changing one child's alignment lays out all of the parent's children again.
    if (parent_)
        parent_->Realign();
}

bool Control::Visible() const
{
    // Reads the control's own WS_VISIBLE flag, so a control on a hidden parent still reports true.
    return hwnd_ && (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible)
{
    if (hwnd_)
        ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

bool Control::Enabled() const
{
    return hwnd_ && IsWindowEnabled(hwnd_);
}

void Control::SetEnabled(bool enabled)
{
    if (hwnd_)
        EnableWindow(hwnd_, enabled);
}

void Control::SetFont(HFONT font)
{
    font_ = font;
    if (hwnd_)
        SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::wstring Control::Caption() const
{
    if (!hwnd_)
        return {};
    const int n = GetWindowTextLengthW(hwnd_);
    // The extra element holds the terminating null that GetWindowTextW writes. The resize drops
    // it, and a failed call (0) leaves an empty string.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd_, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

void Control::SetCaption(const std::wstring& text)
{
    if (hwnd_)
        SetWindowTextW(hwnd_, text.c_str());
}

std::vector<std::string> Control::TranslatableProperties() const
{
    return {"Caption"};
}

std::vector<std::wstring> Control::GetTranslatableProperty(const std::string& name) const
{
    if (name == "Caption")
        return {Caption()};
    return {};
}

void Control::SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value)
{
    // Other names, and list values with more or fewer than one element, are ignored.
    if (name == "Caption" && value.size() == 1)
        SetCaption(value.front());
}

// ---------------------------------------------------------------------------------------
// WinControl

WinControl::WinControl(Component* owner, WinControl* parent, std::string name)
    : Control(owner, parent, std::move(name))
    , colour_(parent ? parent->Colour() : GetSysColor(COLOR_BTNFACE))
{
}

WinControl::~WinControl()
{
    // Owned controls often sit in this one: they leave its child list before it goes.
    DestroyOwned();
}

void WinControl::RemoveChild(Control* child)
{
    // Erase-remove drops every occurrence of the child.
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void WinControl::CreateContainer(DWORD style, DWORD exStyle)
{
    RegisterContainerClass();
    // WS_CLIPCHILDREN keeps the container's own painting off its children. WS_EX_CONTROLPARENT
    // lets dialog keyboard navigation reach them.
    CreateHandle(kContainerClass, style | WS_CLIPCHILDREN, exStyle | WS_EX_CONTROLPARENT);
}

void WinControl::SetColour(COLORREF colour)
{
    colour_ = colour;
    if (Handle())
        InvalidateRect(Handle(), nullptr, TRUE);
}

HBRUSH WinControl::Brush() const
{
    // The brush is rebuilt only when the colour has changed since it was made, and the old brush
    // is deleted first.
    if (!brush_ || brushColour_ != colour_) {
        if (brush_)
            DeleteObject(brush_);
        brush_ = CreateSolidBrush(colour_);
        brushColour_ = colour_;
    }
    return brush_;
}

void WinControl::Realign()
{
    if (!Handle())
        return;
    RECT r{};
    GetClientRect(Handle(), &r);
    // Children are docked in child-list order, each one shrinking the free rectangle r. For
    // example, a 200x100 client with a Top child of height 20 and margin 2 puts it at (2, 2, 196,
    // 20) and leaves r.top = 24.
    for (Control* c : children_) {
        const int m = c->Margin();
        switch (c->GetAlign()) {
        case Align::None: break;
        case Align::Top:
            c->SetBounds(r.left + m, r.top + m, r.right - r.left - 2 * m, c->Height());
            r.top += c->Height() + 2 * m;
            break;
        case Align::Bottom:
            c->SetBounds(r.left + m, r.bottom - m - c->Height(), r.right - r.left - 2 * m, c->Height());
            r.bottom -= c->Height() + 2 * m;
            break;
        case Align::Left:
            c->SetBounds(r.left + m, r.top + m, c->Width(), r.bottom - r.top - 2 * m);
            r.left += c->Width() + 2 * m;
            break;
        case Align::Right:
            c->SetBounds(r.right - m - c->Width(), r.top + m, c->Width(), r.bottom - r.top - 2 * m);
            r.right -= c->Width() + 2 * m;
            break;
        // Client fills what is left, clamped at zero, and does not shrink r, so later children see
        // the same rectangle.
        case Align::Client:
            c->SetBounds(
                r.left + m, r.top + m, std::max(0L, r.right - r.left - 2 * m), std::max(0L, r.bottom - r.top - 2 * m));
            break;
        }
    }
}

LRESULT WinControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    HWND hwnd = Handle();
    switch (msg) {
    case WM_COMMAND:
        if (lp) {
            // A child's notification carries its window in lp; commands with lp 0 go to
            // DefWindowProcW. A child window without the object property gets nothing, but the
            // message still counts as handled.
            auto* child = static_cast<Control*>(GetPropW(reinterpret_cast<HWND>(lp), kObjectProperty));
            if (child)
                child->Notify(HIWORD(wp));
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc = reinterpret_cast<HDC>(wp);
        auto* child = static_cast<Control*>(GetPropW(reinterpret_cast<HWND>(lp), kObjectProperty));
        // A child's own brush wins. Otherwise edits and list boxes get the default colours, while
        // static and button children are drawn transparently on this container's colour.
        if (child)
            if (HBRUSH own = child->ControlColour(dc))
                return reinterpret_cast<LRESULT>(own);
        if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX)
            break;
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, colour_);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(Brush());
    }
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wp), &r, Brush());
        // Returning 1 tells Windows the background has been erased.
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SIZE: Realign(); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK ContainerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_NCCREATE comes before CreateWindowExW returns; the object passed by CreateHandle is
    // stored here.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        if (cs->lpCreateParams)
            SetPropW(hwnd, kObjectProperty, cs->lpCreateParams);
    }
    auto* self = static_cast<Control*>(GetPropW(hwnd, kObjectProperty));
    auto* container = dynamic_cast<WinControl*>(self);
    // When the handles differ, the property belongs to some other window, so only messages for the
    // container's own window reach WndProc.
    if (!container || (container->Handle() != hwnd && container->Handle() != nullptr))
        return DefWindowProcW(hwnd, msg, wp, lp);
    // hwnd_ is set only after CreateWindowExW returns, so messages during creation get default
    // handling.
    if (container->Handle() == nullptr)
        return DefWindowProcW(hwnd, msg, wp, lp); // still inside CreateWindowExW
    try {
        return container->WndProc(msg, wp, lp);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

} // namespace kc::vcl
