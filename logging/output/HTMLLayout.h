// The HTML layout: an HTML 4.01 document whose table holds one row per event. The header
// opens the document and the table, the footer closes them.
//
// The message cell escapes "<" and ">" and then turns "--@@lt@@--" and "--@@gt@@--" into
// real angle brackets, so a caller can put intended mark-up into a message (trusted text
// only); ampersands are left alone. A message of several lines (CR LF, CR or LF) is kept
// preformatted. The user and type cells and the exception text escape "<" and ">" so that
// names supplied by callers cannot inject mark-up; the title and the stack lines, which are
// never mark-up, escape "&" as well.
#pragma once

#include <string>
#include <string_view>

#include "logging/output/Layout.h"

namespace kclog {

class THTMLLayout : public TLayout {
public:
    THTMLLayout();
    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;
    std::string GetContentType() const override { return "text/html"; }
    std::string GetHeader() const override;
    std::string GetFooter() const override;

    // The page title (any text, also empty).
    void SetTitle(std::string_view ATitle);
    const std::string& GetTitle() const { return FTitle; }

private:
    std::string FTitle;
};

} // namespace kclog
