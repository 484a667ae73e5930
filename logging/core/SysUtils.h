// The shared helpers, under the name the library's units and its users include. They live in
// base/, the ground the whole project stands on; this header gathers them:
//
//   - base/Exceptions.h: TObject (class name, ToString, Equals), ClassNameOf and the
//     exception hierarchy (Exception, EAssertionFailed, EListError, EConvertError,
//     EInOutError, EDatabaseError).
//   - base/Utf.h: the one strict UTF-8 / UTF-16 / UTF-32 converter and code point helpers.
//   - base/Text.h: ASCII case, trimming, replacing, integer conversion, file names.
//   - base/Format.h: the Delphi-style formatter ("%s", "%0:s", "%1:-5s", "%.40s", "%d", ...).
//   - base/DateTime.h: TDateTime, FormatDateTime, DateTimeToTimestamp, DateTimeToStr.
//   - base/Process.h: thread identifier, computer name, program path and name.
#pragma once

#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Process.h"
#include "base/Text.h"
#include "base/Utf.h"

namespace kclog {

} // namespace kclog
