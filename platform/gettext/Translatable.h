// What the translation platform needs of a component tree, and nothing more: the component
// layer's components implement this, so the platform can translate (and re-translate) a
// form without knowing the controls behind it.
#pragma once
#include <string>
#include <vector>

namespace kc::gettext {

class Translatable {
public:
    virtual ~Translatable() = default;

    // The component's class name first, then its ancestors' up to the root class
    // (for example "TEdit", "TCustomEdit", "TWinControl", "TControl", "TComponent",
    // "TPersistent"). Global ignore registrations for a class cover its descendants.
    virtual std::vector<std::string> TranslationClassChain() const = 0;

    // Names of the component's text properties ("Caption", "Text", "Hint", "Items",
    // "Lines", "Title", "Subtitle", ...).
    virtual std::vector<std::string> TranslatableProperties() const = 0;

    // A property's value: one element for plain text properties, one per line for list
    // properties (Items, Lines).
    virtual std::vector<std::wstring> GetTranslatableProperty(const std::string& name) const = 0;
    virtual void SetTranslatableProperty(const std::string& name, const std::vector<std::wstring>& value) = 0;

    // The components this one owns, in creation order.
    virtual std::vector<Translatable*> TranslatableChildren() const = 0;
};

} // namespace kc::gettext
