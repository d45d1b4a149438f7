// The table of BBCode dialects: each tracker outside the UNIT3D family registers the chain of
// conversions that brings a finished description into its dialect (see finalize.h for them).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::services::bbcode {

using Conversion = std::function<std::string(std::string_view)>;
// Applied in order to the normalised, trimmed description.
using Dialect = std::vector<Conversion>;

class DialectRegistry {
 public:
  void Register(std::string_view tracker, Dialect dialect) { rows_.Set(tracker, std::move(dialect)); }
  // The tracker's chain (id compared normalised); nullopt for a tracker without one.
  std::optional<Dialect> For(std::string_view tracker) const { return rows_.Find(tracker); }

 private:
  TrackerTable<Dialect> rows_;
};

// The process-wide table FinalizeTrackerDescription reads.
DialectRegistry& Dialects();

}  // namespace pomex::services::bbcode
