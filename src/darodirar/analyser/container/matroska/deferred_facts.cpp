/*
 * Holds named values for a stream while parsing goes on, then moves them into its canonical seed
 * and lets go of them. The finalizer does this stream by stream and refreshes each compatibility
 * snapshot afterwards, so that the snapshot includes the values just written.
 */
#include "darodirar/analyser/container/matroska/deferred_facts.h"

#include <memory>

#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

void matroskaDeferredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  for (auto& fact : values) {
    if (fact.name == name) {
      fact.value = std::string(value);
      return;
    }
  }
  values.push_back({std::string(name), std::string(value)});
}

std::string matroskaDeferredFacts::Value(std::string_view name) const {
  // Set keeps one entry per name, but the list is public; searching from the back lets the latest
  // entry win if a name was appended twice.
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return "";
}

void matroskaDeferredFacts::ApplyToStream(Stream* stream) const {
  if (stream == nullptr) return;
  // Keep the facts alive while the stream lets go of them.
  std::shared_ptr<analyser::matroskaDeferredFacts> hold = stream->matroskaDeferredFacts;
  std::string stream_order;
  for (const auto& fact : values) {
    // Held back until the loop ends, because it skips the check below and replaces a value the
    // seed already has.
    if (fact.name == "StreamOrder") {
      stream_order = fact.value;
      continue;
    }
    if (projectedCanonicalSeedValue(*stream, fact.name)) continue;
    replaceCanonicalSeedFill(stream, fact.name, fact.value, "", "");
  }
  if (!stream_order.empty()) replaceCanonicalSeedFill(stream, "StreamOrder", stream_order, "", "");
  stream->matroskaDeferredFacts.reset();
}

void finalizeMatroskaDeferredFacts(std::vector<Stream>* streams) {
  if (streams == nullptr) return;
  for (auto& stream : *streams) {
    if (stream.matroskaDeferredFacts) {
      std::shared_ptr<analyser::matroskaDeferredFacts> facts = stream.matroskaDeferredFacts;
      facts->ApplyToStream(&stream);
    }
    // Also runs for streams that had no deferred facts.
    refreshCanonicalCompatibilitySnapshot(&stream);
  }
}

}  // namespace pomex::darodirar::analyser
