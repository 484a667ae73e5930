// The cube pack's interface texts in the program's languages: the pack's resource string
// table, and one routine per language that fills it from that language's XML document.
//
// A document has the form
//   <?xml version="1.0" encoding="utf-8"?>
//   <Resources CodePage="1252">
//     <StrRes Name="SCancelBtn" Text="Annulla"/>
//     ...
//   </Resources>
// Name is the pack's resource name, Text the translation.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

// The cube pack's resource string table: its built-in texts by resource name. Names are
// compared without regard to the case of ASCII letters.
class TfcResources {
public:
    void Clear();

    // Adds every StrRes entry of an XML document (a later entry with a name already present
    // replaces its text). A malformed document raises Exception naming the fault and leaves
    // the table as it was.
    void LoadFromXml(std::string_view document);

    // The text of a resource; empty when the table has no such name.
    std::wstring Get(std::wstring_view name) const;
    bool Contains(std::wstring_view name) const;
    std::size_t Count() const { return FStrings.size(); }
    // Every resource name, in order ignoring case.
    std::vector<std::wstring> Names() const;
    // The code page named by the last document loaded (0 after Clear).
    int CodePage() const { return FCodePage; }

private:
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    std::map<std::wstring, std::wstring, NoCase> FStrings;
    int FCodePage = 0;
};

// The table the cube pack reads its texts from.
TfcResources& fcResources();

// Each clears the table and loads the language's document into it. Romanian has no text set
// of its own: its document is the English one.
void SetfcItalian();
void SetfcEnglish();
void SetfcGerman();
void SetfcFrench();
void SetfcPortuguese();
void SetfcRomanian();
void SetfcSpanish();

} // namespace kc
