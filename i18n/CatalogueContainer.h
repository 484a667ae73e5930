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

// The name a carried catalogue has in the container's table (the languages are those of
// Languages.h).
inline std::string CarriedCatalogueName(std::string_view code)
{
    return "locale\\" + std::string(code) + "\\lc_messages\\default.mo";
}

} // namespace kc
