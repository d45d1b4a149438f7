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

// Copies the prepared records of one core into another that can take them.
api::PreparedRecordCarry carryPreparedRecords(api::Core* from, api::Core* to);

class PreparedRecordLedger {
 public:
  // A save replaced `from` with `to`. With carries, the records of `from` go to `to` now, and
  // those a preparation still running on `from` (or on a core `from` had replaced) stores later
  // follow when it ends. Gives what was carried now (nothing without carries).
  api::PreparedRecordCarry replaced(const std::shared_ptr<api::Core>& from, const std::shared_ptr<api::Core>& to,
                                    bool carries);
  // A preparation on `ran` ended. When a save replaced `ran` meanwhile, its records are carried to
  // the core in use now, or, when a save since changed what a preparation reads, an error says
  // to run it again.
  Status settle(const std::shared_ptr<api::Core>& ran);

 private:
  struct Successor {
    std::weak_ptr<api::Core> to;
    bool carries = true;
  };
  std::mutex mu_;
  // By replaced core: the core in use now that took its place, and whether every save since
  // carried the prepared records.
  std::map<std::weak_ptr<api::Core>, Successor, std::owner_less<std::weak_ptr<api::Core>>> successors_;
};

}  // namespace pomex::guiapp::internal
