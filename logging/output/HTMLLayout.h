// The HTML layout: an HTML 4.01 document whose table holds one row per event. The header
// opens the document and the table, the footer closes them.
//
// The message cell escapes "&", "<" and ">", so a message is shown as the text it is. Only
// when mark-up is allowed (SetAllowMarkup, off by default) does it then turn "--@@lt@@--"
// and "--@@gt@@--" into real angle brackets, so a program whose messages are all its own can
// put intended mark-up (a link, bold text) into them. A message of several lines (CR LF, CR
// or LF) is kept preformatted. The user and type cells and the exception text escape "<" and ">" so that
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
    // Whether the markers in a message become real angle brackets. Only for layouts whose
    // messages never carry text from outside (user input, file contents, remote data),
    // which could otherwise put mark-up and script into the page.
    void SetAllowMarkup(bool AAllow) { FAllowMarkup = AAllow; }
    bool GetAllowMarkup() const { return FAllowMarkup; }

private:
    std::string FTitle;
    bool FAllowMarkup = false;
};

} // namespace kclog
