// Batch runs: the list of torrents to make, read from YAML.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "halyn/torrent/display.h"

namespace pomex::halyn::torrent {

// Largest batch file read.
inline constexpr size_t kMaxBatchFileBytes = size_t{1} << 20;

// Jobs from YAML text: either a list of job maps or a map whose "jobs" key holds that list.
// Unknown keys are ignored; "name" is never read (a job's name is not part of the file).
Result<std::vector<BatchJob>> ParseBatchJobs(std::string_view yaml);
Result<std::vector<BatchJob>> LoadBatchJobs(const std::filesystem::path& path);

}  // namespace pomex::halyn::torrent
