/*
 * Turns YAML text into a list of batch jobs and refuses the whole input at the first error.
 * LoadBatchJobs reads the file with a size cap and hands the text to ParseBatchJobs, which checks
 * it, builds the node tree, finds the job list and runs each item through ReadJob. Missing or null
 * keys keep the defaults of BatchJob. Errors travel up as values, and LoadBatchJobs puts the path
 * in front.
 */
#include "halyn/torrent/batch.h"

#include <yaml-cpp/yaml.h>

#include <string>

#include "base/files.h"
#include "base/format.h"
#include "base/yaml_check.h"

namespace pomex::halyn::torrent {

namespace {

std::string Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return Sprintf(" (line %d)", mark.line + 1);
}

template <typename T>
Status ReadScalar(const YAML::Node& map, const char* key, T& out) {
  YAML::Node v = map[key];
  // The order matters: a missing key gives an invalid node, and IsNull throws on one.
  if (!v || v.IsNull()) return {};
  if (!v.IsScalar()) return Unexpected(Errorf("batch job: %q must be a single value%s", key, Where(v)));
  try {
    // The conversion throws on text that does not fit T, such as "big" for a number; the catch
    // turns that into an error with key, value and line.
    out = v.as<T>();
  } catch (const YAML::Exception&) {
    return Unexpected(Errorf("batch job: invalid %q value %q%s", key, v.Scalar(), Where(v)));
  }
  return {};
}

Status ReadList(const YAML::Node& map, const char* key, std::vector<std::string>& out) {
  YAML::Node v = map[key];
  if (!v || v.IsNull()) return {};
  if (!v.IsSequence()) return Unexpected(Errorf("batch job: %q must be a list%s", key, Where(v)));
  for (const YAML::Node& item : v) {
    // A null item is no scalar, so a bare dash in the list is refused too.
    if (!item.IsScalar()) return Unexpected(Errorf("batch job: %q must hold texts%s", key, Where(item)));
    out.push_back(item.Scalar());
  }
  return {};
}

// Keys are read in a fixed order and the first bad one ends the job, so of two bad keys only the
// one read earlier is reported.
Result<BatchJob> ReadJob(const YAML::Node& node) {
  if (!node.IsMap()) return Unexpected(Errorf("batch job must be a map%s", Where(node)));
  BatchJob job;
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "output", job.Output));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "path", job.Path));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "comment", job.Comment));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "source", job.Source));
  POMEX_RETURN_IF_ERROR(ReadList(node, "trackers", job.Trackers));
  POMEX_RETURN_IF_ERROR(ReadList(node, "webseeds", job.WebSeeds));
  POMEX_RETURN_IF_ERROR(ReadList(node, "exclude_patterns", job.ExcludePatterns));
  POMEX_RETURN_IF_ERROR(ReadList(node, "include_patterns", job.IncludePatterns));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "piece_length", job.PieceLength));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "target_piece_count", job.TargetPieceCount));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "private", job.Private));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "no_date", job.NoDate));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "skip_prefix", job.SkipPrefix));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "entropy", job.Entropy));
  POMEX_RETURN_IF_ERROR(ReadScalar(node, "fail_on_season_warning", job.FailOnSeasonWarning));
  return job;
}

}  // namespace

Result<std::vector<BatchJob>> ParseBatchJobs(std::string_view yaml) {
  // Checked first: deep nesting costs the tree reader minutes, and it reads a lone CR as no line break.
  Result<std::string> checked = yaml::CheckedText(yaml);
  if (!checked) return Unexpected(Errorf("batch file: %w", checked.error()));
  try {
    YAML::Node root = YAML::Load(*checked);
    std::vector<BatchJob> jobs;
    // Empty text is a valid file without jobs, and so is a bare "jobs:" below.
    if (!root || root.IsNull()) return jobs;
    YAML::Node list = root;
    if (root.IsMap()) {
      list = root["jobs"];
      if (!list || list.IsNull()) return jobs;
    }
    if (!list.IsSequence()) return Unexpected(Errorf("batch file: jobs must be a list%s", Where(list)));
    for (const YAML::Node& item : list) {
      POMEX_ASSIGN_OR_RETURN(BatchJob job, ReadJob(item));
      jobs.push_back(std::move(job));
    }
    return jobs;
  } catch (const std::exception& e) {
    return Unexpected(Errorf("batch file: yaml: %s", e.what()));
  }
}

Result<std::vector<BatchJob>> LoadBatchJobs(const std::filesystem::path& path) {
  Result<std::string> text = files::ReadFile(path, kMaxBatchFileBytes);
  if (!text) return Unexpected(Errorf("read batch file %s: %w", path.string(), text.error()));
  Result<std::vector<BatchJob>> jobs = ParseBatchJobs(*text);
  if (!jobs) return Unexpected(Errorf("%s: %w", path.string(), jobs.error()));
  return jobs;
}

}  // namespace pomex::halyn::torrent
