// libFuzzer target: the JSON layout formats one fuzzed event, made on a thread whose
// context holds fuzzed values. Nothing may crash, and the output is one line that
// nlohmann/json parses (it refuses raw control characters and bytes that are no UTF-8)
// into an object whose texts are the event's: the message as logged, the logger, the type
// (present only when there is one), the level and the context. A text that is UTF-8 comes
// back exactly; in one that is not, each byte that starts no well-formed sequence comes
// back as U+FFFD.
// Seeds: the context values, then the event's texts (message, logger, user, type, exception
// message, stack), each ended by "\ ".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/FuzzSupport.h"
#include "logging/event/ThreadContext.h"
#include "logging/output/JSONLayout.h"

using namespace kclog;

namespace {

using kcfuzz::Check;

// The text as the layout must carry it: every byte that starts no well-formed UTF-8
// sequence replaced by U+FFFD.
std::string Carried(std::string_view AText)
{
    std::string out;
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t cp = 0;
        const std::size_t len = kcfuzz::Utf8SequenceAt(AText, pos, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        out.append(AText.substr(pos, len));
        pos += len;
    }
    return out;
}

// A member that must be a string holding the carried form of AText.
void CheckText(const nlohmann::json& AObject, const char* AName, std::string_view AText, const char* AWhat)
{
    const auto member = AObject.find(AName);
    Check(member != AObject.end() && member->is_string(), AWhat);
    const std::string& read = member->get_ref<const std::string&>();
    Check(read == Carried(AText), AWhat);
    if (kcfuzz::IsStrictUtf8(AText))
        Check(read == AText, AWhat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    // Keys from a small set, so that some pushes shadow others; fuzzed values.
    static const char* const keys[] = {"request", "user", "say \"k\"\\"};
    std::vector<TContextGuard> guards;
    const int pushes = provider.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < pushes; ++i) {
        const std::string value = provider.ConsumeRandomLengthString(64);
        guards.push_back(TThreadContext::Push(keys[provider.ConsumeIntegralInRange<int>(0, 2)], value));
    }
    const kcfuzz::FuzzedEvent fuzzed = kcfuzz::ConsumeEvent(provider);
    const TLoggingEvent& event = *fuzzed.Event;
    // Popping now shows that the event keeps its own copy.
    guards.clear();

    TJSONLayout layout;
    const std::string line = layout.Format(event);
    Check(line.find_first_of("\r\n") == std::string::npos, "one line");
    const nlohmann::json read = nlohmann::json::parse(line, nullptr, false);
    Check(!read.is_discarded(), "the line is JSON");
    Check(read.is_object(), "the line is an object");

    CheckText(read, "message", fuzzed.Message, "message");
    CheckText(read, "logger", event.GetLogger(), "logger");
    CheckText(read, "level", event.GetLevel()->Name(), "level");
    if (event.GetType().empty())
        Check(!read.contains("type"), "no type");
    else
        CheckText(read, "type", event.GetType(), "type");
    Check(read.contains("thread") && read["thread"] == event.GetThreadId(), "thread");
    Check(read.contains("exception") == !event.GetExceptionClassName().empty(), "exception when there is one");
    if (event.GetContext().empty()) {
        Check(!read.contains("context"), "no context");
    } else {
        Check(read.contains("context") && read["context"].is_object(), "context");
        const nlohmann::json& context = read["context"];
        Check(context.size() == event.GetContext().size(), "every key once");
        for (const auto& [key, value] : event.GetContext())
            CheckText(context, key.c_str(), value, "context value");
    }
    return 0;
}
