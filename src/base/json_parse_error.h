// The words of a failure to read a JSON document with nlohmann, fit for a message about a
// document that may hold secrets.
#pragma once

#include <exception>
#include <string>

namespace pomex::json {

// The text of an exception thrown while a document was read with nlohmann (cookie files,
// settings, replies of sites and logins): a parse error gives its place and its kind ("syntax
// error at line 1, column 27: invalid string: missing closing quote") and never the text it was
// reading, which nlohmann quotes ("last read: '...'"); any other exception gives its own message.
std::string ParseErrorText(const std::exception& e);

}  // namespace pomex::json
