// A table of one row per tracker id, filled by the trackers' own code when the program starts
// and read from many threads afterwards. Rows are keyed by the normalised id and kept in id
// order; setting a row again replaces it, so registering the same facts twice changes nothing.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracker_id.h"

namespace pomex {

template <class Row>
class TrackerTable {
 public:
  // An empty id names no tracker and is ignored.
  void Set(std::string_view tracker, Row row) {
    std::string id = NormalizeTrackerID(tracker);
    if (id.empty()) return;
    std::unique_lock lock(mu_);
    rows_.insert_or_assign(std::move(id), std::move(row));
  }

  std::optional<Row> Find(std::string_view tracker) const {
    std::shared_lock lock(mu_);
    auto it = rows_.find(NormalizeTrackerID(tracker));
    if (it == rows_.end()) return std::nullopt;
    return it->second;
  }

  // The row itself, stable for the life of the table; replacing the row changes what it shows.
  const Row* Lookup(std::string_view tracker) const {
    std::shared_lock lock(mu_);
    auto it = rows_.find(NormalizeTrackerID(tracker));
    return it == rows_.end() ? nullptr : &it->second;
  }

  // Every row, ascending by id.
  std::vector<std::pair<std::string, Row>> Rows() const {
    std::shared_lock lock(mu_);
    return {rows_.begin(), rows_.end()};
  }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Row, std::less<>> rows_;
};

}  // namespace pomex
