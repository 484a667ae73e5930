#include "base/Exceptions.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Class names and exceptions

namespace {

// A demangled name without the library's own namespace: "kclog::TFileAppender" reads
// "TFileAppender", "std::vector<kclog::TLevel>" reads "std::vector<TLevel>". Only a
// "kclog::" that starts a qualified name goes ("other::kclog::X" stays).
std::string WithoutOwnNamespace(std::string AName)
{
    static constexpr std::string_view kOwn = "kclog::";
    std::size_t at = 0;
    while ((at = AName.find(kOwn, at)) != std::string::npos) {
        const char before = at == 0 ? ' ' : AName[at - 1];
        const bool starts = !(std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == ':');
        if (starts)
            AName.erase(at, kOwn.size());
        else
            at += kOwn.size();
    }
    return AName;
}

} // namespace

// Demangles an Itanium-ABI type name (g++ on Linux and MinGW alike); falls back to the raw
// name when the runtime cannot demangle it. Classes of the library read as their plain
// names, which its diagnostics and stored logs show.
std::string DemangledTypeName(const std::type_info& AType)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name)
        return WithoutOwnNamespace(name.get());
    return AType.name();
}

EListError EListError::IndexOutOfBounds(long long AIndex)
{
    return EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

std::string ExceptionClassName(const std::exception& AException)
{
    return ClassNameOf(AException);
}

std::string ExceptionMessage(const std::exception& AException)
{
    if (auto* own = dynamic_cast<const Exception*>(&AException))
        return own->Message();
    return AException.what();
}

} // namespace kclog
