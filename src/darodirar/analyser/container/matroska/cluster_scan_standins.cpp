// Stand-in for the stream probes' Cluster scan: it gathers nothing.
#include "darodirar/analyser/container/matroska/cluster_scan_seams.h"

namespace pomex::darodirar::analyser {

bool runMatroskaClusterScan(mediaFile&, int64_t, int64_t, uint64_t, matroskaClusterPlan&, double, int64_t,
                            std::vector<Stream>*) {
  return false;
}

}  // namespace pomex::darodirar::analyser
