#include "config/config.h"

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "embedded/config_defaults_yaml.h"

namespace pomex::config {
namespace {

using fields::Form;

constexpr int64_t kDefaultInputHistoryLimit = 20;

const Tree* SectionNode(const Tree& root, const fields::Section& s, Form form) {
  return form == Form::kYAML ? json::FindExact(root, s.yaml) : json::Find(root, s.name);
}

Status ReadMainSettings(const Tree& node, Form form, MainSettingsConfig& out, const fields::Where& at) {
  MainSettingsConfig fresh;
  fresh.InputHistoryLimit = kDefaultInputHistoryLimit;
  fresh.UseFavicons = true;
  fresh.SceneDetection = true;
  if (auto st = fields::ReadRecord(node, fields::MainSettings(), form, fresh, at); !st) {
    return Unexpected(form == Form::kYAML ? Errorf("config: decode main settings yaml: %w", st.error())
                                          : Errorf("config: decode main settings json: %w", st.error()));
  }
  out = std::move(fresh);
  return {};
}

Status ReadScreenshotHandling(const Tree& node, Form form, ScreenshotHandlingConfig& out, const fields::Where& at) {
  ScreenshotHandlingConfig fresh;
  fresh.MaxMenuItems = kDefaultMaxMenuItems;
  if (auto st = fields::ReadRecord(node, fields::ScreenshotHandling(), form, fresh, at); !st) {
    return Unexpected(form == Form::kYAML ? Errorf("config: decode screenshot handling yaml: %w", st.error())
                                          : Errorf("config: decode screenshot handling json: %w", st.error()));
  }
  if (fresh.MaxMenuItems == 0) fresh.MaxMenuItems = kDefaultMaxMenuItems;
  out = std::move(fresh);
  return {};
}

}  // namespace

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : strings::Split(text, ",")) {
    std::string t(strings::TrimSpace(piece));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::string EmbeddedExampleYAML() { return std::string(embedded::config_defaults_yaml()); }

Result<Tree> ConfigToTree(const Config& cfg, Form form) {
  Tree out = Tree::object();
  const auto key = [&](const fields::Section& s) { return std::string(form == Form::kYAML ? s.yaml : s.name); };
  const auto sections = fields::Sections();
  out[key(sections[0])] = fields::WriteRecord(cfg.MainSettings, fields::MainSettings(), form);
  out[key(sections[1])] = fields::WriteRecord(cfg.ImageHosting, fields::ImageHosting(), form);
  out[key(sections[2])] = fields::WriteRecord(cfg.Metadata, fields::Metadata(), form);
  out[key(sections[3])] = fields::WriteRecord(cfg.ScreenshotHandling, fields::ScreenshotHandling(), form);
  out[key(sections[4])] = fields::WriteRecord(cfg.Description, fields::Description(), form);
  out[key(sections[5])] = fields::WriteRecord(cfg.ClientSetup, fields::ClientSetup(), form);
  out[key(sections[6])] = fields::WriteRecord(cfg.ArrIntegration, fields::ArrIntegration(), form);
  out[key(sections[7])] = fields::WriteRecord(cfg.TorrentCreation, fields::TorrentCreation(), form);
  out[key(sections[8])] = fields::WriteRecord(cfg.PostUpload, fields::PostUpload(), form);
  out[key(sections[9])] = fields::WriteRecord(cfg.Logging, fields::Logging(), form);
  POMEX_ASSIGN_OR_RETURN(out[key(sections[10])], TrackersToTree(cfg.Trackers, form));
  Tree clients = Tree::object();
  for (const auto& [name, client] : cfg.TorrentClients) clients[name] = TorrentClientToTree(client, form);
  out[key(sections[11])] = std::move(clients);
  return out;
}

Status ConfigFromTree(const Tree& tree, Form form, Config& cfg, const TreePlaces* places) {
  const fields::Where root{"", places};
  if (tree.is_null()) return {};
  if (!tree.is_object()) {
    if (form == Form::kJSON) return Unexpected(json::TypeError(tree, "", "config.Config"));
    return Unexpected(fields::YAMLTypeError(tree, "config.Config", root));
  }
  const auto s = fields::Sections();
  auto node = [&](size_t i) { return SectionNode(tree, s[i], form); };
  auto at = [&](size_t i) { return root.At(form == Form::kYAML ? s[i].yaml : s[i].name); };
  auto plain = [&](size_t i, auto& section, auto table) -> Status {
    const Tree* n = node(i);
    if (n == nullptr || n->is_null()) return {};
    return fields::ReadRecord(*n, table, form, section, at(i));
  };
  if (const Tree* n = node(0); n && !n->is_null()) POMEX_RETURN_IF_ERROR(ReadMainSettings(*n, form, cfg.MainSettings, at(0)));
  POMEX_RETURN_IF_ERROR(plain(1, cfg.ImageHosting, fields::ImageHosting()));
  POMEX_RETURN_IF_ERROR(plain(2, cfg.Metadata, fields::Metadata()));
  if (const Tree* n = node(3); n && !n->is_null()) {
    POMEX_RETURN_IF_ERROR(ReadScreenshotHandling(*n, form, cfg.ScreenshotHandling, at(3)));
  }
  POMEX_RETURN_IF_ERROR(plain(4, cfg.Description, fields::Description()));
  POMEX_RETURN_IF_ERROR(plain(5, cfg.ClientSetup, fields::ClientSetup()));
  POMEX_RETURN_IF_ERROR(plain(6, cfg.ArrIntegration, fields::ArrIntegration()));
  POMEX_RETURN_IF_ERROR(plain(7, cfg.TorrentCreation, fields::TorrentCreation()));
  POMEX_RETURN_IF_ERROR(plain(8, cfg.PostUpload, fields::PostUpload()));
  POMEX_RETURN_IF_ERROR(plain(9, cfg.Logging, fields::Logging()));
  if (const Tree* n = node(10); n && !n->is_null()) {
    POMEX_RETURN_IF_ERROR(form == Form::kYAML ? TrackersFromYAML(*n, &cfg.Trackers, at(10))
                                              : TrackersFromJSON(*n, &cfg.Trackers));
  }
  if (const Tree* n = node(11); n && !n->is_null()) {
    if (!n->is_object()) {
      if (form == Form::kJSON) return Unexpected(json::TypeError(*n, "TorrentClients", "map[string]config.TorrentClientConfig"));
      return Unexpected(fields::YAMLTypeError(*n, "map[string]config.TorrentClientConfig", at(11)));
    }
    for (const auto& [name, entry] : n->items()) {
      TorrentClientConfig client;
      POMEX_RETURN_IF_ERROR(fields::ReadRecord(entry, fields::TorrentClient(), form, client, at(11).At(name)));
      cfg.TorrentClients[name] = std::move(client);
    }
  }
  return MoveAddressLogins(cfg);
}

Result<std::string> MarshalYAML(const Config& cfg) {
  POMEX_ASSIGN_OR_RETURN(Tree tree, ConfigToTree(cfg, Form::kYAML));
  return EmitYAML(tree);
}

Status UnmarshalYAML(std::string_view text, Config& cfg) {
  TreePlaces places;
  POMEX_ASSIGN_OR_RETURN(Tree tree, ParseYAMLTree(text, &places));
  return ConfigFromTree(tree, Form::kYAML, cfg, &places);
}

Result<json::Value> ToJSON(const Config& cfg) { return ConfigToTree(cfg, Form::kJSON); }

Status FromJSON(const json::Value& value, Config& cfg) { return ConfigFromTree(value, Form::kJSON, cfg); }

Result<std::string> MarshalJSON(const Config& cfg) {
  POMEX_ASSIGN_OR_RETURN(Tree tree, ConfigToTree(cfg, Form::kJSON));
  return json::Marshal(tree);
}

Status UnmarshalJSON(std::string_view text, Config& cfg) {
  POMEX_ASSIGN_OR_RETURN(Tree tree, ParseJSONTree(text));
  return ConfigFromTree(tree, Form::kJSON, cfg);
}

Result<Config> loadEmbeddedDefaultConfigRaw() {
  const std::string text = EmbeddedExampleYAML();
  if (text.empty()) return Unexpected(errors::New("embedded default config is empty"));
  Config cfg;
  if (auto st = UnmarshalYAML(text, cfg); !st) return Unexpected(Errorf("parse embedded default config: %w", st.error()));
  return cfg;
}

Config cloneConfig(const Config& cfg) {
  Config copy = cfg;
  copy.secretReencryptionRequired = false;
  return copy;
}

}  // namespace pomex::config
