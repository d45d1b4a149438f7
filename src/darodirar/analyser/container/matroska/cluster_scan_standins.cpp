// Stand-ins for the stream probes' Cluster scan and statistics writer: they do nothing.
#include "darodirar/analyser/container/matroska/cluster_scan_seams.h"

namespace pomex::darodirar::analyser {

bool runMatroskaClusterScan(mediaFile&, int64_t, int64_t, uint64_t, matroskaClusterPlan&, double, int64_t,
                            std::vector<Stream>*) {
  return false;
}

bool applyMatroskaTagStatsToStreams(std::vector<Stream>*, const matroskaTagStatsMap&, int64_t) { return false; }

}  // namespace pomex::darodirar::analyser
