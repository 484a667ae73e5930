// The catalogues the program carries: the interface catalogues appended to KeltoCleaner.exe
// after its executable image as one container, and the name each has in the container's
// table. The container format and its reader belong to the translation platform
// (gettext/CatalogueContainer.h); this unit names them for the program's own code and tools.
#pragma once
#include <string>
#include <string_view>

#include "platform/gettext/CatalogueContainer.h"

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
