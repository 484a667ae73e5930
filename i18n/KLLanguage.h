// The language unit of KeltoCleaner: what the program registers with the translation
// platform at start, and the one place its own texts are looked up.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace kc {

// Registers the classes and class properties whose texts are never translated: 2 whole
// classes and 33 class-property pairs, in a fixed order.
void TranslationIgnore();

// The program's translated text for an Italian source text. This is the single point
// where message translation hooks in; every user-visible text of the wizard and its
// dialogs goes through it.
std::wstring tr(std::wstring_view text);

// Applies a chosen language at once (the language dialog calls it when its
// ActivateLanguage is on). Installed by the language switch; KeltoCleaner leaves the
// dialog's ActivateLanguage off, so nothing installs it there.
extern std::function<void(int languageId)> LanguageActivator;

} // namespace kc
