// Reading JSON back in the logging library's tests: nlohmann/json's parser, which is strict
// where it matters here (a string with a raw control character or bytes that are no UTF-8,
// a trailing comma, text after the value are errors), so that a line it accepts is JSON.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace logtest {

// AText parsed as one JSON value; a parse error fails the current test and gives null.
inline nlohmann::json ParseJson(std::string_view AText)
{
    try {
        return nlohmann::json::parse(AText);
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "not JSON (" << e.what() << "): " << AText;
        return nullptr;
    }
}

// The names of an object's members, in the order the text gives them.
inline std::vector<std::string> MemberNames(std::string_view AText)
{
    std::vector<std::string> names;
    const auto callback = [&](int ADepth, nlohmann::json::parse_event_t AEvent, nlohmann::json& AValue) {
        if (ADepth == 1 && AEvent == nlohmann::json::parse_event_t::key)
            names.push_back(AValue.get<std::string>());
        return true;
    };
    try {
        [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(AText, callback);
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "not JSON (" << e.what() << "): " << AText;
    }
    return names;
}

} // namespace logtest
