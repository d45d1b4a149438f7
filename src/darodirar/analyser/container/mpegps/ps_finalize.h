// The report of a program-stream parse: the streams built from the parser's records and the
// container values; and the single-file entry.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/container/mpegps/ps_windows.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegps {

struct psParseResult {
  ContainerInfo info;
  std::vector<Stream> streams;
  bool found = false;
};

// Sorts the parser's stream order and writes the derived durations and modes back into its
// records; found is always true.
psParseResult finalizeMPEGPS(psStreamParser& parser, int64_t fileSize, const mpegPSOptions& options);

// GOP lengths to counts: variable when the most frequent length covers less than 90 %.
bool dvdMPEG2GOPIsVariable(const std::map<int, int>& counts);

// One program-stream file through its read plan; the zero result when nothing was found.
psParseResult ParseMPEGPSWithOptions(mediaFile& file, int64_t size, mpegPSOptions options);

}  // namespace pomex::darodirar::analyser::mpegps
