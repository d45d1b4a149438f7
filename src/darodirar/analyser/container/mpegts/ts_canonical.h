// The report stream of a transport-stream record: its legacy text fields and structured facts
// merged into one canonical stream, and the late corrections of a stream already built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/mpegts/ts_scan.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser::mpegts {

// Facts by name; duration-like names keep milliseconds as their canonical value and the seconds
// as their projection.
struct mpegTSStructuredFacts {
  canonicalStructuredFacts facts;
  void Set(std::string_view name, std::string_view value);
  void Delete(std::string_view name);
  std::string Projection(std::string_view name) const { return facts.Projection(name); }
};

// The sample aspect ratio an AVC or HEVC record's SPS gives, when it is not square.
h264SAR tsStreamSampleAspect(const tsStream& s);

std::string canonicalMPEGTSStructuredValue(std::string_view name, std::string_view value);
std::string mpegTSStructuredTextLabel(std::string_view name);

// stream, facts and extra may be null (caption and Menu streams have no record).
Stream buildCanonicalMPEGTSStream(std::string_view kind, const tsStream* stream, const std::vector<Field>& fields,
                                  const mpegTSStructuredFacts* facts, const structuredNode* extra, bool bdav);

void replaceMPEGTSCanonicalSnapshotField(Stream* stream, std::string_view name, std::string_view value,
                                         std::string_view label, std::string_view text);

}  // namespace pomex::darodirar::analyser::mpegts
