/*
 * Keeps the program's list of component classes and class properties whose texts the translation
 * layer must skip, and the single wrapper through which the program's own texts are translated.
 * TranslationIgnore only registers names with the gettext ignore functions, and tr forwards to
 * gettext::Translate, so the two share no state here.
 */
#include "KLLanguage.h"

#include "gettext/Gettext.h"
#include "gettext/GlobalIgnore.h"

namespace kc {

// Empty until something assigns it, so a caller must check it before invoking: calling an empty
// std::function throws std::bad_function_call.
std::function<void(int languageId)> LanguageActivator;

void TranslationIgnore()
{
    using gettext::GlobalIgnoreClass;
    using gettext::GlobalIgnoreClassProperty;

    // Database components: connection strings and parameters are data, not interface.
    GlobalIgnoreClass("TADOConnection");
    GlobalIgnoreClass("TParam");

    GlobalIgnoreClassProperty("TAction", "Category");
    // Both dataset classes get the same seven properties, which makes 14 pairs from this nested
    // loop.
    for (const char* dataSet : {"TADODataSet", "TADOQuery"}) {
        for (const char* property : {"CommandText", "ConnectionString", "DatasetField", "Filter", "IndexFieldNames",
                                     "IndexName", "MasterFields"})
            GlobalIgnoreClassProperty(dataSet, property);
    }
    for (const char* property : {"IndexFieldNames", "IndexName", "MasterFields", "TableName"})
        GlobalIgnoreClassProperty("TADOTable", property);
    GlobalIgnoreClassProperty("TAdvRichEdit", "Lines");
    GlobalIgnoreClassProperty("TControl", "HelpKeyword");
    GlobalIgnoreClassProperty("TControl", "ImeName");
    // What the user types or picks in an edit is the user's, not a text of the program.
    GlobalIgnoreClassProperty("TEdit", "Text");
    for (const char* property : {"DefaultExpression", "DisplayName", "FieldName", "KeyFields", "LookupKeyFields",
                                 "LookupResultField", "Origin"})
        GlobalIgnoreClassProperty("TField", property);
    GlobalIgnoreClassProperty("TFieldDef", "Name");
    GlobalIgnoreClassProperty("TNotebook", "Pages");
    GlobalIgnoreClassProperty("TButtonedEdit", "Text");
}

std::wstring tr(std::wstring_view text)
{
    return gettext::Translate(text);
}

} // namespace kc
