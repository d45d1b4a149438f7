// The Cluster scan as the Matroska parse runs it: probes made from the plan, the scan, and the
// findings written into the streams; and the statistics-tag writer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/matroska/cluster_plan.h"
#include "darodirar/analyser/container/matroska/probe_results.h"
#include "darodirar/analyser/container/matroska/tag_stats.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// The read window of the Cluster scan.
inline constexpr std::string_view kMatroskaClusterWindow = "clusters";
inline constexpr uint64_t kMatroskaClusterWindowLimit = kMatroskaVideoProbeBudgetBytes + (16 << 20);

// Runs the planned scan over the Segment and writes what it gathered into the streams (block
// statistics when full, delays, probe findings); extras runs parallel to streams; head holds the
// file's first bytes, which the scan takes from memory. False when no track got statistics.
bool runMatroskaClusterScan(mediaFile& file, std::span<const uint8_t> head, int64_t segment_offset,
                            int64_t segment_size, uint64_t timestamp_scale, matroskaClusterPlan& plan,
                            double parse_speed, int64_t file_size, std::vector<Stream>* streams,
                            const std::vector<streamProbeFacts>& extras);

// Writes the statistics-tag records into the streams; whether they describe every stream
// completely. tag_frame_counts gets, per stream, whether a trusted tag gave a frame count.
bool applyMatroskaTagStatsToStreams(std::vector<Stream>* streams, const std::vector<Field>& general,
                                    const matroskaTagStatsMap& stats, int64_t file_size,
                                    std::vector<bool>* tag_frame_counts);

}  // namespace pomex::darodirar::analyser
