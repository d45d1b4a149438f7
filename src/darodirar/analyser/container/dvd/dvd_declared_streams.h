// Audio and Text streams built from declared DVD attributes alone, and the DVD duration text.
#pragma once

#include <vector>

#include "darodirar/analyser/container/dvd/dvd_attributes.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

// Whole minutes as "%d min" or "%d h %d min"; below one minute the ordinary duration text.
std::string formatDVDDuration(double seconds);

Stream buildCanonicalDVDAudioStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                    double seconds, const dvdAudioAttrs& attrs);
Stream buildCanonicalDVDTextStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                   const dvdSubpicAttrs& attrs);

}  // namespace pomex::darodirar::analyser
