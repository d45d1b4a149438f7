// HTML character references: the whole HTML5 table of names, decoded as an HTML parser decodes
// text (legacy names without ";", numeric references with the windows-1252 mapping).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pomex::services::bbcode {

std::string DecodeEntities(std::string_view s);

// The named references ("amp;", "amp", ...), sorted by name, with their replacement texts.
struct htmlEntity {
  std::string_view name;
  std::string_view text;
};
const htmlEntity* htmlEntitiesBegin();
const htmlEntity* htmlEntitiesEnd();
// The longest name that stands without ";".
size_t htmlEntityLongestBareName();

}  // namespace pomex::services::bbcode
