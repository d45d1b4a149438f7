// The report stream of a program-stream record: the structured facts the finaliser decides on,
// written in the structured order of the stream's kind over its canonical builder, with the
// text lines the builder lacks carried over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {
class canonicalStreamBuilder;
}

namespace pomex::darodirar::analyser::mpegps {

// Facts by name in order of first setting; duration-like names keep milliseconds as their
// canonical value and the seconds text as their projection.
struct mpegPSStructuredFacts {
  std::vector<canonicalStructuredFact> values;

  // A repeated name keeps its place and takes the new value; an empty name is ignored.
  void Set(std::string_view name, std::string_view value);
  std::string Projection(std::string_view name) const;
  // Writes every fact into the builder's stream: over an existing structured entry, as a field
  // with its text twin when a text line of its label has a value, else structured only.
  void Apply(canonicalStreamBuilder* builder, const std::vector<Field>& fields) const;
};

std::string canonicalMPEGPSStructuredValue(std::string_view name, std::string_view value);
// The text label a fact takes its display value from; empty when it has none.
std::string_view mpegPSStructuredTextLabel(std::string_view name);

// Adds, as text-only lines, the fields whose label and value the stream does not show yet.
void appendMissingMPEGPSCanonicalText(canonicalStreamBuilder* builder, const std::vector<Field>& fields);

// Facts, missing text lines and the "extra" object, then the snapshot under the policy. An
// empty Stream without a builder.
Stream buildMPEGPSCanonicalSnapshot(canonicalStreamBuilder* builder, const std::vector<Field>& fields,
                                    const mpegPSStructuredFacts* facts, const structuredNode* extra,
                                    const canonicalStreamPolicy& policy);

// The format fields of an AVC stream found under an MPEG video stream id.
void fillCanonicalMPEGPSH264(canonicalStreamBuilder* builder, const psStream* stream);

// A bit rate rounded to 1 kb/s, or to 100 kb/s from 10 Mb/s up; empty when not above 0.
std::string roundedMPEGPSBitRate(double bitRate);

}  // namespace pomex::darodirar::analyser::mpegps
