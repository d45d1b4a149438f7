// The settings record behind the api's Config interface, as the core takes it.
#pragma once

#include <memory>

#include "api/services.h"
#include "config/config.h"

namespace pomex::core {

// Holds the settings record by value; the core copies it at construction.
class SettingsConfig final : public api::Config {
 public:
  explicit SettingsConfig(config::Config cfg) : cfg_(std::move(cfg)) {}
  Status Validate() const override { return cfg_.Validate(); }
  const config::Config& settings() const { return cfg_; }

 private:
  config::Config cfg_;
};

inline std::shared_ptr<const api::Config> ConfigFrom(config::Config cfg) {
  return std::make_shared<SettingsConfig>(std::move(cfg));
}

}  // namespace pomex::core
