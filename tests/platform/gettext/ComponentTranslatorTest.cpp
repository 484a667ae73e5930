/*
 * Drives ComponentTranslator over a small tree of FakeComponent objects, with de and en catalogues
 * taken from a container appended to a program file in a temporary folder. The translator sees the
 * tree only through the Translatable interface: class chain, property names, get and set of each
 * property's list of texts, and children. The fixture registers one ignored class and one ignored
 * class property, so tests check both what changes and what must stay untouched. Later tests
 * switch language and refresh, to check which texts count as originals.
 */
#include "platform/gettext/ComponentTranslator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "tests/platform/gettext/ContainerBuilder.h"
#include "tests/platform/gettext/MoBuilder.h"
#include "tests/support/TestTempFolder.h"
#include "platform/gettext/Gettext.h"
#include "platform/gettext/GlobalIgnore.h"

namespace gt = kc::gettext;
namespace fs = std::filesystem;

namespace {

// A component with a class chain, some text properties and owned children: what a form of
// the component layer looks like to the translation platform.
class FakeComponent : public gt::Translatable {
public:
    // Properties are fixed at construction: Prop and the getters use map::at, so an unknown name
    // throws instead of adding a property.
    FakeComponent(std::vector<std::string> chain, std::map<std::string, std::vector<std::wstring>> props)
        : chain_(std::move(chain))
        , props_(std::move(props))
    {
    }

    // The child is owned by this component; the returned reference stays valid as more children
    // are added, since the vector moves only the unique_ptr, not the object it holds.
    FakeComponent& Add(std::unique_ptr<FakeComponent> child)
    {
        children_.push_back(std::move(child));
        return *children_.back();
    }
    std::vector<std::wstring>& Prop(const std::string& name) { return props_.at(name); }
    // Counts writes through SetTranslatableProperty, so a test can prove that the translator never
    // wrote to a component.
    int sets = 0;

    std::vector<std::string> TranslationClassChain() const override { return chain_; }
    // Names come back in the map's sorted order, not in the order they were given.
    std::vector<std::string> TranslatableProperties() const override
    {
        std::vector<std::string> names;
        for (const auto& [name, value] : props_)
            names.push_back(name);
        return names;
    }
    std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const override
    {
        return props_.at(name);
    }
    void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) override
    {
        props_.at(name) = value;
        ++sets;
    }
    // Non-owning pointers, in the order the children were added.
    std::vector<gt::Translatable*> TranslatableChildren() const override
    {
        std::vector<gt::Translatable*> out;
        for (const auto& c : children_)
            out.push_back(c.get());
        return out;
    }

private:
    std::vector<std::string> chain_;
    std::map<std::string, std::vector<std::wstring>> props_;
    std::vector<std::unique_ptr<FakeComponent>> children_;
};

std::unique_ptr<FakeComponent> Make(
    std::vector<std::string> chain, std::map<std::string, std::vector<std::wstring>> props)
{
    return std::make_unique<FakeComponent>(std::move(chain), std::move(props));
}

// Prepends the header entry under the empty key, which holds the UTF-8 charset the platform
// checks.
std::string Catalogue(const std::vector<kc::test::MoEntry>& entries)
{
    std::vector<kc::test::MoEntry> all = {{"", kc::test::Utf8Header()}};
    all.insert(all.end(), entries.begin(), entries.end());
    return kc::test::BuildMo(all);
}

class TreeTranslation : public testing::Test {
protected:
    // The platform and the ignore lists are global, so both are reset before anything is
    // registered; the problem handler turns any reported problem into a failure.
    void SetUp() override
    {
        gt::ResetTranslationPlatform();
        gt::ResetGlobalIgnoreLists();
        // TADOConnection is ignored as a whole class, TEdit only for its Text property.
        gt::GlobalIgnoreClass("TADOConnection");
        gt::GlobalIgnoreClassProperty("TEdit", "Text");
        gt::SetProblemHandler([](const std::wstring&, const std::wstring&) { ADD_FAILURE() << "no problem expected"; });
        folder = kc::test::ProcessTempFolder("kc-tree-translation");
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Both catalogues also map "C:\\" (to "D:\\" and "E:\\"), so an ignored Text that keeps
        // "C:\\" was really skipped, not merely missing from the catalogue.
        const std::string container = gt::BuildContainer({
            {"locale\\de\\lc_messages\\default.mo",
                Catalogue({{"Avanti", "Weiter"}, {"C:\\", "D:\\"}, {"Connessione", "Verbindung"}, {"Lingua", "Sprache"},
                    {"Ricerca rapida", "Schnelle Suche"}, {"Ricerca avanzata", "Erweiterte Suche"}})},
            {"locale\\en\\lc_messages\\default.mo",
                Catalogue({{"Avanti", "Next"}, {"C:\\", "E:\\"}, {"Connessione", "Connection"}, {"Lingua", "Language"},
                    {"Ricerca rapida", "Fast search"}, {"Ricerca avanzata", "Advanced search"}})},
        });
        // The "MZ" bytes come first because a container at position 0 of the file does not count.
        std::ofstream(folder / "Program.exe", std::ios::binary) << "MZ" << container;
        gt::UseProgramFile(folder / "Program.exe");

        // form owns button, radio, edit and connection; connection owns nested. The raw pointers
        // below point into objects that form owns.
        form = Make({"TMyForm", "TForm", "TComponent"}, {{"Caption", {L"Lingua"}}});
        button = &form->Add(Make({"TButton", "TControl"}, {{"Caption", {L"Avanti"}}, {"Hint", {L""}}}));
        radio = &form->Add(
            Make({"TRadioGroup", "TControl"}, {{"Items", {L"Ricerca rapida", L"Ricerca avanzata", L"Altro"}}}));
        edit = &form->Add(Make({"TLabeledEdit", "TEdit", "TControl"}, {{"Text", {L"C:\\"}}, {"Hint", {L"Avanti"}}}));
        connection = &form->Add(Make({"TADOConnection", "TComponent"}, {{"Name", {L"Connessione"}}}));
        nested = &connection->Add(Make({"TLabel", "TControl"}, {{"Caption", {L"Connessione"}}}));
    }
    void TearDown() override
    {
        gt::ResetTranslationPlatform();
        gt::ResetGlobalIgnoreLists();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path folder;
    std::unique_ptr<FakeComponent> form;
    FakeComponent *button, *radio, *edit, *connection, *nested;
};

TEST_F(TreeTranslation, TranslatesTheTreeExceptIgnoredClassesAndProperties)
{
    gt::UseLanguage("de");
    gt::ComponentTranslator translator;
    translator.TranslateComponent(*form);
    EXPECT_EQ(form->Prop("Caption"), std::vector<std::wstring>{L"Sprache"});
    EXPECT_EQ(button->Prop("Caption"), std::vector<std::wstring>{L"Weiter"});
    // "Altro" has no catalogue entry, so only the first two items change.
    EXPECT_EQ(radio->Prop("Items"), (std::vector<std::wstring>{L"Schnelle Suche", L"Erweiterte Suche", L"Altro"}));
    // TLabeledEdit descends from TEdit: its Text is ignored, its other properties are not.
    EXPECT_EQ(edit->Prop("Text"), std::vector<std::wstring>{L"C:\\"});
    // The Hint of the same component is translated: "Avanti" becomes "Weiter".
    EXPECT_EQ(edit->Prop("Hint"), std::vector<std::wstring>{L"Weiter"});
    // An ignored class keeps all its texts; the components it owns are still translated.
    EXPECT_EQ(connection->Prop("Name"), std::vector<std::wstring>{L"Connessione"});
    EXPECT_EQ(nested->Prop("Caption"), std::vector<std::wstring>{L"Verbindung"});
    // Not a single write: an ignored class's properties are not even set back to their own values.
    EXPECT_EQ(connection->sets, 0);
}

TEST_F(TreeTranslation, RefreshTranslatesAgainFromTheOriginals)
{
    gt::UseLanguage("de");
    gt::ComponentTranslator translator;
    translator.TranslateComponent(*form);
    ASSERT_EQ(button->Prop("Caption"), std::vector<std::wstring>{L"Weiter"});

    // en_GB has no catalogue of its own and falls back to en.
    gt::UseLanguage("en_GB");
    translator.RefreshTranslation(*form);
    EXPECT_EQ(form->Prop("Caption"), std::vector<std::wstring>{L"Language"});
    EXPECT_EQ(button->Prop("Caption"), std::vector<std::wstring>{L"Next"});
    EXPECT_EQ(radio->Prop("Items"), (std::vector<std::wstring>{L"Fast search", L"Advanced search", L"Altro"}));
    // Still "C:\\", where a translated Text would read "E:\\".
    EXPECT_EQ(edit->Prop("Text"), std::vector<std::wstring>{L"C:\\"});

    // A language without catalogue brings the Italian originals back.
    gt::UseLanguage("ja");
    translator.RefreshTranslation(*form);
    EXPECT_EQ(button->Prop("Caption"), std::vector<std::wstring>{L"Avanti"});
    EXPECT_EQ(radio->Prop("Items"), (std::vector<std::wstring>{L"Ricerca rapida", L"Ricerca avanzata", L"Altro"}));
}

// A text the program set after the translation is the new original: a refresh translates
// it, and never brings back the text it replaced.
TEST_F(TreeTranslation, TextsChangedByTheProgramBecomeTheNewOriginals)
{
    gt::UseLanguage("de");
    gt::ComponentTranslator translator;
    translator.TranslateComponent(*form);
    // Overwritten after the translation: the refresh below must translate these, not restore
    // "Weiter" or the radio's earlier items.
    button->Prop("Caption") = {L"Lingua"};
    radio->Prop("Items") = {L"Scelta libera"};

    gt::UseLanguage("en");
    translator.RefreshTranslation(*form);
    EXPECT_EQ(button->Prop("Caption"), std::vector<std::wstring>{L"Language"});
    // "Scelta libera" has no entry in the en catalogue, so it stays as the program set it.
    EXPECT_EQ(radio->Prop("Items"), std::vector<std::wstring>{L"Scelta libera"});

    // A component seen for the first time on refresh is simply translated.
    auto& late = form->Add(Make({"TLabel"}, {{"Caption", {L"Avanti"}}}));
    translator.RefreshTranslation(*form);
    EXPECT_EQ(late.Prop("Caption"), std::vector<std::wstring>{L"Next"});
}

} // namespace
