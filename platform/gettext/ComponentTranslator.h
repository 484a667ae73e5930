// Translation of a component tree (a form and everything it owns) through the current
// catalogue, and its re-translation into another language later.
//
// The translator remembers each property's original text, so a tree translated into one
// language can be translated again into another from the originals. A property the
// program has changed since (its value is no longer the one the translator set) gets its
// current value as the new original. The global ignore lists are honoured: a class
// registration covers every property of that class and its descendants, a class-and-
// property registration that one property. Children are visited whatever their parent is.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/gettext/Translatable.h"

namespace kc::gettext {

class ComponentTranslator {
public:
    // Translates every text property of `root` and of the components below it, and
    // remembers the originals. A form runs this once, when it is constructed.
    void TranslateComponent(Translatable& root);

    // Translates the tree again from the remembered originals, with the catalogue in use
    // now. Components not seen before are handled as by TranslateComponent.
    void RefreshTranslation(Translatable& root);

    // Forgets a component that is about to be destroyed, so a later component at the
    // same address starts afresh.
    void Forget(const Translatable* component);

private:
    struct Remembered {
        std::vector<std::wstring> original;
        std::vector<std::wstring> lastSet;
    };
    void Walk(Translatable& component);

    std::map<const Translatable*, std::map<std::string, Remembered>> remembered_;
};

} // namespace kc::gettext
