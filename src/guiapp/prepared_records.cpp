#include "guiapp/prepared_records_internal.h"

namespace pomex::guiapp::internal {

namespace {

const Error kErrPreparedUnderOldSettings =
    errors::New("the settings were saved while the release was looked up, and they change what it is made from: "
                "preview the metadata again");

}  // namespace

api::PreparedRecordCarry carryPreparedRecords(api::Core* from, api::Core* to, bool withDescriptions) {
  auto* source = dynamic_cast<api::PreparedRecordCarrier*>(from);
  if (source == nullptr) return {};
  auto* target = dynamic_cast<api::PreparedRecordCarrier*>(to);
  if (target == nullptr) return api::PreparedRecordCarry{source->PreparedRecordsHeld(), 0};
  return source->CarryPreparedRecordsTo(*target, withDescriptions);
}

api::PreparedRecordCarry PreparedRecordLedger::replaced(const std::shared_ptr<api::Core>& from,
                                                        const std::shared_ptr<api::Core>& to, RecordsFollow follow) {
  if (!from || !to || from == to) return {};
  // Held while carrying: a preparation that ends now carries to where its records go after
  // this save, never to a core this save is replacing.
  std::lock_guard lock(mu_);
  for (auto it = successors_.begin(); it != successors_.end();) {
    // Nothing runs on a core that is gone, so nothing will settle from it.
    if (it->first.expired()) {
      it = successors_.erase(it);
      continue;
    }
    if (!it->second.to.owner_before(from) && !from.owner_before(it->second.to)) {
      it->second.to = to;
      it->second.follow.records = it->second.follow.records && follow.records;
      it->second.follow.descriptions = it->second.follow.descriptions && follow.descriptions;
    }
    ++it;
  }
  successors_[from] = Successor{to, follow};
  if (!follow.records) return {};
  return carryPreparedRecords(from.get(), to.get(), follow.descriptions);
}

Status PreparedRecordLedger::settle(const std::shared_ptr<api::Core>& ran) {
  if (!ran) return OkStatus();
  std::lock_guard lock(mu_);
  auto it = successors_.find(ran);
  // Still the core in use, or one no save replaced.
  if (it == successors_.end()) return OkStatus();
  if (!it->second.follow.records) return Unexpected(kErrPreparedUnderOldSettings);
  std::shared_ptr<api::Core> to = it->second.to.lock();
  if (!to) return OkStatus();
  (void)carryPreparedRecords(ran.get(), to.get(), it->second.follow.descriptions);
  return OkStatus();
}

}  // namespace pomex::guiapp::internal
