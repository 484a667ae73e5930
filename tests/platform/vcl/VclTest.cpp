// The component layer in-process, on real windows: wizard navigation and its events,
// per-page button sets, modal results, a form that refuses to close, the error box's text,
// and the text properties a translation walk reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gettext/Gettext.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl/TestForm.h"
#include "platform/vcl/WizardControl.h"

using namespace kc::vcl;
using kc::test::TestForm;

namespace {

// Presses a window's button the way a mouse click reaches it.
void Press(Button* button)
{
    // BM_CLICK is sent, not posted, so the click and every handler it triggers have run before
    // Press returns and the test can check the state at once; a disabled button ignores it.
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
}

// Each test gets a fresh form holding a client-aligned wizard with interior pages A to D, whose
// entries are logged as "page<from".
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before any window is made, here and in every test that builds forms.
        Application::Initialize();
        form = Form::Create<TestForm>(nullptr);
        wizard = form->Make<WizardControl>(form.get(), "Wizard");
        wizard->SetAlign(Align::Client);
        for (const char* name : {"A", "B", "C", "D"})
            pages.push_back(wizard->Make<WizardPage>(wizard, name, WizardPageKind::Interior));
        for (WizardPage* p : pages)
            p->OnEnterPage = [this, p](Component*, WizardPage* from) {
                log.push_back(p->Name() + "<" + (from ? from->Name() : "-"));
            };
        // The form is shown so IsWindowVisible can report on the pages, since it is true only when
        // a window and all its parents are visible.
        form->Show();
    }

    Button* button(WizardButton b) { return wizard->NavigationButton(b); }

    std::unique_ptr<TestForm> form;
    WizardControl* wizard = nullptr;
    std::vector<WizardPage*> pages;
    std::vector<std::string> log;
};

TEST_F(WizardTest, NextAndBackContinueFromThePageAHandlerMovedTo)
{
    // A's Next handler moves on itself (as a fast search passes over a page): the
    // wizard's own step then starts from B, so B is entered but C is where it stops.
    pages[0]->OnNextButtonClick = [this](Component*, bool&) { wizard->SelectNextPage(); };
    // A's handler moves A to B ("B<A"), then the wizard's own step starts from B and goes to C
    // ("C<B").
    Press(button(WizardButton::Next));
    EXPECT_EQ(wizard->ActivePage(), pages[2]);
    EXPECT_EQ(log, (std::vector<std::string>{"B<A", "C<B"}));
    EXPECT_TRUE(IsWindowVisible(pages[2]->Handle()));
    EXPECT_FALSE(IsWindowVisible(pages[1]->Handle()));

    // Cleared so the Back sequence is checked on its own.
    log.clear();
    // C's handler moves to B ("B<C"), and the wizard's own Back then goes from B to A ("A<B").
    pages[2]->OnBackButtonClick = [this](Component*, bool&) { wizard->SelectPriorPage(); };
    Press(button(WizardButton::Back));
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
    EXPECT_EQ(log, (std::vector<std::string>{"B<C", "A<B"}));
}

TEST_F(WizardTest, StopKeepsTheWizardOnThePage)
{
    // Setting stop cancels the wizard's own step, so no page is entered and nothing is logged.
    pages[0]->OnNextButtonClick = [](Component*, bool& stop) { stop = true; };
    Press(button(WizardButton::Next));
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
    EXPECT_TRUE(log.empty());
}

TEST_F(WizardTest, PageShownEventRunsOnceThePageIsOnTheScreen)
{
    bool visibleThen = false;
    bool othersHidden = false;
    int runs = 0;
    // Runs once B is entered and records what the screen looked like at that moment, so a handler
    // that ran before B was shown or A was hidden fails the checks.
    pages[1]->OnPage = [&](Component*) {
        ++runs;
        visibleThen = IsWindowVisible(pages[1]->Handle()) != FALSE;
        othersHidden = !IsWindowVisible(pages[0]->Handle());
    };
    Press(button(WizardButton::Next));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(visibleThen);
    EXPECT_TRUE(othersHidden);
}

TEST_F(WizardTest, ButtonsFollowTheActivePagesSets)
{
    int finishes = 0;
    wizard->OnFinishButtonClick = [&](Component*) { ++finishes; };
    // B shows only Back, Finish and Cancel, so Next and Last disappear on B.
    pages[1]->SetVisibleButtons(Bit(WizardButton::Back) | Bit(WizardButton::Finish) | Bit(WizardButton::Cancel));
    pages[1]->SetEnabledButtons(kAllWizardButtons & ~Bit(WizardButton::Finish));
    // Changing a page that is not on the screen leaves the buttons alone.
    pages[1]->EnableButton(WizardButton::Back, false);
    // While A is active the buttons still follow A's sets.
    EXPECT_TRUE(button(WizardButton::Next)->Visible());
    EXPECT_TRUE(button(WizardButton::Back)->Enabled());

    // On entering B the buttons take B's sets, including the Back disable made while B was off the
    // screen.
    Press(button(WizardButton::Next));
    ASSERT_EQ(wizard->ActivePage(), pages[1]);
    EXPECT_FALSE(button(WizardButton::Next)->Visible());
    EXPECT_TRUE(button(WizardButton::Finish)->Visible());
    EXPECT_FALSE(button(WizardButton::Finish)->Enabled());
    EXPECT_FALSE(button(WizardButton::Back)->Enabled());

    Press(button(WizardButton::Finish)); // disabled: nothing happens
    EXPECT_EQ(finishes, 0);
    // On the active page the change reaches the button at once.
    pages[1]->EnableButton(WizardButton::Finish, true);
    EXPECT_TRUE(button(WizardButton::Finish)->Enabled());
    Press(button(WizardButton::Finish));
    EXPECT_EQ(finishes, 1);
}

TEST_F(WizardTest, StartLastAndCancel)
{
    int cancels = 0;
    wizard->OnCancelButtonClick = [&](Component*) { ++cancels; };
    // Start and Last are shown on A and D so they can be pressed from there.
    pages[0]->SetVisibleButtons(kAllWizardButtons);
    pages[3]->SetVisibleButtons(kAllWizardButtons);
    Press(button(WizardButton::Last));
    EXPECT_EQ(wizard->ActivePage(), pages[3]);
    Press(button(WizardButton::Start));
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
    Press(button(WizardButton::Cancel));
    EXPECT_EQ(cancels, 1);
    // Cancel fires the wizard's event but moves to no other page.
    EXPECT_EQ(wizard->ActivePage(), pages[0]);
}

// A small modal dialog: OK and Cancel buttons with modal results.
class TestDialog : public Form {
public:
    explicit TestDialog(Component* owner)
        : Form(owner, "TestDialog", L"TKcTestDialog", BorderStyle::Dialog)
    {
        SetClientSize(200, 80);
        // ok's OnClick records the modal result it sees, so the test can check the result is set
        // before the handler runs.
        ok = Make<Button>(this, "ok", true);
        ok->SetBounds(10, 40, 75, 25);
        ok->modalResult = mrOk;
        ok->OnClick = [this](Component*) { clickSawResult = GetModalResult(); };
        cancel = Make<Button>(this, "cancel");
        cancel->SetBounds(100, 40, 75, 25);
        cancel->modalResult = mrCancel;
        // Marked as the cancel button, so Escape (WM_COMMAND with IDCANCEL) is answered through it
        // with mrCancel.
        cancel->cancel = true;
    }
    Button* ok;
    Button* cancel;
    // -1 means the OK click handler never ran.
    int clickSawResult = -1;
};

// What the error box of an escaped exception says: the message as written (UTF-8, so
// accented letters stay whole), or the translated "unexpected error" when there is none.
TEST(FormTest, ErrorBoxTextIsTheExceptionsOwnMessage)
{
    // Taken through the same translation as the box, so the expectation follows whatever language
    // is active.
    const std::wstring unexpected = kc::gettext::Translate(L"Errore imprevisto.");
    // The literal is split after \xAB because a following 'C' would otherwise be read as another
    // hex digit; the UTF-8 bytes must come back as the single wide characters shown.
    const std::pair<std::exception_ptr, std::wstring> cases[] = {
        {std::make_exception_ptr(std::runtime_error("Impossibile aprire \xC2\xAB"
                                                    "C:\\perch\xC3\xA9\xC2\xBB")),
            L"Impossibile aprire \u00AB"
            L"C:\\perch\u00E9\u00BB"},
        {std::make_exception_ptr(std::runtime_error("")), unexpected},
        {std::make_exception_ptr(42), unexpected},
        {nullptr, unexpected},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(Application::ExceptionText(error), expected);
}

TEST(FormTest, ShowModalReturnsTheResultOfWhatClosedIt)
{
    Application::Initialize();
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wp;
        bool onOk;
        int expected;
    };
    const Case cases[] = {
        {"OK button", BM_CLICK, 0, true, mrOk},
        {"Cancel button", BM_CLICK, 0, false, mrCancel},
        {"close box", WM_CLOSE, 0, false, mrCancel},
        {"Escape (cancel button)", WM_COMMAND, IDCANCEL, false, mrCancel},
        {"Enter (default button)", WM_COMMAND, IDOK, false, mrOk},
    };
    for (const auto& c : cases) {
        auto dialog = Form::Create<TestDialog>(nullptr);
        HWND target = c.msg == BM_CLICK ? (c.onOk ? dialog->ok : dialog->cancel)->Handle() : dialog->Handle();
        // Posted, not sent, so the message waits in the queue and is handled by the modal loop
        // that ShowModal starts; a send would run before the dialog is modal.
        PostMessageW(target, c.msg, c.wp, 0);
        EXPECT_EQ(dialog->ShowModal(), c.expected) << c.what;
        // Whatever closed the dialog, ShowModal hides it before returning.
        EXPECT_FALSE(IsWindowVisible(dialog->Handle())) << c.what;
        if (c.expected == mrOk && c.msg == BM_CLICK) {
            EXPECT_EQ(dialog->clickSawResult, mrOk) << "the result is set before OnClick runs";
        }
    }
}

TEST(FormTest, AFormWhoseCloseIsDisabledIgnoresEveryRequestToClose)
{
    Application::Initialize();
    auto form = Form::Create<TestForm>(nullptr);
    int asked = 0;
    // Counts each request and refuses it, so the form stays open for the second round and every
    // request reaches the handler.
    form->OnClose = [&](Component*, CloseAction& action) {
        ++asked;
        action = CloseAction::None;
    };
    form->Show();
    // FALSE reads the form's current system menu rather than resetting it to the default.
    auto closeGreyed = [&] {
        return (GetMenuState(GetSystemMenu(form->Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    auto requestClose = [&] {
        SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
        SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); // the close box, Alt+F4
        form->Close();
    };

    form->SetCloseEnabled(false);
    EXPECT_TRUE(closeGreyed());
    requestClose();
    // All three paths (message, system command, Close) are stopped before OnClose is asked.
    EXPECT_EQ(asked, 0) << "nobody is asked while closing is disabled";
    EXPECT_TRUE(IsWindowVisible(form->Handle()));

    form->SetCloseEnabled(true);
    EXPECT_FALSE(closeGreyed());
    requestClose();
    // With closing enabled each of the three requests asks the handler once.
    EXPECT_EQ(asked, 3);
}

TEST(TranslatableTest, TextPropertiesRoundTripThroughTheComponentTree)
{
    Application::Initialize();
    auto form = Form::Create<TestForm>(nullptr);
    auto* wizard = form->Make<WizardControl>(form.get(), "Wizard");
    auto* page = wizard->Make<WizardPage>(wizard, "Page", WizardPageKind::Interior);
    auto* radio = page->Make<RadioGroup>(page, "Radio");
    radio->SetItems({L"uno", L"due"});
    radio->SetItemIndex(1);
    auto* memo = page->Make<Memo>(page, "Memo", true, false, false);

    // The walk reaches the page through the wizard.
    std::vector<kc::gettext::Translatable*> below = form->TranslatableChildren();
    ASSERT_EQ(below.size(), 1u);
    std::vector<kc::gettext::Translatable*> pagesBelow = below[0]->TranslatableChildren();
    // The wizard is the form's only translatable child, and the page is found among the wizard's
    // children.
    EXPECT_NE(std::find(pagesBelow.begin(), pagesBelow.end(), page), pagesBelow.end());

    // A property is set as a list of strings; Title takes one.
    page->SetTranslatableProperty("Title", {L"Titolo"});
    EXPECT_EQ(page->Title(), L"Titolo");
    radio->SetTranslatableProperty("Items", {L"one", L"two"});
    EXPECT_EQ(radio->GetTranslatableProperty("Items"), (std::vector<std::wstring>{L"one", L"two"}));
    // The items are replaced in place, so item 1 stays chosen.
    EXPECT_EQ(radio->ItemIndex(), 1) << "translating the items keeps the choice";
    memo->SetTranslatableProperty("Lines", {L"a", L"", L"c"});
    // The empty middle line is kept, not dropped.
    EXPECT_EQ(memo->Lines(), (std::vector<std::wstring>{L"a", L"", L"c"}));
    memo->AddLine(L"d");
    // Lines added after translation go after the translated ones.
    EXPECT_EQ(memo->Lines(), (std::vector<std::wstring>{L"a", L"", L"c", L"d"}));
}

} // namespace
