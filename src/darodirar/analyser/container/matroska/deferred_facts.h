// Facts the Matroska parser holds back on a track's stream until the end of parsing, then
// writes into the stream's canonical seed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct matroskaDeferredFact {
  fieldName name;
  std::string value;
};

struct matroskaDeferredFacts {
  std::vector<matroskaDeferredFact> values;

  // Replaces the fact of that name in place, or appends it; empty names and values are ignored.
  void Set(std::string_view name, std::string_view value);
  // The value of the fact of that name, or empty text.
  std::string Value(std::string_view name) const;
  // Writes the facts into the stream's seed (values the seed lacks; "StreamOrder" always) and
  // detaches them from the stream.
  void ApplyToStream(Stream* stream) const;
};

// Applies every stream's facts and refreshes its public view, in list order.
void finalizeMatroskaDeferredFacts(std::vector<Stream>* streams);

}  // namespace pomex::darodirar::analyser
