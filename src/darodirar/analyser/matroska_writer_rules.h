// Corrections keyed on the muxer that wrote a Matroska file (its raw writing-application text):
// HandBrake, Lavf and mkvmerge each leave values that the headers alone do not give.
#pragma once

#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Ends with the declared frame-rate and MPEG-4 Visual normalisations and the known-file track
// rules.
void applyMatroskaWriterRules(std::string_view writing_application, Stream* general, std::vector<Stream>* streams);

}  // namespace pomex::darodirar::analyser
