// The catalogues the program carries, as the build compiled them from locale/*.po.
#include "platform/gettext/MoCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gettext/CatalogueContainer.h"
#include "tests/support/TestTempFolder.h"
#include "i18n/Languages.h"

using kc::gettext::MoCatalogue;

namespace {

// The catalogues the program carries: the language table's codes, in code order (the
// order of the container's table).
const std::vector<std::string> kLanguages = [] {
    std::vector<std::string> codes;
    for (const kc::LanguageInfo& language : kc::kLanguages)
        codes.emplace_back(language.code);
    // Sorting puts the codes in the order the container's table uses. The packer test relies on
    // this when it passes the languages to the packer and then checks the i-th entry against
    // kLanguages[i].
    std::sort(codes.begin(), codes.end());
    return codes;
}();

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path MoPath(const std::string& lang)
{
    // KC_CATALOGUE_DIR comes from the build. For "en" this gives <dir>/en/LC_MESSAGES/default.mo.
    return std::filesystem::path(KC_CATALOGUE_DIR) / lang / "LC_MESSAGES" / "default.mo";
}

std::optional<MoCatalogue> Load(const std::string& lang)
{
    // An empty optional means Parse rejected the file's bytes, which includes a file that could
    // not be read. Callers check this with ASSERT_TRUE.
    return MoCatalogue::Parse(ReadAll(MoPath(lang)));
}

std::size_t CountOf(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    // Searching again from p + 1 also counts overlapping matches. For example, "%s%s" holds two
    // "%s", and "\n\n\n" holds two "\n\n".
    for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(ShippedCatalogues, EnglishHoldsTheWizardTextsAsWritten)
{
    const auto loaded = Load("en");
    ASSERT_TRUE(loaded.has_value());
    const MoCatalogue& en = *loaded;
    const std::pair<const char*, const char*> table[] = {
        {"Programma di rimozione componenti %s", "%s component removal program"},
        {"Benvenuti nel programma di rimozione dei componenti della suite %s",
            "Welcome to the removal program for %s suite components"},
        {"Tipo di ricerca", "Search type"},
        {"Scegliere il tipo di ricerca che si preferisce.", "Please select a search type."},
        {"Ricerca rapida", "Fast search"},
        {"Ricerca avanzata", "Advanced search"},
        {"Scelta dei componenti", "Choose components"},
        {"Selezionare i componenti della suite che si desidera rimuovere.", "Selection of components to remove:"},
        {"Selezionare almeno un componente della suite che si desidera rimuovere:",
            "Please select at least a suite component to remove:"},
        {" Motore OLAP ", " OLAP engine "},
        {"Ricerca nel percorso:", "Search in the path:"},
        {"Componenti individuati nel sistema", "Components found"},
        {"I seguenti componenti verranno deregistrati dal sistema e rimossi.",
            "The following components will be unregistered from system and removed."},
        {"File che verrano rimossi:", "Files that will be removed:"},
        {"Cartella:", "Folder:"},
        {"- Inizio ricerca file", "- Starting file search"},
        {"- Ricerca file terminata", "- File search completed"},
        {"- Nessun file da ricercare", "- No file to search for"},
        {"Rimozione dei componenti", "Component removal"},
        {"Completamento della procedura di rimozione dei componenti", "About to complete component removal"},
        {"Attendere mentre vengono effettuate le operazioni conclusive.",
            "Please wait until final operations are completed."},
        {"Sei veramente sicuro di voler rimuovere i componenti della suite %s?",
            "Proceed with %s suite component removal?"},
        {"Seleziona una cartella in cui ricercare i componenti della suite %s:",
            "Please select a folder to look for %s suite components in:"},
        {"Confermi l'uscita dal programma?", "Exiting program, proceed?"},
        {"Alla &prima pagina", "To first page"},
        {"All'&ultima pagina", "To last page"},
        {"< &Indietro", "< Back"},
        {"&Avanti >", "Next >"},
        {"&Fine", "End"},
        {"A&nnulla", "Cancel"},
        {"Impostazione lingua", "Choose language"},
        {"Lingua", "Language"},
    };
    // Each key is the Italian source text and must map to exactly this English text. The streamed
    // key names the row that failed.
    for (const auto& [key, english] : table)
        EXPECT_EQ(en.Find(key), english) << key;
    // Only the first 60 characters of this long text are compared. value_or("") turns a missing
    // entry into a mismatch rather than a bad access.
    EXPECT_EQ(
        en.Find(
              "Questo programma rimuover\xC3\xA0 dal vostro computer i componenti della suite %s che non erano stati "
              "rimossi dai programmi di disinstallazione.\n\nSi raccomanda di chiudere tutte le altre applicazioni "
              "prima di iniziare la disinstallazione. Questo permetter\xC3\xA0 al programma di disinstallazione di "
              "aggiornare i file di sistema senza dover riavviare il computer.\n\nPer proseguire, scegliere 'Avanti'.")
            .value_or("")
            .substr(0, 60),
        "This program will remove from your computer the %s suite com");
    // Texts that are never translated have no entry to be found by.
    for (const char* fixed : {"C:\\", "%s ActiveX", "%sComponents", "...", "2.1", "English", "Italiano"})
        EXPECT_FALSE(en.Find(fixed).has_value()) << fixed;
}

// All eight catalogues carry the same keys, each translated, with the placeholders and
// the paragraph breaks of the Italian text, and a UTF-8 header naming their language and
// the program's version.
TEST(ShippedCatalogues, EveryLanguageTranslatesEveryText)
{
    // The Italian catalogue's keys are the reference set that every other catalogue must match.
    const auto it = Load("it");
    ASSERT_TRUE(it.has_value());
    std::vector<std::string_view> keys = it->Keys();
    // Keys() gives no order that the test relies on, so both sides are sorted before comparing.
    // The comparison then checks the same keys with the same duplicates, in any order.
    std::sort(keys.begin(), keys.end());
    ASSERT_GE(keys.size(), 38u);
    for (const std::string& lang : kLanguages) {
        SCOPED_TRACE(lang);
        const auto loaded = Load(lang);
        ASSERT_TRUE(loaded.has_value());
        const MoCatalogue& mo = *loaded;
        std::vector<std::string_view> own = mo.Keys();
        std::sort(own.begin(), own.end());
        EXPECT_EQ(own, keys);
        EXPECT_TRUE(mo.DeclaresUtf8());
        EXPECT_EQ(mo.HeaderField("Content-Type"), "text/plain; charset=UTF-8");
        EXPECT_EQ(mo.HeaderField("Language"), lang);
        EXPECT_EQ(mo.HeaderField("Project-Id-Version"), "KeltoCleaner " KC_PROGRAM_VERSION);
        // In an MO catalogue the empty msgid holds the header, which is checked through
        // HeaderField instead, so it is skipped here.
        for (const std::string_view key : keys) {
            if (key.empty())
                continue;
            // A missing entry becomes empty here, which makes the next expectation fail.
            const std::string_view value = mo.Find(key).value_or("");
            EXPECT_FALSE(value.empty()) << key;
            // A key with one %s needs exactly one %s in its translation, so the arguments passed
            // to the format still line up.
            EXPECT_EQ(CountOf(value, "%s"), CountOf(key, "%s")) << key;
            EXPECT_EQ(CountOf(value, "\n\n"), CountOf(key, "\n\n")) << key;
            EXPECT_EQ(value.find('\r'), std::string_view::npos) << key;
            // Apart from these three keys, every Italian value must equal its key.
            if (lang == "it" && key != "Help" && key != "Cancel" && key != "Regional settings") {
                EXPECT_EQ(value, key) << "Italian is the identity";
            }
        }
    }
}

#ifdef KC_PACKER
// The packer appends the eight catalogues in order, in 256-byte table entries, and
// replaces its own earlier container when it runs again on the same file.
TEST(ShippedCatalogues, PackerAppendsTheEightCataloguesInOrder)
{
    const auto dir = kc::test::ProcessTempFolder("kc-packer-test");
    // Leftovers from an earlier run are removed so that the packer only ever sees the fresh image.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto program = dir / "Program.exe";
    const std::string image = "MZ\x90 an executable image of some length " + std::string(1000, 'i');
    std::ofstream(program, std::ios::binary) << image;
    // The program path and each catalogue path are quoted. Each catalogue is passed as
    // code="path", in kLanguages order.
    std::string command = std::string("\"") + KC_PACKER + "\" \"" + program.string() + "\"";
    for (const std::string& lang : kLanguages)
        command += " " + lang + "=\"" + MoPath(lang).string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string once = ReadAll(program);
    // The second run works on the already packed file. Because it replaces its own container, the
    // result must be byte-identical to the first run.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(program), once) << "packing twice gives the same file";

    // The original image bytes must stay untouched at the start of the file.
    ASSERT_EQ(once.substr(0, image.size()), image);
    const auto c = kc::gettext::CatalogueContainer::Read(once);
    ASSERT_EQ(c.Entries().size(), 8u);
    // The first catalogue starts 39 bytes after the image. The image here is 39 + 1000 = 1039
    // bytes, so B = 1078.
    const std::uint64_t B = image.size() + 39;
    std::uint64_t expectedOffset = B;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& e = c.Entries()[i];
        // Entry names use backslashes and a lower-case "lc_messages", unlike the file system path
        // that MoPath builds.
        EXPECT_EQ(e.name, std::string("locale\\") + kLanguages[i] + "\\lc_messages\\default.mo");
        EXPECT_EQ(e.offset, expectedOffset) << "files back to back in table order";
        // Each stored range must be byte-for-byte the compiled .mo file it was taken from.
        EXPECT_EQ(once.substr(e.offset, e.size), ReadAll(MoPath(kLanguages[i])));
        expectedOffset += e.size;
    }
    // Table: after a 46-byte gap, entries 256 bytes apart, then terminator, T, end marker.
    const std::uint64_t T = expectedOffset + 46 - B;
    // After the table come eight 256-byte entries, an 8-byte terminator, the 8-byte T and a
    // 39-byte end marker. With catalogues totalling S bytes, the file is 1078 + S + 46 + 2048 + 55
    // = 3227 + S bytes.
    EXPECT_EQ(once.size(), B + T + 8 * 256 + 8 + 8 + 39);
    // The folder is removed only when every assertion passed. A failed ASSERT returns early and
    // leaves it behind, and the next run deletes it.
    std::filesystem::remove_all(dir);
}
#endif

} // namespace
