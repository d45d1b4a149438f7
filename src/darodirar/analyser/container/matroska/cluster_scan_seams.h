// The Cluster scan and the statistics-tag writer of the stream probes, declared here until they
// land; the stand-ins in
// cluster_scan_standins.cpp gather and apply nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "darodirar/analyser/container/matroska/cluster_plan.h"
#include "darodirar/analyser/container/matroska/tag_stats.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// Runs the planned scan over the Segment and writes what it gathered into the streams (block
// statistics when full, delays, probe findings). False when no track got statistics.
bool runMatroskaClusterScan(mediaFile& file, int64_t segment_offset, int64_t segment_size, uint64_t timestamp_scale,
                            matroskaClusterPlan& plan, double parse_speed, int64_t file_size,
                            std::vector<Stream>* streams);

// Writes the statistics-tag records into the streams; whether complete statistics were
// applied (the stand-in applies none).
bool applyMatroskaTagStatsToStreams(std::vector<Stream>* streams, const matroskaTagStatsMap& stats, int64_t file_size);

}  // namespace pomex::darodirar::analyser
