// The log inserter base: only the names of the clearing modes live here.
#include "logging/database/DBLogInserter.h"

namespace kclog {

const char* ClearLogWhenName(TClearLogWhen AValue)
{
    switch (AValue) {
    case clOnFirstLog: return "clOnFirstLog";
    case clOnRequest: return "clOnRequest";
    case clNever: break;
    }
    return "clNever";
}

bool TryClearLogWhenFromName(std::string_view AName, TClearLogWhen& AValue)
{
    for (TClearLogWhen v : {clNever, clOnFirstLog, clOnRequest}) {
        if (SameText(AName, ClearLogWhenName(v))) {
            AValue = v;
            return true;
        }
    }
    return false;
}

} // namespace kclog
