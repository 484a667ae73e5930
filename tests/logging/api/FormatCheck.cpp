// Compiled by FormatCheck.cmake, once per case: case 0 must compile, every other case must
// be refused by the compiler, since its format does not fit its arguments.
#include "logging/api/LogLibrary.h"

void Call(int ACount, const char* AName)
{
#if KC_CASE == 0
    kclog::TLogLibrary::Infof("{} files in {}", ACount, AName);
    kclog::TLogLibrary::Warnf(kclog::TMessageType("SQL"), "{:>4d}", ACount);
#elif KC_CASE == 1
    kclog::TLogLibrary::Infof("{} files in {}", ACount); // one argument short
#elif KC_CASE == 2
    kclog::TLogLibrary::GetCurrentLogger()->Debugf("{:d}", AName); // a text as a number
#elif KC_CASE == 3
    kclog::TLogLibrary::Errorf("{", ACount); // not a format
#endif
}
