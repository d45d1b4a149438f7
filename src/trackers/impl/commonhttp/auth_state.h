// Where small per-tracker secrets besides the cookies are kept (a per-user key a site prints
// into its links), sealed by the program. The adapters see only this; the tracker accounts
// implement it over their encrypted store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

class AuthStateStore {
 public:
  virtual ~AuthStateStore() = default;
  // nullopt when nothing is stored under the tracker and key.
  virtual Result<std::optional<std::string>> Load(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                                                  std::string_view key) = 0;
  virtual Status Save(const Context& ctx, std::string_view dbPath, std::string_view tracker, std::string_view key,
                      std::string_view value) = 0;
  // Removing an entry that is not there is no error.
  virtual Status Delete(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                        std::string_view key) = 0;
};

}  // namespace pomex::trackers::impl::commonhttp
