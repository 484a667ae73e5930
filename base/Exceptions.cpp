#include "base/Exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

// ---------------------------------------------------------------------------------------
// Class names and exceptions

// Demangles an Itanium-ABI type name (g++ on Linux and MinGW alike); falls back to the raw
// name when the runtime cannot demangle it.
std::string DemangledTypeName(const std::type_info& AType) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  return AType.name();
}

EListError EListError::IndexOutOfBounds(long long AIndex) {
  return EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

std::string ExceptionClassName(const std::exception& AException) {
  return ClassNameOf(AException);
}

std::string ExceptionMessage(const std::exception& AException) {
  if (auto* own = dynamic_cast<const Exception*>(&AException)) return own->Message();
  return AException.what();
}
