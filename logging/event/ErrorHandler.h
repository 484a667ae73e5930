// The interface through which an appender reports that it refused an event. The library
// defines only the interface and never installs a handler; an application that wants these
// reports gives its appenders a subclass (TAppender::SetErrorHandler).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/Exceptions.h"

namespace kclog {

class TErrorHandler : public TObject {
public:
    // Reports a fault described by AMsg.
    virtual void Error(std::string_view AMsg) = 0;
    // Reports a fault described by AMsg together with the exception AEx (may be null).
    virtual void Error(std::string_view AMsg, const std::exception* AEx) = 0;
    // Tells the handler the name of the appender that it serves.
    virtual void SetAppender(std::string_view AAppenderName) = 0;
};

} // namespace kclog
