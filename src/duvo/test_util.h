// Helpers for the parser tests.
#pragma once

#include <string>
#include <vector>

#include "duvo/parser.h"

namespace pomex::duvo::testutil {

// "Type=v0|v1|..." for each tag, joined by blanks.
inline std::string Dump(const std::vector<Tag>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out += ' ';
    out += String(t.TagType()) + "=";
    for (size_t i = 0; i < t.Values().size(); ++i) {
      if (i) out += '|';
      out += t.Values()[i];
    }
  }
  return out;
}

inline std::string DumpName(std::string_view name) { return Dump(DefaultParser().Parse(name).first); }

}  // namespace pomex::duvo::testutil
