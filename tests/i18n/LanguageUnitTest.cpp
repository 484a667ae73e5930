// The names KeltoCleaner registers as never translated: what, and in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/Language.h"
#include "platform/gettext/GlobalIgnore.h"

namespace {

TEST(TranslationIgnoreTest, RegistersTwoClassesAndThirtyThreePairsInOrder)
{
    // Clearing the lists first means both EXPECT_EQ checks see only what TranslationIgnore
    // registers; anything left behind by another test in the same process would add entries and
    // break the exact comparisons.
    kc::gettext::ResetGlobalIgnoreLists();
    kc::TranslationIgnore();
    // Each class is compared by its exact name and in registration order, because the vector
    // comparison is ordered.
    EXPECT_EQ(kc::gettext::GlobalIgnoredClasses(), (std::vector<std::string>{"TADOConnection", "TParam"}));
    // Each pair is written as "Class.Property"; the 33 entries must appear in exactly this order,
    // with TButtonedEdit.Text last.
    const std::vector<std::string> expected = {"TAction.Category", "TADODataSet.CommandText",
        "TADODataSet.ConnectionString", "TADODataSet.DatasetField", "TADODataSet.Filter", "TADODataSet.IndexFieldNames",
        "TADODataSet.IndexName", "TADODataSet.MasterFields", "TADOQuery.CommandText", "TADOQuery.ConnectionString",
        "TADOQuery.DatasetField", "TADOQuery.Filter", "TADOQuery.IndexFieldNames", "TADOQuery.IndexName",
        "TADOQuery.MasterFields", "TADOTable.IndexFieldNames", "TADOTable.IndexName", "TADOTable.MasterFields",
        "TADOTable.TableName", "TAdvRichEdit.Lines", "TControl.HelpKeyword", "TControl.ImeName", "TEdit.Text",
        "TField.DefaultExpression", "TField.DisplayName", "TField.FieldName", "TField.KeyFields",
        "TField.LookupKeyFields", "TField.LookupResultField", "TField.Origin", "TFieldDef.Name", "TNotebook.Pages",
        "TButtonedEdit.Text"};
    EXPECT_EQ(kc::gettext::GlobalIgnoredClassProperties(), expected);

    // A class registration covers descendants: a query's parameters, and a data set's
    // fields only by their own pairs.
    EXPECT_TRUE(kc::gettext::IsGloballyIgnored({"TParam", "TCollectionItem", "TPersistent"}, "Name"));
    // The ancestry list includes TField, and the pair "TField.DisplayName" is registered, so the
    // ignore rule reaches TStringField through that ancestor.
    EXPECT_TRUE(kc::gettext::IsGloballyIgnored({"TStringField", "TField", "TComponent"}, "DisplayName"));
    // TField is not in the class list, so only its listed properties are ignored; DisplayLabel is
    // not among them.
    EXPECT_FALSE(kc::gettext::IsGloballyIgnored({"TStringField", "TField", "TComponent"}, "DisplayLabel"));
    // Resetting again leaves the global lists empty for whatever test runs next.
    kc::gettext::ResetGlobalIgnoreLists();
}

} // namespace
