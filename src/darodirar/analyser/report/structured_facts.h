// Stream-level facts collected by name before their stream exists, in canonical and projected
// form, written later in the structured order of the stream's kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

struct canonicalStructuredFact {
  fieldName name;
  std::string canonical;
  std::string projection;
};

struct canonicalStructuredFacts {
  std::vector<canonicalStructuredFact> values;

  void Set(std::string_view name, std::string_view canonical, std::string_view projection);
  void SetSame(std::string_view name, std::string_view value);
  std::string Canonical(std::string_view name) const;
  std::string Projection(std::string_view name) const;
  std::vector<canonicalStructuredFact> ordered(std::string_view kind) const;
  // Writes facts the builder's stream lacks as direct structured values.
  void Apply(canonicalStreamBuilder* builder) const;
  // Writes every fact into the stream's seed, overwriting.
  void ApplyToStream(Stream* stream) const;
};

}  // namespace pomex::darodirar::analyser
