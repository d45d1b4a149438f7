// Torrent-client entries: the accessors that resolve the paired keys, and the written form.
#include "base/strings.h"
#include "config/internal.h"
#include "web/url.h"

namespace pomex::config {
namespace {

std::string Trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string FirstNonEmpty(std::string_view a, std::string_view b) {
  std::string t = Trim(a);
  return t.empty() ? Trim(b) : t;
}

std::string JoinTrimmed(const std::vector<std::string>& list) {
  std::vector<std::string> kept;
  for (const auto& s : list) {
    std::string t = Trim(s);
    if (!t.empty()) kept.push_back(std::move(t));
  }
  return strings::Join(kept, ",");
}

std::string WithScheme(const std::string& address) {
  return strings::Contains(address, "://") ? address : "http://" + address;
}

}  // namespace

std::string TorrentClientConfig::ClientType() const {
  std::string t = FirstNonEmpty(Type, TorrentClient);
  return t.empty() ? "qbit" : t;
}

std::string TorrentClientConfig::QbitHost() const {
  if (std::string proxy = Trim(JynProxyURL); !proxy.empty()) return WithScheme(proxy);
  std::string address = FirstNonEmpty(QbitURL, URL);
  if (address.empty()) return "";
  address = WithScheme(address);
  auto parsed = web::ParseURL(address);
  if (!parsed) return address;
  if (QbitPort != 0 && parsed->port.empty()) parsed->port = std::to_string(QbitPort);
  return parsed->String();
}

std::string TorrentClientConfig::QbitUsername() const { return FirstNonEmpty(QbitUser, Username); }
std::string TorrentClientConfig::QbitPassword() const { return FirstNonEmpty(QbitPass, Password); }
std::string TorrentClientConfig::QbitCategory() const { return FirstNonEmpty(QbitCategoryValue, Category); }

std::string TorrentClientConfig::QbitTags() const {
  if (std::string tag = Trim(QbitTag); !tag.empty()) return tag;
  if (!QbitTagsValue.empty()) return JoinTrimmed(QbitTagsValue);
  return JoinTrimmed(Tags);
}

std::string TorrentClientConfig::LinkingMode() const {
  std::string mode = strings::ToLower(strings::TrimSpace(Linking));
  return mode == "none" || mode == "disabled" ? "" : mode;
}

bool TorrentClientConfig::FallbackAllowed() const { return AllowFallback.value_or(true); }

bool TorrentClientConfig::QbitTLSSkipVerify() const {
  if (TLSSkipVerify) return *TLSSkipVerify;
  if (VerifyWebUICertificate) return !*VerifyWebUICertificate;
  return false;
}

bool TorrentClientConfig::UsesJynProxy() const { return !Trim(JynProxyURL).empty(); }

Tree TorrentClientToTree(const TorrentClientConfig& c, fields::Form form) {
  const bool yaml = form == fields::Form::kYAML;
  std::map<std::string, Tree> out;
  auto put = [&](std::string_view yaml_key, std::string_view json_key, Tree v) {
    out[std::string(yaml ? yaml_key : json_key)] = std::move(v);
  };
  auto put_text = [&](std::string_view yk, std::string_view jk, const std::string& v) {
    if (!v.empty()) put(yk, jk, v);
  };
  auto put_list = [&](std::string_view yk, std::string_view jk, const std::vector<std::string>& list) {
    Tree a = Tree::array();
    for (const auto& s : list) {
      std::string t = Trim(s);
      if (!t.empty()) a.push_back(t);
    }
    if (!a.empty()) put(yk, jk, std::move(a));
  };
  const std::string kind = Trim(c.ClientType());
  put_text("type", "Type", kind);
  if (asciiEqualFold(kind, "watch")) {
    put_text("watch_folder", "WatchFolder", Trim(c.WatchFolder));
    put_text("torrent_storage_dir", "StorageDir", Trim(c.StorageDir));
  }
  const std::string proxy = Trim(c.JynProxyURL);
  put_text("jyn_proxy_url", "JynProxyURL", proxy);
  if (proxy.empty()) {
    put_text("qbit_url", "QbitURL", FirstNonEmpty(c.QbitURL, c.URL));
    if (c.QbitPort != 0) put("qbit_port", "QbitPort", c.QbitPort);
    put_text("qbit_user", "QbitUser", c.QbitUsername());
    put_text("qbit_pass", "QbitPass", c.QbitPassword());
  }
  put_text("qbit_cat", "QbitCategoryValue", c.QbitCategory());
  put_text("qbit_tag", "QbitTag", c.QbitTags());
  put_text("qbit_cross_cat", "QbitCrossCategory", Trim(c.QbitCrossCategory));
  put_text("qbit_cross_tag", "QbitCrossTag", Trim(c.QbitCrossTag));
  if (c.UseTrackerAsTag) put("use_tracker_as_tag", "UseTrackerAsTag", true);
  put_text("linking", "Linking", c.LinkingMode());
  if (c.AllowFallback) put("allow_fallback", "AllowFallback", *c.AllowFallback);
  put_list("linked_folder", "LinkedFolder", c.LinkedFolder);
  put_list("local_path", "LocalPath", c.LocalPath);
  put_list("remote_path", "RemotePath", c.RemotePath);
  put_list("automatic_management_paths", "AutomaticManagementPaths", c.AutomaticManagementPaths);
  if (c.VerifyWebUICertificate) {
    put("verify_webui_certificate", "VerifyWebUICertificate", *c.VerifyWebUICertificate);
  } else if (c.TLSSkipVerify) {
    // Keep the user's explicit certificate choice when it was given only as tls_skip_verify.
    put("verify_webui_certificate", "VerifyWebUICertificate", !*c.TLSSkipVerify);
  }
  Tree tree = Tree::object();
  for (auto& [k, v] : out) tree[k] = std::move(v);
  return tree;
}

}  // namespace pomex::config
