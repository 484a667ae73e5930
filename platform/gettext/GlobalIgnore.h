// Process-wide lists of classes and class properties that are never translated.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kc::gettext {

// Never translate any property of this class or of its descendants.
void GlobalIgnoreClass(std::string_view className);
// Never translate this property of this class or of its descendants.
void GlobalIgnoreClassProperty(std::string_view className, std::string_view propertyName);

// Whether a property of a component with this class chain (own class first) is ignored
// by the global lists. Class and property names are compared without regard to case.
bool IsGloballyIgnored(const std::vector<std::string>& classChain, std::string_view propertyName);

// The registrations so far, in order ("TADOConnection", "TAction.Category", ...).
std::vector<std::string> GlobalIgnoredClasses();
std::vector<std::string> GlobalIgnoredClassProperties();

// Empties both lists (tests).
void ResetGlobalIgnoreLists();

} // namespace kc::gettext
