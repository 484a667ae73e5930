// The program's catalogue container: the eight interface catalogues appended to
// KeltoCleaner.exe after its executable image, and the reader that finds them again at
// start. The format and its reader belong to the translation platform, which reads the
// container before the disk; this unit names them for the program's own code and tools.
#pragma once
#include <string>
#include <string_view>

#include "gettext/CatalogueContainer.h"

namespace kc {

using gettext::BuildContainer;
using gettext::CatalogueContainer;
using gettext::ContainerEntry;
using gettext::PackedFile;

// The catalogues the program carries, in the container's table order, and the name each
// has in the table.
inline constexpr const char* kCarriedLanguages[] = {"bg", "de", "en", "es", "fr", "it", "pt_BR", "ro"};
inline std::string CarriedCatalogueName(std::string_view code)
{
    return "locale\\" + std::string(code) + "\\lc_messages\\default.mo";
}

} // namespace kc
