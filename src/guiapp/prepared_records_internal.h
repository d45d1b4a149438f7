// Where the prepared records of a replaced core go: a settings save swaps the main core, and a
// release prepared on the old one, or still being prepared there, stays prepared on the new one
// unless the save changed what a preparation reads.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "api/services.h"
#include "base/error.h"

namespace pomex::guiapp::internal {

// How a save's new settings leave the prepared records of the core it replaces.
struct RecordsFollow {
  // The records go to the new core: the save changed nothing a preparation reads.
  bool records = true;
  // Their descriptions go with them: nothing the descriptions are built from changed either.
  bool descriptions = true;
};

// Copies the prepared records of one core into another that can take them.
api::PreparedRecordCarry carryPreparedRecords(api::Core* from, api::Core* to, bool withDescriptions);

class PreparedRecordLedger {
 public:
  // A save replaced `from` with `to`. When the records follow, those of `from` go to `to` now,
  // and those a preparation still running on `from` (or on a core `from` had replaced) stores
  // later follow when it ends. Gives what was carried now (nothing when they do not follow).
  api::PreparedRecordCarry replaced(const std::shared_ptr<api::Core>& from, const std::shared_ptr<api::Core>& to,
                                    RecordsFollow follow);
  // A preparation on `ran` ended. When a save replaced `ran` meanwhile, its records are carried to
  // the core in use now, or, when a save since changed what a preparation reads, an error says
  // to run it again.
  Status settle(const std::shared_ptr<api::Core>& ran);

 private:
  struct Successor {
    std::weak_ptr<api::Core> to;
    RecordsFollow follow;
  };
  std::mutex mu_;
  // By replaced core: the core in use now that took its place, and what of the prepared records
  // every save since let follow.
  std::map<std::weak_ptr<api::Core>, Successor, std::owner_less<std::weak_ptr<api::Core>>> successors_;
};

}  // namespace pomex::guiapp::internal
