// Helpers shared by the TMDB client's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace pomex::metadata::tmdb::internal {

// The elements of obj[key] that are objects, in order; none when it is not an array.
std::vector<const json::Value*> Items(const json::Value& obj, std::string_view key);
// The texts of obj[key], skipping elements that are not texts.
std::vector<std::string> Texts(const json::Value& obj, std::string_view key);
// The member as an object; an empty object when missing or of another kind.
const json::Value& Object(const json::Value& obj, std::string_view key);

// The year in a date's first four characters (when the text is longer than three); else 0.
int64_t ParseYear(std::string_view date);
// The item's title, or its name when the title is empty.
std::string ItemTitle(const json::Value& item);
// The item's original title, or its original name when that is empty.
std::string ItemOriginalTitle(const json::Value& item);
// The first non-blank text, untrimmed; "" when all are blank.
std::string FirstNonBlank(std::initializer_list<std::string_view> texts);

// Logs a failure that its caller turns into "no result" and tells the user, unless the caller
// ended the context itself.
void NoteSwallowedFailure(const Context& ctx, api::Logger& logger, std::string_view what, const Error& err);

// Cache paths whose lock is held or awaited right now.
size_t CacheLockCountForTest();

}  // namespace pomex::metadata::tmdb::internal
