/*
 * Keeps two process-wide registration lists, one of class names and one of class and property
 * pairs, which IsGloballyIgnored checks. Registrations only ever append, duplicates included, and
 * only ResetGlobalIgnoreLists empties them.
 */
#include "platform/gettext/GlobalIgnore.h"

#include <algorithm>
#include <cctype>

namespace kc::gettext {
namespace {

struct Lists {
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> properties;
};

Lists& State()
{
    // A function-local static is built on the first call, so it exists whatever order other
    // statics are initialized in.
    static Lists lists;
    return lists;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

void GlobalIgnoreClass(std::string_view className)
{
    State().classes.emplace_back(className);
}

void GlobalIgnoreClassProperty(std::string_view className, std::string_view propertyName)
{
    State().properties.emplace_back(std::string(className), std::string(propertyName));
}

bool IsGloballyIgnored(const std::vector<std::string>& classChain, std::string_view propertyName)
{
    const Lists& s = State();
    // The chain is walked own class first, so a registration for any ancestor matches too. For
    // example, the chain {"TEdit", "TCustomEdit", "TWinControl"} with "twincontrol" registered
    // returns true at the third class.
    for (const std::string& cls : classChain) {
        for (const std::string& ignored : s.classes)
            if (SameText(cls, ignored))
                return true;
        for (const auto& [ignoredClass, ignoredProperty] : s.properties)
            if (SameText(cls, ignoredClass) && SameText(propertyName, ignoredProperty))
                return true;
    }
    return false;
}

std::vector<std::string> GlobalIgnoredClasses()
{
    return State().classes;
}

std::vector<std::string> GlobalIgnoredClassProperties()
{
    std::vector<std::string> out;
    // Each pair is joined as "Class.Property", in registration order.
    for (const auto& [c, p] : State().properties)
        out.push_back(c + "." + p);
    return out;
}

void ResetGlobalIgnoreLists()
{
    State() = Lists{};
}

} // namespace kc::gettext
