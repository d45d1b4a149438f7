// Dolby TrueHD's report fields, owned by the codec so that every container writes them alike:
// the commercial name and Atmos members of a stream's "extra" object, and the probe pass over a
// canonical seed (applyTrueHDCanonicalProbe in codec/probe_seed_writers.h).
#pragma once

#include <string>
#include <vector>

#include "darodirar/analyser/codec/truehd_sync.h"
#include "darodirar/analyser/report/json_writer.h"

namespace pomex::darodirar::analyser {

// The Atmos presentation the major sync names; not ok without one.
trueHDAtmosPresentation trueHDAtmosOf(const trueHDInfo& info);
// "Dolby TrueHD", with Dolby Atmos when the stream carries an Atmos presentation.
std::string trueHDCommercialName(const trueHDAtmosPresentation& atmos);
// The Atmos members of the "extra" object; none without a presentation.
std::vector<jsonKV> trueHDAtmosExtraFields(const trueHDAtmosPresentation& atmos);

}  // namespace pomex::darodirar::analyser
