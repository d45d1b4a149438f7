/*
 * Collects facts about a stream by name and later writes them out in the order of the stream's
 * kind. Each fact holds two texts: the canonical one is what gets written, while the projection
 * only serves to tell how many decimals a duration field should show. Both writers walk the same
 * sorted copy; Apply goes through a builder and leaves existing values alone, ApplyToStream edits
 * the seed of a finished stream and replaces them.
 */
#include "darodirar/analyser/report/structured_facts.h"

#include <algorithm>

#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

// A projection must carry more decimals than the default three to change a field's decimals.
constexpr int64_t kDefaultDecimals = 3;

// Gives 0 for unknown fields and for fields that are not durations, so the callers' test against
// the default skips them. A duration projected as "5.005000" gives 6.
int64_t DurationDecimals(std::string_view kind, const canonicalStructuredFact& fact) {
  fieldSpecLookup spec = structuredFieldSpec(kind, fact.name);
  if (!spec.Found || spec.Spec.Measure != measureDuration) return 0;
  return decimalFractionDigits(fact.projection);
}

}  // namespace

void canonicalStructuredFacts::Set(std::string_view name, std::string_view canonical, std::string_view projection) {
  // A call with an empty part is dropped whole, so an empty value can't erase a fact set earlier.
  if (name.empty() || canonical.empty() || projection.empty()) return;
  for (auto& fact : values) {
    // Updating in place keeps one fact per name, at the position where it was first set.
    if (fact.name == name) {
      fact.canonical = std::string(canonical);
      fact.projection = std::string(projection);
      return;
    }
  }
  values.push_back({std::string(name), std::string(canonical), std::string(projection)});
}

void canonicalStructuredFacts::SetSame(std::string_view name, std::string_view value) { Set(name, value, value); }

std::string canonicalStructuredFacts::Canonical(std::string_view name) const {
  // Searched from the back, so the latest fact wins should the public vector hold a name twice. A
  // missing name gives empty text, which Set itself never stores.
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->name == name) return it->canonical;
  }
  return "";
}

std::string canonicalStructuredFacts::Projection(std::string_view name) const {
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->name == name) return it->projection;
  }
  return "";
}

std::vector<canonicalStructuredFact> canonicalStructuredFacts::ordered(std::string_view kind) const {
  // Sorting a copy leaves the collected order as it was.
  std::vector<canonicalStructuredFact> copy = values;
  const fieldOrderTable& order = structuredOrderForKind(kind);
  // Names that share a position in the kind's order are sorted by name, so the result does not
  // depend on the order in which different facts were set.
  std::stable_sort(copy.begin(), copy.end(), [&](const canonicalStructuredFact& a, const canonicalStructuredFact& b) {
    const int64_t pa = orderPosition(order, a.name);
    const int64_t pb = orderPosition(order, b.name);
    if (pa != pb) return pa < pb;
    return a.name < b.name;
  });
  return copy;
}

void canonicalStructuredFacts::Apply(canonicalStreamBuilder* builder) const {
  if (builder == nullptr || !builder->store) return;
  const storedStream* stream = builder->store->At(builder->ref);
  if (stream == nullptr) return;
  // Copied before the loop, which writes through the builder and so should not rely on the stream
  // pointer.
  const StreamKind kind = stream->Kind;
  for (const auto& fact : ordered(kind)) {
    // A value the builder already has is kept, yet the decimals below are still set for that
    // field.
    if (!builder->HasStructured(fact.name)) builder->DirectStructured(fact.name, fact.canonical);
    const int64_t decimals = DurationDecimals(kind, fact);
    if (decimals > kDefaultDecimals) builder->SetStructuredDecimals(fact.name, static_cast<uint8_t>(decimals));
  }
}

void canonicalStructuredFacts::ApplyToStream(Stream* stream) const {
  if (stream == nullptr) return;
  for (const auto& fact : ordered(stream->Kind)) {
    // Unlike Apply, this replaces a value the seed already has.
    replaceCanonicalSeedFill(stream, fact.name, fact.canonical, "", "");
    const int64_t decimals = DurationDecimals(stream->Kind, fact);
    // The cast keeps the low eight bits, so 256 decimals would become 0, the value the structured
    // projection reads as "use the default". Such a count is left out.
    if (decimals > kDefaultDecimals && static_cast<uint8_t>(decimals) != 0) {
      for (auto& row : stream->canonicalSeed) {
        if (isStructuredMatch(row, fact.name)) {
          row.StructuredDecimals = static_cast<uint8_t>(decimals);
          // The first matching row takes the decimals; later rows of that name are not touched.
          break;
        }
      }
    }
  }
}

}  // namespace pomex::darodirar::analyser
