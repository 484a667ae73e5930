/*
 * Parses per-language XML resource documents held as string constants and loads their StrRes
 * name/text pairs into one process-wide TfcResources table. ResourceReader walks the bytes with a
 * single cursor and collects the root's CodePage and every entry into local vectors before the
 * table is touched. At the first deviation it throws Exception with the byte offset. LoadFromXml
 * merges those entries into a map whose comparator ignores ASCII case. Each Setfc routine clears
 * the shared table returned by fcResources and loads one document into it.
 */
#include "i18n/CubeTexts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Utf.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Text.h"
#include "base/Utf.h"

using namespace kclog;

namespace kc {

namespace {

// ---------------------------------------------------------------------------------------
// The reader of the resource documents. It accepts exactly the shape the documents have
// (declaration, comments, one Resources root holding StrRes elements) and refuses anything
// else, so a damaged document never half-fills the table.

bool IsSpace(char c)
{
    // Only the four XML white-space characters count as blanks; any other control character is
    // treated as content.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only ASCII letters, digits and _ : - . qualify, so a byte of a non-ASCII name ends the name and
// the attribute fails as malformed.
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
        c == '-' || c == '.';
}

// Keeps a view of the text, not a copy, so the viewed bytes must outlive the reader. Every step
// advances the cursor p_ and never moves it back.
class ResourceReader {
public:
    explicit ResourceReader(std::string_view text)
        : s_(text)
    {
    }

    // Both fields hold text already converted from UTF-8 to wide characters.
    struct Entry {
        std::wstring name;
        std::wstring text;
    };

    // Reads the whole document: the code page of the root and the entries in order.
    void Read(int& codePage, std::vector<Entry>& entries)
    {
        // A leading UTF-8 byte order mark is stepped over, so parsing starts at byte 3; without it
        // the mark would not be white space and the root check would fail.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF")
            p_ = 3;
        SkipMisc();
        // OpenTag requires a blank, "/" or ">" right after the name, so "<ResourcesX" is refused
        // here rather than matched as a prefix.
        if (!OpenTag("Resources"))
            Fail("the root element is not Resources");
        std::vector<std::pair<std::string, std::string>> attributes;
        const bool empty = ReadAttributes(attributes);
        // With no CodePage attribute the result stays 0, and other root attributes are ignored.
        // "1252" gives 1252; "0", "70000" or a value TryStrToInt rejects fail.
        codePage = 0;
        for (const auto& [name, value] : attributes) {
            if (name != "CodePage")
                continue;
            long long number = 0;
            if (!TryStrToInt(value, number) || number <= 0 || number > 65535)
                Fail("CodePage is not a code page number");
            codePage = static_cast<int>(number);
        }
        // "<Resources/>" yields no entries and skips the loop; only then is no closing tag needed.
        if (!empty) {
            for (;;) {
                SkipMisc();
                // The loop ends only at "</Resources>". If the text runs out first, CloseTag and
                // OpenTag both return false and the document fails as "an element other than
                // StrRes".
                if (CloseTag("Resources"))
                    break;
                if (!OpenTag("StrRes"))
                    Fail("an element other than StrRes");
                entries.push_back(ReadEntry());
            }
        }
        SkipMisc();
        // Trailing white space, comments and processing instructions are allowed; any other byte
        // after the root fails.
        if (p_ != s_.size())
            Fail("text after the root element");
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        // The offset is the cursor position in bytes from the start of the text, including any
        // skipped byte order mark.
        throw Exception("Cube pack resources: " + what + " (at byte " + std::to_string(p_) + ")");
    }

    // substr stops at the end of the text, so a match that would run past the end just compares
    // unequal instead of throwing.
    bool StartsWith(std::string_view what) const { return s_.substr(p_, what.size()) == what; }

    void SkipSpace()
    {
        while (p_ < s_.size() && IsSpace(s_[p_]))
            ++p_;
    }

    // White space, comments and processing instructions (the XML declaration among them).
    void SkipMisc()
    {
        // Loops because comments and declarations may follow one another with white space between
        // them.
        for (;;) {
            SkipSpace();
            std::string_view close;
            if (StartsWith("<!--"))
                close = "-->";
            else if (StartsWith("<?"))
                close = "?>";
            else
                return;
            // The search starts two bytes in, past the part both openers share.
            const std::size_t end = s_.find(close, p_ + 2);
            if (end == std::string_view::npos)
                Fail("an unterminated comment or declaration");
            p_ = end + close.size();
        }
    }

    // "<name" followed by a blank, "/" or ">".
    bool OpenTag(std::string_view name)
    {
        // after indexes the byte following the name. Checking it against the size first means a
        // text that ends right after "<Resources" returns false rather than reading past the end.
        const std::size_t after = p_ + 1 + name.size();
        if (!StartsWith("<") || s_.substr(p_ + 1, name.size()) != name || after >= s_.size() ||
            !(IsSpace(s_[after]) || s_[after] == '/' || s_[after] == '>'))
            return false;
        p_ = after;
        return true;
    }

    // "</name>" with optional blanks before ">".
    bool CloseTag(std::string_view name)
    {
        // Returns false only when no "</" is here. A closing tag with any other name throws, so
        // "</Resources>" inside an unclosed StrRes fails as a mismatch.
        if (!StartsWith("</"))
            return false;
        if (s_.substr(p_ + 2, name.size()) != name)
            Fail("a closing tag that does not match");
        p_ += 2 + name.size();
        SkipSpace();
        if (!StartsWith(">"))
            Fail("an unterminated closing tag");
        ++p_;
        return true;
    }

    // The attributes up to the end of the start tag; true when the element is empty ("/>").
    bool ReadAttributes(std::vector<std::pair<std::string, std::string>>& out)
    {
        for (;;) {
            // before lets a missing blank be caught: in Name="a"Text="b" SkipSpace does not move,
            // so the second attribute fails. The same check forces a blank between the tag name
            // and the first attribute.
            const std::size_t before = p_;
            SkipSpace();
            if (StartsWith("/>")) {
                p_ += 2;
                return true;
            }
            if (StartsWith(">")) {
                ++p_;
                return false;
            }
            if (p_ == before)
                Fail("attributes not separated by blanks");
            const std::size_t nameStart = p_;
            while (p_ < s_.size() && IsNameChar(s_[p_]))
                ++p_;
            if (p_ == nameStart)
                Fail("a malformed attribute");
            std::string name(s_.substr(nameStart, p_ - nameStart));
            SkipSpace();
            if (!StartsWith("="))
                Fail("an attribute without a value");
            ++p_;
            SkipSpace();
            // Either quote may open the value, and it ends at the next matching quote, so the
            // other quote character may appear inside unescaped.
            if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\''))
                Fail("an attribute value without quotes");
            const char quote = s_[p_++];
            const std::size_t end = s_.find(quote, p_);
            if (end == std::string_view::npos)
                Fail("an unterminated attribute value");
            // The value is decoded before the duplicate check, which compares names exactly, case
            // included.
            std::string value = Decode(s_.substr(p_, end - p_));
            p_ = end + 1;
            for (const auto& seen : out)
                if (seen.first == name)
                    Fail("attribute " + name + " given twice");
            out.emplace_back(std::move(name), std::move(value));
        }
    }

    Entry ReadEntry()
    {
        std::vector<std::pair<std::string, std::string>> attributes;
        const bool empty = ReadAttributes(attributes);
        // The pointers stay valid because attributes is not changed after this. Attributes other
        // than Name and Text are ignored. Text may be empty but must be present.
        const std::string* name = nullptr;
        const std::string* text = nullptr;
        for (const auto& [key, value] : attributes) {
            if (key == "Name")
                name = &value;
            else if (key == "Text")
                text = &value;
        }
        if (!name || name->empty())
            Fail("a StrRes without a Name");
        if (!text)
            Fail("StrRes " + *name + " without a Text");
        // Conversion from UTF-8 happens before the closing tag is checked, so a failing close
        // still throws after this work.
        Entry entry{Utf8ToWide(*name), Utf8ToWide(*text)};
        // A StrRes written with a separate closing tag may hold only white space, comments or
        // processing instructions before "</StrRes>".
        if (!empty) {
            SkipMisc();
            if (!CloseTag("StrRes"))
                Fail("content inside StrRes");
        }
        return entry;
    }

    // An attribute value with its references replaced; line breaks and tabs become blanks,
    // as in any XML attribute.
    std::string Decode(std::string_view raw) const
    {
        std::string out;
        for (std::size_t i = 0; i < raw.size();) {
            const char c = raw[i];
            if (c == '<')
                Fail("'<' inside an attribute value");
            if (c != '&') {
                // Attribute-value normalisation: "a\tb" becomes "a b", and each of CR and LF
                // becomes its own blank, so a CRLF pair yields two blanks.
                out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
                ++i;
                continue;
            }
            // A reference runs to the next semicolon. "&amp;" gives ref "amp" and '&'. "&#233;"
            // passes "233" to CharacterReference and appends its UTF-8 form. "&a b;" is an unknown
            // reference and fails.
            const std::size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos)
                Fail("an unterminated reference");
            const std::string_view ref = raw.substr(i + 1, semi - i - 1);
            if (ref == "amp")
                out.push_back('&');
            else if (ref == "lt")
                out.push_back('<');
            else if (ref == "gt")
                out.push_back('>');
            else if (ref == "quot")
                out.push_back('"');
            else if (ref == "apos")
                out.push_back('\'');
            else if (ref.size() > 1 && ref[0] == '#')
                out += CodePointToUtf8(CharacterReference(ref.substr(1)));
            else
                Fail("an unknown reference &" + std::string(ref) + ";");
            // Resumes after the semicolon, so decoded output is never scanned again and "&amp;lt;"
            // yields "&lt;", not "<".
            i = semi + 1;
        }
        return out;
    }

    char32_t CharacterReference(std::string_view digits) const
    {
        // Only a lowercase "x" marks hex; "&#X41;" fails because 'X' is not a digit. "x41" yields
        // 0x41, that is 65.
        const bool hex = digits[0] == 'x';
        if (hex)
            digits.remove_prefix(1);
        // At most eight digits keeps the value within 32 bits (0xFFFFFFFF or 99999999), so the
        // accumulation cannot overflow before the range check below.
        if (digits.empty() || digits.size() > 8)
            Fail("a malformed character reference");
        unsigned long value = 0;
        for (char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                Fail("a malformed character reference");
            value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        }
        // Zero, values above 0x10FFFF and the surrogate range 0xD800–0xDFFF are refused, so only a
        // code point that can be encoded reaches CodePointToUtf8.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            Fail("a character reference outside Unicode");
        return static_cast<char32_t>(value);
    }

    // s_ is the whole document; p_ is the cursor's byte offset and never exceeds s_.size().
    std::string_view s_;
    std::size_t p_ = 0;
};

// ---------------------------------------------------------------------------------------
// The documents, one per language. They carry the pack's button texts and its most visible
// dialog texts.

constexpr std::string_view kEnglish = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="OK"/>
  <StrRes Name="SCancelBtn" Text="Cancel"/>
  <StrRes Name="sEditBtn" Text="Edit"/>
  <StrRes Name="sAddBtn" Text="Add"/>
  <StrRes Name="sDeleteBtn" Text="Delete"/>
  <StrRes Name="SYesBtn" Text="Yes"/>
  <StrRes Name="SNoBtn" Text="No"/>
  <StrRes Name="SCloseBtn" Text="Close"/>
  <StrRes Name="SApplyBtn" Text="Apply"/>
  <StrRes Name="SHelpBtn" Text="Help"/>
  <StrRes Name="sCubeCaption" Text="Cube"/>
  <StrRes Name="sFieldsCaption" Text="Fields"/>
  <StrRes Name="sRowsCaption" Text="Rows"/>
  <StrRes Name="sColumnsCaption" Text="Columns"/>
  <StrRes Name="sDataCaption" Text="Data"/>
  <StrRes Name="sFilterCaption" Text="Filter"/>
  <StrRes Name="sRowsAndColumns" Text="Rows &amp; columns"/>
  <StrRes Name="sTotal" Text="Total"/>
  <StrRes Name="sGrandTotal" Text="Grand total"/>
  <StrRes Name="sSortAscending" Text="Sort ascending"/>
  <StrRes Name="sSortDescending" Text="Sort descending"/>
  <StrRes Name="sExpandAll" Text="Expand all"/>
  <StrRes Name="sCollapseAll" Text="Collapse all"/>
  <StrRes Name="sSelectAll" Text="Select all"/>
  <StrRes Name="sClearAll" Text="Clear all"/>
  <StrRes Name="sSearch" Text="Search"/>
  <StrRes Name="sNoData" Text="No data"/>
  <StrRes Name="sCount" Text="Count"/>
  <StrRes Name="sSum" Text="Sum"/>
  <StrRes Name="sMin" Text="Minimum"/>
  <StrRes Name="sMax" Text="Maximum"/>
  <StrRes Name="sAverage" Text="Average"/>
  <StrRes Name="sExport" Text="Export"/>
  <StrRes Name="sPrint" Text="Print"/>
  <StrRes Name="sSaveCube" Text="Save cube"/>
  <StrRes Name="sOpenCube" Text="Open cube"/>
</Resources>
)";

// The reader hands attribute bytes to Utf8ToWide, so letters such as "Sì" come out right only when
// the compiler stores these narrow literals as UTF-8. "&amp;" in the texts decodes to a single
// "&".
constexpr std::string_view kItalian = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="OK"/>
  <StrRes Name="SCancelBtn" Text="Annulla"/>
  <StrRes Name="sEditBtn" Text="Modifica"/>
  <StrRes Name="sAddBtn" Text="Aggiungi"/>
  <StrRes Name="sDeleteBtn" Text="Elimina"/>
  <StrRes Name="SYesBtn" Text="Sì"/>
  <StrRes Name="SNoBtn" Text="No"/>
  <StrRes Name="SCloseBtn" Text="Chiudi"/>
  <StrRes Name="SApplyBtn" Text="Applica"/>
  <StrRes Name="SHelpBtn" Text="Guida"/>
  <StrRes Name="sCubeCaption" Text="Cubo"/>
  <StrRes Name="sFieldsCaption" Text="Campi"/>
  <StrRes Name="sRowsCaption" Text="Righe"/>
  <StrRes Name="sColumnsCaption" Text="Colonne"/>
  <StrRes Name="sDataCaption" Text="Dati"/>
  <StrRes Name="sFilterCaption" Text="Filtro"/>
  <StrRes Name="sRowsAndColumns" Text="Righe &amp; colonne"/>
  <StrRes Name="sTotal" Text="Totale"/>
  <StrRes Name="sGrandTotal" Text="Totale generale"/>
  <StrRes Name="sSortAscending" Text="Ordinamento crescente"/>
  <StrRes Name="sSortDescending" Text="Ordinamento decrescente"/>
  <StrRes Name="sExpandAll" Text="Espandi tutto"/>
  <StrRes Name="sCollapseAll" Text="Comprimi tutto"/>
  <StrRes Name="sSelectAll" Text="Seleziona tutto"/>
  <StrRes Name="sClearAll" Text="Deseleziona tutto"/>
  <StrRes Name="sSearch" Text="Cerca"/>
  <StrRes Name="sNoData" Text="Nessun dato"/>
  <StrRes Name="sCount" Text="Conteggio"/>
  <StrRes Name="sSum" Text="Somma"/>
  <StrRes Name="sMin" Text="Minimo"/>
  <StrRes Name="sMax" Text="Massimo"/>
  <StrRes Name="sAverage" Text="Media"/>
  <StrRes Name="sExport" Text="Esporta"/>
  <StrRes Name="sPrint" Text="Stampa"/>
  <StrRes Name="sSaveCube" Text="Salva cubo"/>
  <StrRes Name="sOpenCube" Text="Apri cubo"/>
</Resources>
)";

constexpr std::string_view kGerman = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="OK"/>
  <StrRes Name="SCancelBtn" Text="Abbrechen"/>
  <StrRes Name="sEditBtn" Text="Bearbeiten"/>
  <StrRes Name="sAddBtn" Text="Hinzufügen"/>
  <StrRes Name="sDeleteBtn" Text="Löschen"/>
  <StrRes Name="SYesBtn" Text="Ja"/>
  <StrRes Name="SNoBtn" Text="Nein"/>
  <StrRes Name="SCloseBtn" Text="Schließen"/>
  <StrRes Name="SApplyBtn" Text="Übernehmen"/>
  <StrRes Name="SHelpBtn" Text="Hilfe"/>
  <StrRes Name="sCubeCaption" Text="Würfel"/>
  <StrRes Name="sFieldsCaption" Text="Felder"/>
  <StrRes Name="sRowsCaption" Text="Zeilen"/>
  <StrRes Name="sColumnsCaption" Text="Spalten"/>
  <StrRes Name="sDataCaption" Text="Daten"/>
  <StrRes Name="sFilterCaption" Text="Filter"/>
  <StrRes Name="sRowsAndColumns" Text="Zeilen &amp; Spalten"/>
  <StrRes Name="sTotal" Text="Gesamt"/>
  <StrRes Name="sGrandTotal" Text="Gesamtsumme"/>
  <StrRes Name="sSortAscending" Text="Aufsteigend sortieren"/>
  <StrRes Name="sSortDescending" Text="Absteigend sortieren"/>
  <StrRes Name="sExpandAll" Text="Alle erweitern"/>
  <StrRes Name="sCollapseAll" Text="Alle reduzieren"/>
  <StrRes Name="sSelectAll" Text="Alle auswählen"/>
  <StrRes Name="sClearAll" Text="Auswahl aufheben"/>
  <StrRes Name="sSearch" Text="Suchen"/>
  <StrRes Name="sNoData" Text="Keine Daten"/>
  <StrRes Name="sCount" Text="Anzahl"/>
  <StrRes Name="sSum" Text="Summe"/>
  <StrRes Name="sMin" Text="Minimum"/>
  <StrRes Name="sMax" Text="Maximum"/>
  <StrRes Name="sAverage" Text="Mittelwert"/>
  <StrRes Name="sExport" Text="Exportieren"/>
  <StrRes Name="sPrint" Text="Drucken"/>
  <StrRes Name="sSaveCube" Text="Würfel speichern"/>
  <StrRes Name="sOpenCube" Text="Würfel öffnen"/>
</Resources>
)";

constexpr std::string_view kFrench = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="OK"/>
  <StrRes Name="SCancelBtn" Text="Annuler"/>
  <StrRes Name="sEditBtn" Text="Modifier"/>
  <StrRes Name="sAddBtn" Text="Ajouter"/>
  <StrRes Name="sDeleteBtn" Text="Supprimer"/>
  <StrRes Name="SYesBtn" Text="Oui"/>
  <StrRes Name="SNoBtn" Text="Non"/>
  <StrRes Name="SCloseBtn" Text="Fermer"/>
  <StrRes Name="SApplyBtn" Text="Appliquer"/>
  <StrRes Name="SHelpBtn" Text="Aide"/>
  <StrRes Name="sCubeCaption" Text="Cube"/>
  <StrRes Name="sFieldsCaption" Text="Champs"/>
  <StrRes Name="sRowsCaption" Text="Lignes"/>
  <StrRes Name="sColumnsCaption" Text="Colonnes"/>
  <StrRes Name="sDataCaption" Text="Données"/>
  <StrRes Name="sFilterCaption" Text="Filtre"/>
  <StrRes Name="sRowsAndColumns" Text="Lignes &amp; colonnes"/>
  <StrRes Name="sTotal" Text="Total"/>
  <StrRes Name="sGrandTotal" Text="Total général"/>
  <StrRes Name="sSortAscending" Text="Tri croissant"/>
  <StrRes Name="sSortDescending" Text="Tri décroissant"/>
  <StrRes Name="sExpandAll" Text="Tout développer"/>
  <StrRes Name="sCollapseAll" Text="Tout réduire"/>
  <StrRes Name="sSelectAll" Text="Tout sélectionner"/>
  <StrRes Name="sClearAll" Text="Tout désélectionner"/>
  <StrRes Name="sSearch" Text="Rechercher"/>
  <StrRes Name="sNoData" Text="Aucune donnée"/>
  <StrRes Name="sCount" Text="Nombre"/>
  <StrRes Name="sSum" Text="Somme"/>
  <StrRes Name="sMin" Text="Minimum"/>
  <StrRes Name="sMax" Text="Maximum"/>
  <StrRes Name="sAverage" Text="Moyenne"/>
  <StrRes Name="sExport" Text="Exporter"/>
  <StrRes Name="sPrint" Text="Imprimer"/>
  <StrRes Name="sSaveCube" Text="Enregistrer le cube"/>
  <StrRes Name="sOpenCube" Text="Ouvrir le cube"/>
</Resources>
)";

constexpr std::string_view kPortuguese = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="OK"/>
  <StrRes Name="SCancelBtn" Text="Cancela"/>
  <StrRes Name="sEditBtn" Text="Editar"/>
  <StrRes Name="sAddBtn" Text="Adicionar"/>
  <StrRes Name="sDeleteBtn" Text="Excluir"/>
  <StrRes Name="SYesBtn" Text="Sim"/>
  <StrRes Name="SNoBtn" Text="Não"/>
  <StrRes Name="SCloseBtn" Text="Fechar"/>
  <StrRes Name="SApplyBtn" Text="Aplicar"/>
  <StrRes Name="SHelpBtn" Text="Ajuda"/>
  <StrRes Name="sCubeCaption" Text="Cubo"/>
  <StrRes Name="sFieldsCaption" Text="Campos"/>
  <StrRes Name="sRowsCaption" Text="Linhas"/>
  <StrRes Name="sColumnsCaption" Text="Colunas"/>
  <StrRes Name="sDataCaption" Text="Dados"/>
  <StrRes Name="sFilterCaption" Text="Filtro"/>
  <StrRes Name="sRowsAndColumns" Text="Linhas &amp; colunas"/>
  <StrRes Name="sTotal" Text="Total"/>
  <StrRes Name="sGrandTotal" Text="Total geral"/>
  <StrRes Name="sSortAscending" Text="Ordem crescente"/>
  <StrRes Name="sSortDescending" Text="Ordem decrescente"/>
  <StrRes Name="sExpandAll" Text="Expandir tudo"/>
  <StrRes Name="sCollapseAll" Text="Recolher tudo"/>
  <StrRes Name="sSelectAll" Text="Selecionar tudo"/>
  <StrRes Name="sClearAll" Text="Limpar seleção"/>
  <StrRes Name="sSearch" Text="Pesquisar"/>
  <StrRes Name="sNoData" Text="Sem dados"/>
  <StrRes Name="sCount" Text="Contagem"/>
  <StrRes Name="sSum" Text="Soma"/>
  <StrRes Name="sMin" Text="Mínimo"/>
  <StrRes Name="sMax" Text="Máximo"/>
  <StrRes Name="sAverage" Text="Média"/>
  <StrRes Name="sExport" Text="Exportar"/>
  <StrRes Name="sPrint" Text="Imprimir"/>
  <StrRes Name="sSaveCube" Text="Salvar cubo"/>
  <StrRes Name="sOpenCube" Text="Abrir cubo"/>
</Resources>
)";

constexpr std::string_view kSpanish = R"(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1252">
  <StrRes Name="SOkBtn" Text="Aceptar"/>
  <StrRes Name="SCancelBtn" Text="Cancelar"/>
  <StrRes Name="sEditBtn" Text="Editar"/>
  <StrRes Name="sAddBtn" Text="Añadir"/>
  <StrRes Name="sDeleteBtn" Text="Eliminar"/>
  <StrRes Name="SYesBtn" Text="Sí"/>
  <StrRes Name="SNoBtn" Text="No"/>
  <StrRes Name="SCloseBtn" Text="Cerrar"/>
  <StrRes Name="SApplyBtn" Text="Aplicar"/>
  <StrRes Name="SHelpBtn" Text="Ayuda"/>
  <StrRes Name="sCubeCaption" Text="Cubo"/>
  <StrRes Name="sFieldsCaption" Text="Campos"/>
  <StrRes Name="sRowsCaption" Text="Filas"/>
  <StrRes Name="sColumnsCaption" Text="Columnas"/>
  <StrRes Name="sDataCaption" Text="Datos"/>
  <StrRes Name="sFilterCaption" Text="Filtro"/>
  <StrRes Name="sRowsAndColumns" Text="Filas &amp; columnas"/>
  <StrRes Name="sTotal" Text="Total"/>
  <StrRes Name="sGrandTotal" Text="Total general"/>
  <StrRes Name="sSortAscending" Text="Orden ascendente"/>
  <StrRes Name="sSortDescending" Text="Orden descendente"/>
  <StrRes Name="sExpandAll" Text="Expandir todo"/>
  <StrRes Name="sCollapseAll" Text="Contraer todo"/>
  <StrRes Name="sSelectAll" Text="Seleccionar todo"/>
  <StrRes Name="sClearAll" Text="Borrar selección"/>
  <StrRes Name="sSearch" Text="Buscar"/>
  <StrRes Name="sNoData" Text="Sin datos"/>
  <StrRes Name="sCount" Text="Recuento"/>
  <StrRes Name="sSum" Text="Suma"/>
  <StrRes Name="sMin" Text="Mínimo"/>
  <StrRes Name="sMax" Text="Máximo"/>
  <StrRes Name="sAverage" Text="Promedio"/>
  <StrRes Name="sExport" Text="Exportar"/>
  <StrRes Name="sPrint" Text="Imprimir"/>
  <StrRes Name="sSaveCube" Text="Guardar cubo"/>
  <StrRes Name="sOpenCube" Text="Abrir cubo"/>
</Resources>
)";

// The table is cleared before the parse. A document that throws therefore leaves the table empty
// with code page 0, not holding the previous language.
void Load(std::string_view document)
{
    fcResources().Clear();
    fcResources().LoadFromXml(document);
}

// Only A–Z are shifted: L'Q' becomes L'q', while L'É' and every other code unit pass through
// unchanged.
wchar_t AsciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

// Compares code unit by code unit after ASCII lowering, and on an equal prefix the shorter string
// sorts first. "SOkBtn" and "sokbtn" are neither less than the other, so the map treats them as
// one key; "sMin" sorts before "sMinimum".
bool TfcResources::NoCase::operator()(const std::wstring& a, const std::wstring& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = AsciiLower(a[i]);
        const wchar_t y = AsciiLower(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void TfcResources::Clear()
{
    FStrings.clear();
    FCodePage = 0;
}

void TfcResources::LoadFromXml(std::string_view document)
{
    int codePage = 0;
    std::vector<ResourceReader::Entry> entries;
    // Read fills only these locals, so an exception leaves FStrings and FCodePage exactly as they
    // were.
    ResourceReader(document).Read(codePage, entries);
    for (auto& entry : entries)
        FStrings[std::move(entry.name)] = std::move(entry.text);
    // Overwritten even when the document has no CodePage, which sets it to 0.
    FCodePage = codePage;
}

std::wstring TfcResources::Get(std::wstring_view name) const
{
    // The comparator takes std::wstring, so each lookup first copies the name into one.
    const auto found = FStrings.find(std::wstring(name));
    // Returns a copy. A missing name and an entry whose Text is empty both give an empty string;
    // Contains tells them apart.
    return found == FStrings.end() ? std::wstring() : found->second;
}

bool TfcResources::Contains(std::wstring_view name) const
{
    return FStrings.find(std::wstring(name)) != FStrings.end();
}

std::vector<std::wstring> TfcResources::Names() const
{
    std::vector<std::wstring> names;
    // Map order, so names come out ascending under the case-insensitive comparison.
    for (const auto& entry : FStrings)
        names.push_back(entry.first);
    return names;
}

TfcResources& fcResources()
{
    // Constructed on first call, and C++ initialises it once even under concurrent first calls;
    // every Setfc routine and every reader share this one table.
    static TfcResources table;
    return table;
}

// Each call parses its document again from scratch; nothing from an earlier parse is reused.
void SetfcItalian()
{
    Load(kItalian);
}
void SetfcEnglish()
{
    Load(kEnglish);
}
void SetfcGerman()
{
    Load(kGerman);
}
void SetfcFrench()
{
    Load(kFrench);
}
void SetfcPortuguese()
{
    Load(kPortuguese);
}
void SetfcRomanian()
{
    Load(kEnglish);
}
void SetfcSpanish()
{
    Load(kSpanish);
}

} // namespace kc
