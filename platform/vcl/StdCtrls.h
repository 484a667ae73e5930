// Standard controls over the system's own window classes: label, edit, memo, button,
// check box, radio group, group box, panel, combo box.
#pragma once
#include "platform/vcl/Controls.h"

namespace kc::vcl {

// Modal results, as dialogs and buttons report them.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7
};

// Static text; word-wrapped or on one line.
class Label : public Control {
public:
    Label(Component* owner, WinControl* parent, std::string name, bool wordWrap = false, bool rightAligned = false);
    std::vector<std::string> ClassChain() const override
    {
        return {"TLabel", "TCustomLabel", "TGraphicControl", "TControl", "TComponent", "TPersistent"};
    }
};

// One-line text entry; OnChange fires on every change of the text, typed or set.
class Edit : public Control {
public:
    Edit(Component* owner, WinControl* parent, std::string name);
    std::wstring Text() const { return Caption(); }
    void SetText(const std::wstring& text) { SetCaption(text); }
    NotifyEvent OnChange;

    std::vector<std::string> ClassChain() const override
    {
        return {"TEdit", "TCustomEdit", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    std::vector<std::string> TranslatableProperties() const override { return {"Text"}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;
    void Notify(WORD code) override;
};

// Multi-line text whose lines are its content.
class Memo : public Control {
public:
    Memo(Component* owner, WinControl* parent, std::string name, bool readOnly, bool wordWrap, bool tabStop);
    std::vector<std::wstring> Lines() const;
    void SetLines(const std::vector<std::wstring>& lines);
    void Clear() { SetLines({}); }
    // Appends one line at the end and keeps it in view.
    void AddLine(const std::wstring& line);

    std::vector<std::string> ClassChain() const override
    {
        return {"TMemo", "TCustomMemo", "TCustomEdit", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    std::vector<std::string> TranslatableProperties() const override { return {"Lines"}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;
    HBRUSH ControlColour(HDC dc) override;
};

// Push button. A button with a modal result closes a modal form with it (set before
// OnClick runs); the default button answers Enter, the cancel button Escape.
class Button : public Control {
public:
    Button(Component* owner, WinControl* parent, std::string name, bool isDefault = false);
    NotifyEvent OnClick;
    int modalResult = mrNone;
    bool cancel = false;
    bool IsDefault() const { return default_; }
    // Runs the button's action as a click does (nothing while it is hidden or disabled).
    void Click();

    std::vector<std::string> ClassChain() const override
    {
        return {"TButton", "TCustomButton", "TButtonControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    void Notify(WORD code) override;

private:
    bool default_;
};

class CheckBox : public Control {
public:
    CheckBox(Component* owner, WinControl* parent, std::string name);
    bool Checked() const;
    void SetChecked(bool checked);
    NotifyEvent OnClick;

    std::vector<std::string> ClassChain() const override
    {
        return {
            "TCheckBox", "TCustomCheckBox", "TButtonControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    void Notify(WORD code) override;
};

// A framed, captioned container; it draws its etched frame and caption itself, on its
// parent's colour.
class GroupBox : public WinControl {
public:
    GroupBox(Component* owner, WinControl* parent, std::string name);
    std::wstring Caption() const;
    void SetCaption(const std::wstring& text);

    std::vector<std::string> ClassChain() const override
    {
        return {
            "TGroupBox", "TCustomGroupBox", "TCustomControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;

protected:
    void Paint(HDC dc) override;
};

// A group box of radio buttons, one per item, in one column. OnClick fires when the
// user picks an item.
class RadioGroup : public GroupBox {
public:
    RadioGroup(Component* owner, WinControl* parent, std::string name);
    ~RadioGroup() override;
    void SetItems(const std::vector<std::wstring>& items);
    std::vector<std::wstring> Items() const { return items_; }
    int ItemIndex() const { return index_; }
    void SetItemIndex(int index);
    NotifyEvent OnClick;

    std::vector<std::string> ClassChain() const override
    {
        return {"TRadioGroup", "TCustomRadioGroup", "TCustomGroupBox", "TCustomControl", "TWinControl", "TControl",
            "TComponent", "TPersistent"};
    }
    std::vector<std::string> TranslatableProperties() const override { return {"Caption", "Items"}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void LayoutButtons();
    std::vector<std::wstring> items_;
    std::vector<HWND> buttons_;
    std::vector<ATOM> atoms_;
    int index_ = -1;
};

// Plain container (no bevel).
class Panel : public WinControl {
public:
    Panel(Component* owner, WinControl* parent, std::string name);
    std::vector<std::string> ClassChain() const override
    {
        return {"TPanel", "TCustomPanel", "TCustomControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    std::vector<std::string> TranslatableProperties() const override { return {}; }
};

// Drop-down list without free text.
class ComboBox : public Control {
public:
    ComboBox(Component* owner, WinControl* parent, std::string name);
    void Clear();
    void AddItem(const std::wstring& item);
    std::vector<std::wstring> Items() const;
    int ItemIndex() const;
    void SetItemIndex(int index);

    std::vector<std::string> ClassChain() const override
    {
        return {"TComboBox", "TCustomComboBox", "TCustomCombo", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    std::vector<std::string> TranslatableProperties() const override { return {"Items"}; }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override;
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override;
};

} // namespace kc::vcl
