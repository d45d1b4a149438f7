/*
 * Keeps tracker definitions under their normalized names and finds them by an id normalized the
 * same way, so spellings that normalize alike share one entry.
 */
#include "trackers/adapter.h"

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::trackers {

Status Registry::Register(std::shared_ptr<Definition> def) {
  if (!def) return Unexpected(errors::New("trackers: definition is nil"));
  std::string name = NormalizeTrackerID(def->Name());
  if (name.empty()) return Unexpected(errors::New("trackers: definition has empty name"));
  // The first definition keeps its place; a later one with the same normalized name is refused,
  // not swapped in.
  if (defs_.contains(name)) return Unexpected(Errorf("trackers: definition already registered: %s", name));
  defs_.emplace(std::move(name), std::move(def));
  return OkStatus();
}

std::shared_ptr<Definition> Registry::Lookup(std::string_view id) const {
  std::string key = NormalizeTrackerID(id);
  if (key.empty()) return nullptr;
  auto it = defs_.find(key);
  return it == defs_.end() ? nullptr : it->second;
}

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace pomex::trackers
