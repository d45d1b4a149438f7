// Reading imported browser cookies: Netscape cookie files and JSON (an object of names, or a
// list of cookie objects). Only names and values survive.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::trackerauth {

using ParsedCookies = std::map<std::string, std::string>;

// The cookies of a file's content; the file name (may be empty) only helps to tell JSON.
Result<ParsedCookies> ParseCookieContent(std::string_view fileName, std::string_view content);
// A JSON number as Go prints a float64 with %v ("1e+06", "123", "0.5").
std::string FormatJSONNumber(double v);

}  // namespace pomex::trackerauth
