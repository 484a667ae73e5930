// The component layer's building blocks: components with a name, an owner and a class
// chain, and controls that are real Win32 windows (so keyboard navigation, screen readers
// and automation see ordinary windows). Every control window carries two properties:
// "KcObject" (the control object, for our own window procedures) and "KcName" (a global
// atom holding the component name, so test drivers in another process find controls
// without relying on positions or creation order).
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gettext/Translatable.h"

namespace kc::vcl {

class WinControl;
class Form;

using NotifyEvent = std::function<void(class Component* sender)>;

// Window property names shared with test drivers.
inline constexpr wchar_t kObjectProperty[] = L"KcObject";
inline constexpr wchar_t kNameProperty[] = L"KcName";

// Tahoma at a pixel height (negative: character height), cached for the process.
HFONT UiFont(int height = -11, bool bold = false);

// A named object owned by another one; the owner frees what it owns, last created first.
class Component : public gettext::Translatable {
public:
    Component(Component* owner, std::string name);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& Name() const { return name_; }
    Component* Owner() const { return owner_; }
    // Own class first, then its ancestors up to "TPersistent".
    virtual std::vector<std::string> ClassChain() const { return {"TComponent", "TPersistent"}; }
    std::string ClassName() const { return ClassChain().front(); }
    // An owned component by name (direct ownership only), nullptr when none.
    Component* FindComponent(const std::string& name) const;

    // Creates a component owned by this one: T(this, args...).
    template <class T, class... A> T* Make(A&&... args)
    {
        auto made = std::make_unique<T>(this, std::forward<A>(args)...);
        T* raw = made.get();
        owned_.push_back(std::move(made));
        return raw;
    }

    // Translatable: the text properties of this component and the components it owns.
    std::vector<std::string> TranslationClassChain() const override { return ClassChain(); }
    std::vector<std::string> TranslatableProperties() const override { return {}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string&) const override { return {}; }
    void SetTranslatableProperty(const std::string&, const std::vector<std::wstring>&) override { }
    std::vector<gettext::Translatable*> TranslatableChildren() const override;

protected:
    // Frees what this component owns, last created first. Controls call it at the start
    // of their destructor, while their window and child list still exist.
    void DestroyOwned();

private:
    Component* owner_;
    std::string name_;
    std::vector<std::unique_ptr<Component>> owned_;
};

enum class Align {
    None,
    Top,
    Bottom,
    Left,
    Right,
    Client
};

// A control backed by one window. Positions are in the parent's client coordinates.
class Control : public Component {
public:
    Control(Component* owner, WinControl* parent, std::string name);
    ~Control() override;

    HWND Handle() const { return hwnd_; }
    WinControl* Parent() const { return parent_; }
    // The form this control sits on (itself for a form).
    Form* ParentForm();

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Docks the control to a side of its parent (or fills it), keeping `margin` pixels
    // from the parent's edges and from the controls docked before it.
    void SetAlign(Align align, int margin = 0);
    Align GetAlign() const { return align_; }
    int Margin() const { return margin_; }

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void SetFont(HFONT font);
    HFONT Font() const { return font_; }

    // The window text (Caption of labels, buttons, forms; Text of edits).
    std::wstring Caption() const;
    void SetCaption(const std::wstring& text);

    std::vector<std::string> ClassChain() const override { return {"TControl", "TComponent", "TPersistent"}; }
    std::vector<std::string> TranslatableProperties() const override;
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;

    // A notification (WM_COMMAND code) from this control's window, routed by its parent.
    virtual void Notify(WORD code) { (void)code; }
    // WM_CTLCOLOR* from this control: nullptr lets the parent choose (its own colour).
    virtual HBRUSH ControlColour(HDC dc)
    {
        (void)dc;
        return nullptr;
    }

protected:
    // Creates the window (a child of the parent, or top-level when there is none).
    void CreateHandle(const wchar_t* windowClass, DWORD style, DWORD exStyle, const std::wstring& text = L"");
    int ControlId() const { return id_; }

private:
    WinControl* parent_;
    HWND hwnd_ = nullptr;
    ATOM nameAtom_ = 0;
    int id_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    Align align_ = Align::None;
    int margin_ = 0;
    HFONT font_ = nullptr;
};

// A control that holds other controls; its window is one of ours (class "KcContainer" or
// a form class), so notifications of the children come back to their objects.
class WinControl : public Control {
public:
    WinControl(Component* owner, WinControl* parent, std::string name);
    ~WinControl() override;

    const std::vector<Control*>& Children() const { return children_; }
    void AddChild(Control* child) { children_.push_back(child); }
    void RemoveChild(Control* child);
    // Lays out the docked children again (also done on every resize).
    void Realign();

    // Background colour of this container; children without a colour of their own
    // (labels, check boxes, group frames) are drawn on it.
    void SetColour(COLORREF colour);
    COLORREF Colour() const { return colour_; }
    HBRUSH Brush() const;

    std::vector<std::string> ClassChain() const override
    {
        return {"TWinControl", "TControl", "TComponent", "TPersistent"};
    }

    // This container's window procedure; unhandled messages go to DefWindowProcW.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

protected:
    // Paints what the container draws itself (after the background).
    virtual void Paint(HDC dc) { (void)dc; }
    // Creates the container window with the shared container class.
    void CreateContainer(DWORD style, DWORD exStyle);

private:
    std::vector<Control*> children_;
    COLORREF colour_;
    mutable HBRUSH brush_ = nullptr;
    mutable COLORREF brushColour_ = 0;
};

// Routes a window's messages to its container object; installed by every class of ours.
LRESULT CALLBACK ContainerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The module of the program (resources, window classes).
HINSTANCE ModuleInstance();

} // namespace kc::vcl
