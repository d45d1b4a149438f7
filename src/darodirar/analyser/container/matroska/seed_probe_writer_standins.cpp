// Stand-ins for the seed writers until the seeds land: they write nothing.
#include "darodirar/analyser/container/matroska/seed_probe_writers.h"

namespace pomex::darodirar::analyser {

void applyMatroskaAC3CanonicalProbe(Stream*, const matroskaAudioProbe&, bool, const ac3Info&) {}
void applyMatroskaDTSCanonicalProbe(Stream*, bool, const dtsInfo&) {}
void applyMatroskaTrueHDCanonicalProbe(Stream*, bool, int, int, int, int64_t, uint16_t) {}

}  // namespace pomex::darodirar::analyser
