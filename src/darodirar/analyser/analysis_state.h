// The working state of one analysis, handed from the driver to the container passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

struct analysisState {
  std::string path;             // as the caller passed it
  AnalyzeOptions options;       // normalised
  int64_t statusSize = 0;       // the file's own size
  int64_t analysisSize = 0;     // the file, or its numbered set or DVD title set
  std::string lastPath;         // the set's last file, or empty
  std::vector<std::string> dvdTitleSet;
  mediaFile* file = nullptr;
  std::vector<uint8_t> head;
  std::string format;
  Stream general;
  ContainerInfo info;
  std::vector<Stream> streams;
  canonicalStructuredFacts facts;
  // The container pass's own last step, run after the finishing every format shares (none
  // when the pass set none), and the notes the pass keeps for it: whether the container listed
  // attachments, and whether General had its stream size and bit-rate mode before finishing.
  void (*endStep)(analysisState& state) = nullptr;
  bool hasAttachmentNames = false;
  bool hadGeneralStreamSize = false;
  bool hadGeneralOverallBitRateMode = false;
};

// A container pass: runs the format's parser on the state's file and turns its results into
// General values and streams. An error stops the analysis (a cancelled read, say); a file the
// parser cannot read is no error.
using containerPass = Status (*)(analysisState& state);

// Appends each parser General field unless General already has one of that label.
void mergeGeneralTextFields(Stream& general, const std::vector<Field>& fields);

}  // namespace pomex::darodirar::analyser
