// Stored forms shared by the repository tables: time text and list text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace pomex::db {

// RFC 3339 with up to nine fractional digits; a zero time becomes the current time in UTC.
std::string timeTextOrNow(const Time& t);
// The parsed time, or the zero time for an empty or unreadable text.
Time parseTimeText(std::string_view text);

// A SQL expression ordering the time text in column by the instant it names (nanoseconds since
// the epoch), whatever zone each text was written in. column is one of our own column names.
std::string instantKey(std::string_view column);

// The text without surrounding white space, as names and keys are stored.
std::string trimmedText(std::string_view s);
// A diagnostic text as it is stored (a failure's reason): trimmed, its secrets masked and its
// control characters written as escapes, as every log line is.
std::string diagnosticText(std::string_view s);
// Empty or only white space.
bool isBlankText(std::string_view s);
// An upload time in RFC 3339 (UTC), or "" when it is the zero time.
std::string uploadedTimeText(const Time& t);

std::string encodeStringList(const std::vector<std::string>& items);
std::string encodeFileList(const std::vector<std::string>& items);
// Reads the first JSON value only; "" and "null" give an empty list.
Result<std::vector<std::string>> decodeStringList(std::string_view text);
// The whole text must be one JSON array of strings (or null).
Result<std::vector<std::string>> decodeFileList(std::string_view text);

}  // namespace pomex::db
