// Reading a canonical seed the way the report projects it, for the seed tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser::seedtest {

inline Stream streamOf(std::vector<fieldEntry> seed, const std::string& kind = "Audio") {
  Stream s;
  s.Kind = kind;
  s.canonicalSeed = std::move(seed);
  return s;
}

// The structured value of key, "" when absent.
inline std::string value(const Stream& s, const std::string& key) {
  return canonicalSeedValue(s, key).value_or("<none>");
}
inline std::string text(const Stream& s, const std::string& label) {
  return canonicalSeedTextValue(s, label).value_or("<none>");
}
// Whether the first structured entry of key is shown in XML too.
inline std::optional<bool> inXML(const Stream& s, const std::string& key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (isStructuredMatch(e, key)) return e.Options.ShowXML;
  }
  return std::nullopt;
}
inline int decimalsOf(const Stream& s, const std::string& key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (isStructuredMatch(e, key)) return e.StructuredDecimals;
  }
  return -1;
}

}  // namespace pomex::darodirar::analyser::seedtest
