/*
 * Picks the torrent rules that apply to an upload and enforces them at both ends of its life.
 * Trackers add rows to one shared table through Register, and resolveTrackerPolicy draws at most
 * one row from it. That optional policy then goes to createOptions, which turns it into limits for
 * hashing, and to the validate functions, which hold a finished .torrent to the same limits. An
 * empty policy passes through all of them as "no tracker rules".
 */
#include "torrent/policy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "halyn/torrent/metainfo.h"

namespace pomex::torrent {

namespace {

// The first row that fits wins, so the chart must be in ascending maxSize order. With rows {100,
// 16} and {200, 17}, a size of 100 gives 16, 101 gives 17, and 201 gives nullopt, which callers
// take as no required piece size.
std::optional<unsigned> chartLookup(const std::vector<pieceSizeRange>& chart, int64_t size) {
  if (chart.empty() || size <= 0) return std::nullopt;
  for (const pieceSizeRange& r : chart) {
    if (r.maxSize >= static_cast<uint64_t>(size)) return r.pieceExp;
  }
  return std::nullopt;
}

}  // namespace

bool hasTracker(const std::vector<std::string>& chosen, const std::vector<std::string_view>& names) {
  for (const std::string& c : chosen) {
    for (std::string_view n : names) {
      if (strings::EqualFold(c, n)) return true;
    }
  }
  return false;
}

void PiecePolicyRegistry::Register(trackerTorrentPolicy policy, int precedence) {
  // Copied out first because policy is moved from in the call below.
  std::string name = policy.name;
  rows_.Set(name, entry{std::move(policy), precedence});
}

std::optional<trackerTorrentPolicy> PiecePolicyRegistry::For(const std::vector<std::string>& trackers) const {
  std::vector<std::pair<std::string, entry>> rows = rows_.Rows();
  // Sorts a local copy, so the table keeps its own order; rows of equal precedence stay as Rows()
  // gave them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.precedence < b.second.precedence; });
  // Walks the rules, not the trackers, so the order of the request's tracker list has no effect.
  for (const auto& [id, e] : rows)
    if (hasTracker(trackers, {e.policy.name})) return e.policy;
  return std::nullopt;
}

PiecePolicyRegistry& PiecePolicies() {
  // Built on the first call, so code that registers during static initialisation finds it
  // constructed.
  static PiecePolicyRegistry registry;
  return registry;
}

std::optional<trackerTorrentPolicy> resolveTrackerPolicy(const api::PreparedMetadata& meta) {
  return PiecePolicies().For(meta.Trackers);
}

halynPieceOptions createOptions(const std::optional<trackerTorrentPolicy>& policy, const api::PreparedMetadata& meta) {
  halynPieceOptions o;
  if (policy) {
    // A policy without a maximum puts 0 here in place of the default 27; the override below reads
    // 0 as no ceiling.
    o.maxPieceExp = policy->maxPieceExp;
    o.pieceExp = chartLookup(policy->pieceSizeChart, meta.SourceSize);
    o.maxTorrentBytes = policy->maxTorrentBytes;
  }
  return applyTorrentOverridePieceOptions(o, meta);
}

halynPieceOptions applyTorrentOverridePieceOptions(halynPieceOptions options, const api::PreparedMetadata& meta) {
  const std::optional<int64_t>& mib = meta.TorrentOverrides.MaxPieceSizeMiB;
  if (!mib) return options;
  unsigned e = 0;
  for (unsigned exp = 20; exp <= 27; ++exp) {
    // Matches whole powers of two from 1 to 128 MiB: 16 is 1 << 4, so e becomes 24. Other values,
    // such as 12, leave the options as they were.
    if (*mib == (int64_t{1} << (exp - 20))) e = exp;
  }
  if (e == 0) return options;
  // The request can lower the ceiling but not raise it: 24 replaces 27, while a policy's 23 stays.
  if (options.maxPieceExp == 0 || options.maxPieceExp > e) options.maxPieceExp = e;
  return options;
}

Status validateTorrentFileSize(const std::string& path, const std::optional<trackerTorrentPolicy>& policy) {
  if (!policy || policy->maxTorrentBytes <= 0) return {};
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    return Unexpected(Errorf("stat torrent %q: %w", path, files::MakePathError("stat", path, errno)));
  }
  auto size = static_cast<int64_t>(st.st_size);
  if (size > policy->maxTorrentBytes) {
    return Unexpected(Errorf("%s torrent file size %d exceeds max %d", policy->name, size, policy->maxTorrentBytes));
  }
  return {};
}

Status validateTorrent(const std::optional<trackerTorrentPolicy>& policy, const std::string& path,
                       const api::PreparedMetadata& meta) {
  if (!policy || strings::TrimSpace(path).empty()) return {};
  // The size check needs just a stat, so it runs before the file is loaded and decoded.
  POMEX_RETURN_IF_ERROR(validateTorrentFileSize(path, policy));
  Result<halyn::torrent::MetaInfo> mi = halyn::torrent::MetaInfo::Load(path);
  if (!mi) return Unexpected(Errorf("load torrent %q: %w", path, mi.error()));
  Result<halyn::torrent::Info> info = mi->UnmarshalInfo();
  if (!info) return Unexpected(Errorf("decode torrent %q: %w", path, info.error()));
  if (policy->maxPieceExp > 0) {
    int64_t limit = policy->maxPieceExp >= 63 ? 0 : int64_t{1} << policy->maxPieceExp;
    if (info->PieceLength > limit) {
      return Unexpected(Errorf("%s piece size %d exceeds max %d", policy->name, info->PieceLength, limit));
    }
  }
  // The chart asks for an exact size, so smaller pieces fail too: exponent 22 accepts 4194304
  // bytes and nothing else. It looks up the same SourceSize as createOptions, so both arrive at
  // the same row.
  if (std::optional<unsigned> exp = chartLookup(policy->pieceSizeChart, meta.SourceSize)) {
    int64_t want = int64_t{1} << *exp;
    if (info->PieceLength != want) {
      return Unexpected(Errorf("%s requires piece size %d, got %d", policy->name, want, info->PieceLength));
    }
  }
  return {};
}

}  // namespace pomex::torrent
