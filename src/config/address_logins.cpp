// Passwords written into address settings: taken out by their form, sealed where the setting's
// owner has a password field, dropped elsewhere.
#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "web/address_login.h"

namespace pomex::config {
namespace {

using Outcome = AddressLoginMove::Outcome;

Error unreadable(std::string_view setting) {
  // The text may hold a password: it is named by its setting alone.
  return Errorf("config: %s cannot be read as an address (scheme://host:port)", setting);
}

// Splits one address in place. Returns the split when it held a password, none otherwise.
Result<std::optional<web::AddressLogin>> take(std::string& address, std::string_view setting) {
  const std::string text(strings::TrimSpace(address));
  if (text.empty()) return std::optional<web::AddressLogin>();
  web::AddressLogin split = web::SplitAddressLogin(text);
  if (!split.readable) return Unexpected(unreadable(setting));
  if (!split.found || !split.hasPassword) return std::optional<web::AddressLogin>();  // a user name alone is no secret
  // Written as the readers take it: an address without a scheme is an http one.
  address = strings::Contains(split.address, "://") ? split.address : "http://" + split.address;
  return std::optional<web::AddressLogin>(std::move(split));
}

Status dropFrom(Config& cfg, std::string& address, std::string setting) {
  POMEX_ASSIGN_OR_RETURN(std::optional<web::AddressLogin> split, take(address, setting));
  if (split) cfg.addressLoginMoves.push_back({std::move(setting), "", Outcome::kDropped});
  return OkStatus();
}

}  // namespace

Status MoveAddressLogins(Config& cfg) {
  for (auto& [name, client] : cfg.TorrentClients) {
    for (auto [address, key] : {std::pair<std::string*, std::string_view>{&client.QbitURL, "qbit_url"},
                                std::pair<std::string*, std::string_view>{&client.URL, "url"}}) {
      const std::string setting = Sprintf("torrent_clients.%s.%s", name, key);
      POMEX_ASSIGN_OR_RETURN(std::optional<web::AddressLogin> split, take(*address, setting));
      if (!split) continue;
      const bool passwordSet = !client.QbitPassword().empty();
      if (!passwordSet) {
        // The pair logs in together: the address's user name goes with its password.
        if (!split->user.empty()) client.QbitUser = split->user;
        client.QbitPass = split->password;
      } else if (client.QbitUsername().empty() && !split->user.empty()) {
        client.QbitUser = split->user;
      }
      cfg.addressLoginMoves.push_back({setting, name, passwordSet ? Outcome::kKeptStored : Outcome::kSealed});
    }
  }
  auto& arr = cfg.ArrIntegration;
  const std::pair<std::string*, std::string_view> arrs[] = {
      {&arr.SonarrURL, "sonarr_url"},     {&arr.SonarrURL1, "sonarr_url_1"}, {&arr.SonarrURL2, "sonarr_url_2"},
      {&arr.SonarrURL3, "sonarr_url_3"},  {&arr.RadarrURL, "radarr_url"},    {&arr.RadarrURL1, "radarr_url_1"},
      {&arr.RadarrURL2, "radarr_url_2"},  {&arr.RadarrURL3, "radarr_url_3"},
  };
  for (const auto& [address, key] : arrs) {
    POMEX_RETURN_IF_ERROR(dropFrom(cfg, *address, Sprintf("arr_integration.%s", key)));
  }
  POMEX_RETURN_IF_ERROR(dropFrom(cfg, cfg.ImageHosting.ZiplineURL, "image_hosting.zipline_url"));
  POMEX_RETURN_IF_ERROR(dropFrom(cfg, cfg.ImageHosting.ShareXURL, "image_hosting.sharex_url"));
  for (auto& [id, tracker] : cfg.Trackers.Trackers) {
    // BTN's address is a key of its own and sealed whole, as are the announce addresses.
    if (!strings::EqualFold(strings::TrimSpace(id), "BTN")) {
      POMEX_RETURN_IF_ERROR(dropFrom(cfg, tracker.URL, Sprintf("trackers.%s.url", id)));
    }
    POMEX_RETURN_IF_ERROR(dropFrom(cfg, tracker.FaviconURL, Sprintf("trackers.%s.favicon_url", id)));
  }
  return OkStatus();
}

}  // namespace pomex::config
