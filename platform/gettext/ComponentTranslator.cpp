/*
 * Walks a component tree and sets each text property to the translation of its remembered
 * original; both public entry points run the same walk. The memory, keyed by component address and
 * property name, keeps each property's original and the value last set. Forget erases one
 * component's memory.
 */
#include "platform/gettext/ComponentTranslator.h"

#include "platform/gettext/Gettext.h"
#include "platform/gettext/GlobalIgnore.h"

namespace kc::gettext {

void ComponentTranslator::TranslateComponent(Translatable& root)
{
    Walk(root);
}

void ComponentTranslator::RefreshTranslation(Translatable& root)
{
    Walk(root);
}

void ComponentTranslator::Forget(const Translatable* component)
{
    remembered_.erase(component);
}

// Depth first, the component before its children, in creation order.
void ComponentTranslator::Walk(Translatable& component)
{
    const std::vector<std::string> chain = component.TranslationClassChain();
    auto& properties = remembered_[&component];
    for (const std::string& name : component.TranslatableProperties()) {
        if (IsGloballyIgnored(chain, name))
            continue;
        const std::vector<std::wstring> current = component.GetTranslatableProperty(name);
        auto it = properties.find(name);
        // A value unlike the one last set means the program changed it, so it becomes the new
        // original. For example, a caption the program reset to "Salva" after "Save" was set is
        // translated from "Salva".
        if (it == properties.end() || it->second.lastSet != current)
            it = properties.insert_or_assign(name, Remembered{current, {}}).first;
        std::vector<std::wstring> translated;
        translated.reserve(it->second.original.size());
        for (const std::wstring& line : it->second.original)
            translated.push_back(Translate(line));
        if (translated != current)
            component.SetTranslatableProperty(name, translated);
        it->second.lastSet = translated;
    }
    for (Translatable* child : component.TranslatableChildren())
        if (child != nullptr)
            Walk(*child);
}

} // namespace kc::gettext
