// The Cluster scan of the stream probes, declared here until it lands; the stand-in in
// cluster_scan_standins.cpp gathers nothing, so no statistics are applied.
#pragma once

#include <cstdint>
#include <vector>

#include "darodirar/analyser/container/matroska/cluster_plan.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// Runs the planned scan over the Segment and writes what it gathered into the streams (block
// statistics when full, delays, probe findings). False when no track got statistics.
bool runMatroskaClusterScan(mediaFile& file, int64_t segment_offset, int64_t segment_size, uint64_t timestamp_scale,
                            matroskaClusterPlan& plan, double parse_speed, int64_t file_size,
                            std::vector<Stream>* streams);

}  // namespace pomex::darodirar::analyser
