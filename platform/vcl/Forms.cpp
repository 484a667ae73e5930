/*
 * Runs the program's top-level windows and the message loop of the user-interface thread.
 * Application keeps module-wide state: the first adopted form as main form, later forms in a list,
 * the title, the terminated flag and the exit code. Each form registers a window class per class
 * name and creates its handle in the constructor. Form::WndProc routes close requests,
 * default-button queries and dialog Enter/Escape commands. ShowModal and Run both pump through
 * HandleMessage and Dispatch, which pass keyboard input to IsDialogMessageW for any window whose
 * root is a Form.
 */
#include "platform/vcl/Forms.h"

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <exception>
#include <set>

#include "base/Utf.h"
#include "platform/gettext/Gettext.h"
#include "platform/vcl/StdCtrls.h"

namespace kc::vcl {

namespace {

std::unique_ptr<Form> g_mainForm;
std::vector<std::unique_ptr<Form>> g_otherForms;
std::wstring g_title;
bool g_terminated = false;
int g_exitCode = 0;

void RegisterFormClass(const std::wstring& name)
{
    // Each class name is registered once per process, so forms of one class share the first
    // registration.
    static std::set<std::wstring> registered;
    if (!registered.insert(name).second)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ContainerWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon ("MAINICON" resource) when it has one.
    wc.hIcon = LoadIconW(ModuleInstance(), L"MAINICON");
    // Falls back to the stock application icon when the module has no MAINICON. The small icon is
    // loaded at the system's small-icon size.
    if (!wc.hIcon)
        wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageW(
        ModuleInstance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.lpszClassName = name.c_str();
    RegisterClassExW(&wc);
}

DWORD StyleFor(BorderStyle border)
{
    // Dialog gives a popup with a modal frame and no minimise box; Single gives an overlapped
    // window with one. SetClientSize relies on these same styles to compute the frame.
    return border == BorderStyle::Dialog ? (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME)
                                         : (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
}

DWORD ExStyleFor(BorderStyle border)
{
    return border == BorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
}

template <class F> void ForEachDescendant(const WinControl& root, F&& f)
{
    // Walks depth first, calling f on each child before its children. Only WinControl children are
    // descended into.
    for (Control* c : root.Children()) {
        f(c);
        if (auto* w = dynamic_cast<WinControl*>(c))
            ForEachDescendant(*w, f);
    }
}

} // namespace

// Every control reaches its form through the parent chain.
Form* Control::ParentForm()
{
    Control* c = this;
    // The result is a form only when the topmost ancestor is a Form; otherwise it is nullptr.
    while (c->Parent())
        c = c->Parent();
    return dynamic_cast<Form*>(c);
}

void HandleCallbackException()
{
    Application::HandleException();
}

void TranslateNewForm(Form& form)
{
    // Texts the form's own code sets afterwards go through the program's text lookup.
    form.Translator().TranslateComponent(form);
}

// ---------------------------------------------------------------------------------------
// Form

Form::Form(Component* owner, std::string name, const std::wstring& windowClass, BorderStyle border)
    : WinControl(owner, nullptr, std::move(name))
    , border_(border)
{
    RegisterFormClass(windowClass);
    SetFont(UiFont());
    CreateHandle(windowClass.c_str(), StyleFor(border) | WS_CLIPCHILDREN, ExStyleFor(border) | WS_EX_CONTROLPARENT);
}

Form::~Form()
{
    // OnDestroy handlers belong to the derived form, which is gone by now: whoever frees
    // a form with such a handler calls BeforeDestruction first (the application does).
}

void Form::AfterConstruction()
{
    // Translation runs before OnCreate, so the handler already sees the translated texts.
    TranslateNewForm(*this);
    // A failing OnCreate is reported and the form still comes up, as a failing event
    // handler anywhere else would be.
    try {
        if (OnCreate)
            OnCreate(this);
    } catch (...) {
        Application::HandleException();
    }
}

void Form::BeforeDestruction()
{
    // The flag makes any later call a no-op, so OnDestroy runs at most once.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (OnDestroy)
        OnDestroy(this);
}

void Form::SetClientSize(int width, int height)
{
    RECT r{0, 0, width, height};
    // Turns the client size into a window size for this border style. For example, a 400x300
    // client with an 8-pixel frame and a 31-pixel caption becomes {-8,-31,408,308}, a 416x339
    // window.
    AdjustWindowRectEx(&r, StyleFor(border_), FALSE, ExStyleFor(border_));
    SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
    SetWindowPos(
        Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Correct for what the window manager really gave the frame.
    RECT client{};
    GetClientRect(Handle(), &client);
    // dw and dh are how far the real client area falls short of the request. For example, asking
    // for 400 wide and getting 398 gives dw 2, and the window grows by exactly that.
    const int dw = width - (client.right - client.left);
    const int dh = height - (client.bottom - client.top);
    if (dw != 0 || dh != 0) {
        RECT w{};
        GetWindowRect(Handle(), &w);
        SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left + dw, w.bottom - w.top + dh,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int Form::ClientWidth() const
{
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.right - r.left;
}

int Form::ClientHeight() const
{
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.bottom - r.top;
}

void Form::PlaceOnScreen()
{
    RECT w{};
    GetWindowRect(Handle(), &w);
    const int width = w.right - w.left;
    const int height = w.bottom - w.top;
    RECT area{};
    Form* main = Application::MainForm();
    // Centres on the main form's window only for MainFormCenter on a form other than the main one;
    // otherwise it centres on the work area.
    if (position_ == FormPosition::MainFormCenter && main && main != this)
        GetWindowRect(main->Handle(), &area);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // Clamping keeps the title bar on screen when the window is larger than the area. For example,
    // a 900-high window over a 600-high area at top 0 would get y -150 and is moved to 0.
    x = std::max(0, x);
    y = std::max(0, y);
    SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show()
{
    // Only a hidden form is placed, so calling Show on a visible form does not move it.
    if (!Visible())
        PlaceOnScreen();
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    // Focus goes to the first tab stop in the form's dialog tab order.
    if (HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE))
        SetFocus(first);
    UpdateWindow(Handle());
    if (OnShow)
        OnShow(this);
}

void Form::Hide()
{
    ShowWindow(Handle(), SW_HIDE);
}

void Form::Close()
{
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

void Form::SetCloseEnabled(bool enabled)
{
    closeEnabled_ = enabled;
    // WndProc checks the flag; greying SC_CLOSE only changes the system menu and the close box.
    if (HMENU menu = GetSystemMenu(Handle(), FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

int Form::ShowModal()
{
    modal_ = true;
    // mrNone means the form is still open. Any button, WM_CLOSE or SetModalResult that stores
    // another value ends the loop below.
    modalResult_ = mrNone;
    // Other forms of the program wait while this one is open.
    std::vector<HWND> disabled;
    // Only the main form is disabled, and only if it was enabled. With nested modal forms, the
    // inner call finds it already disabled, leaves it alone, and the outer call re-enables it.
    if (Form* main = Application::MainForm(); main && main != this && IsWindowEnabled(main->Handle())) {
        EnableWindow(main->Handle(), FALSE);
        disabled.push_back(main->Handle());
    }
    Show();
    // If the application terminates first, the loop ends with the result still mrNone unless
    // something set it.
    while (modalResult_ == mrNone && !Application::Terminated())
        Application::HandleMessage();
    for (HWND h : disabled)
        EnableWindow(h, TRUE);
    Hide();
    modal_ = false;
    return modalResult_;
}

Button* Form::FindButton(bool wantDefault, bool wantCancel) const
{
    Button* found = nullptr;
    ForEachDescendant(*this, [&](Control* c) {
        auto* b = dynamic_cast<Button*>(c);
        // The first visible match in depth-first order wins; invisible buttons never answer Enter
        // or Escape.
        if (!found && b && b->Visible() && ((wantDefault && b->IsDefault()) || (wantCancel && b->cancel)))
            found = b;
    });
    return found;
}

LRESULT Form::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CLOSE: {
        // A disabled close swallows every WM_CLOSE, including the one that Close sends.
        if (!closeEnabled_)
            return 0;
        // A modal form is not hidden here; setting mrCancel ends ShowModal's loop, which hides it.
        if (modal_) {
            modalResult_ = mrCancel;
            return 0;
        }
        // The default action is Free for the main form and Hide for the others, and OnClose may
        // change it. None cancels the close; any other action ends the application for the main
        // form and hides any other form, even when the action is Free.
        CloseAction action = this == Application::MainForm() ? CloseAction::Free : CloseAction::Hide;
        if (OnClose)
            OnClose(this, action);
        if (action == CloseAction::None)
            return 0;
        if (this == Application::MainForm())
            Application::Terminate();
        else
            Hide();
        return 0;
    }
    // Tells the dialog manager which control is the default button, so Enter becomes a command for
    // it.
    case DM_GETDEFID:
        if (Button* b = FindButton(true, false))
            return MAKELRESULT(GetDlgCtrlID(b->Handle()), DC_HASDEFID);
        return 0;
    case WM_COMMAND:
        // Enter and Escape from the dialog keyboard interface.
        if (!lp || !GetPropW(reinterpret_cast<HWND>(lp), kObjectProperty)) {
            if (LOWORD(wp) == IDCANCEL) {
                // Escape clicks the visible cancel button if there is one. Without one, a modal
                // form is cancelled and a modeless form ignores the key.
                if (Button* b = FindButton(false, true))
                    b->Click();
                else if (modal_)
                    modalResult_ = mrCancel;
                return 0;
            }
            if (LOWORD(wp) == IDOK) {
                if (Button* b = FindButton(true, false))
                    b->Click();
                return 0;
            }
        }
        break;
    }
    return WinControl::WndProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Application

void Application::Initialize()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The shell's folder browser in its newer style needs OLE on this thread.
    OleInitialize(nullptr);
    g_terminated = false;
    g_exitCode = 0;
}

void Application::SetTitle(const std::wstring& title)
{
    g_title = title;
}

std::wstring Application::Title()
{
    return g_title;
}

void Application::Adopt(std::unique_ptr<Form> form)
{
    // The first form adopted stays the main form for the whole run; later forms are held only so
    // Run can free them.
    if (!g_mainForm)
        g_mainForm = std::move(form);
    else
        g_otherForms.push_back(std::move(form));
}

Form* Application::MainForm()
{
    return g_mainForm.get();
}

bool Application::Dispatch(MSG& msg)
{
    if (msg.message == WM_QUIT) {
        g_terminated = true;
        return false;
    }
    // Messages go to the dialog manager of their top-level window only when that window is one of
    // the program's forms. Messages it consumes are neither translated nor dispatched.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && dynamic_cast<Form*>(static_cast<Control*>(GetPropW(root, kObjectProperty))) &&
        IsDialogMessageW(root, &msg))
        return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void Application::ProcessMessages()
{
    MSG msg;
    // Returns once the queue is empty or WM_QUIT is taken.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!Dispatch(msg))
            break;
}

void Application::HandleMessage()
{
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    if (got == 0 || got == -1) {
        g_terminated = true;
        return;
    }
    Dispatch(msg);
}

void Application::Run()
{
    // A Terminate during start-up skips showing the main form.
    if (g_mainForm && !g_terminated)
        g_mainForm->Show();
    while (!g_terminated)
        HandleMessage();
    // The main form gets OnDestroy before it is freed, as Form's destructor expects; the other
    // forms are then freed from the last adopted to the first.
    if (g_mainForm) {
        g_mainForm->BeforeDestruction();
        g_mainForm.reset();
    }
    while (!g_otherForms.empty())
        g_otherForms.pop_back();
}

void Application::Terminate()
{
    // WM_QUIT is posted only on the first call. The flag is set at once, so the loops stop before
    // the message arrives.
    if (!g_terminated)
        PostQuitMessage(0);
    g_terminated = true;
}

bool Application::Terminated()
{
    return g_terminated;
}

void Application::SetExitCode(int exitCode)
{
    g_exitCode = exitCode;
}

int Application::ExitCode()
{
    return g_exitCode;
}

HWND Application::ActiveFormHandle()
{
    // The thread's active window is preferred. Without one, the main form's handle is used, or
    // nullptr before any form exists.
    HWND active = GetActiveWindow();
    if (active)
        return active;
    return g_mainForm ? g_mainForm->Handle() : nullptr;
}

std::wstring Application::ExceptionText(const std::exception_ptr& AError)
{
    try {
        // A null pointer skips the rethrow and falls through to the generic text. Only a non-empty
        // std::exception message is shown, converted from UTF-8.
        if (AError)
            std::rethrow_exception(AError);
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        if (!what.empty())
            return kclog::Utf8ToWide(what);
    } catch (...) {
    }
    // An error without a message of its own says so in the chosen language.
    return gettext::Translate(L"Errore imprevisto.");
}

void Application::HandleException()
{
    const std::wstring text = ExceptionText(std::current_exception());
    // The caption is the title set by SetTitle, or a built-in name when none has been set.
    MessageBoxW(
        ActiveFormHandle(), text.c_str(), g_title.empty() ? L"KeltoCleaner" : g_title.c_str(), MB_OK | MB_ICONERROR);
}

} // namespace kc::vcl
