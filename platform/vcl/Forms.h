// Forms (top-level windows holding controls, shown modeless or modal) and the
// application object (start, main form, message loop, termination).
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/gettext/ComponentTranslator.h"
#include "platform/vcl/Controls.h"

namespace kc::vcl {

class Button;

enum class BorderStyle {
    Single,
    Dialog
};
enum class FormPosition {
    ScreenCenter,
    MainFormCenter
};
enum class CloseAction {
    None,
    Hide,
    Free
};

using CloseEvent = std::function<void(Component* sender, CloseAction& action)>;

// A top-level window. Its window class is named after the form's class, so tools find
// it by class. Construction follows two steps: the constructor builds the controls, then
// AfterConstruction translates the form and runs OnCreate (Form::Create does both).
class Form : public WinControl {
public:
    Form(Component* owner, std::string name, const std::wstring& windowClass, BorderStyle border);
    ~Form() override;

    // Builds a form and completes its construction.
    template <class T, class... A> static std::unique_ptr<T> Create(Component* owner, A&&... args)
    {
        auto form = std::make_unique<T>(owner, std::forward<A>(args)...);
        form->AfterConstruction();
        return form;
    }
    void AfterConstruction();
    // Runs OnDestroy once; to be called before a form is freed.
    void BeforeDestruction();

    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetPosition(FormPosition position) { position_ = position; }

    void Show();
    void Hide();
    // Asks the form to close, as the close box does (OnClose decides).
    void Close();
    // Greys the close box and makes the form deaf to every request to close (the close
    // box, Alt+F4, a WM_CLOSE from anywhere) until it is enabled again; for work that
    // must not be interrupted.
    void SetCloseEnabled(bool enabled);
    bool CloseEnabled() const { return closeEnabled_; }
    // Shows the form modally and returns its modal result once it is set.
    int ShowModal();
    int GetModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool IsModal() const { return modal_; }
    // Translates the form's texts (remembering the originals, so it can be done again in
    // another language).
    gettext::ComponentTranslator& Translator() { return translator_; }

    NotifyEvent OnCreate;
    NotifyEvent OnShow;
    NotifyEvent OnDestroy;
    CloseEvent OnClose;

    std::vector<std::string> ClassChain() const override
    {
        return {"TForm", "TCustomForm", "TScrollingWinControl", "TWinControl", "TControl", "TComponent", "TPersistent"};
    }
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void PlaceOnScreen();
    Button* FindButton(bool wantDefault, bool wantCancel) const;
    BorderStyle border_;
    FormPosition position_ = FormPosition::ScreenCenter;
    int modalResult_ = 0;
    bool modal_ = false;
    bool closeEnabled_ = true;
    bool destroyed_ = false;
    gettext::ComponentTranslator translator_;
};

// Where the translation platform translates a newly built form (its whole component
// tree), before the form's OnCreate runs.
void TranslateNewForm(Form& form);

// The application: one main form and the message loop of the user-interface thread.
class Application {
public:
    static void Initialize();
    static void SetTitle(const std::wstring& title);
    static std::wstring Title();

    // Builds the form; the first form created becomes the main form, which the
    // application owns until it ends.
    template <class T> static void CreateForm(T*& reference)
    {
        auto form = Form::Create<T>(nullptr);
        reference = form.get();
        Adopt(std::move(form));
    }
    static Form* MainForm();

    // Shows the main form and dispatches messages until termination is requested; then
    // frees the main form.
    static void Run();
    // Dispatches every pending message, then returns.
    static void ProcessMessages();
    // Waits for one message and dispatches it.
    static void HandleMessage();
    // Requests the end of the message loop; the caller goes on with its own work.
    static void Terminate();
    static bool Terminated();
    // The exit code the program ends with once the message loop is over (0 unless set).
    static void SetExitCode(int exitCode);
    static int ExitCode();

    // The window of the form the user is working with (owner of message boxes).
    static HWND ActiveFormHandle();
    // Reports an exception that escaped an event handler, as the user sees it.
    static void HandleException();
    // The text HandleException shows for AError: the exception's own message (UTF-8, as
    // every message of the program), or the translated "unexpected error" when it has none.
    static std::wstring ExceptionText(const std::exception_ptr& AError);

private:
    static void Adopt(std::unique_ptr<Form> form);
    static bool Dispatch(MSG& msg);
};

} // namespace kc::vcl
