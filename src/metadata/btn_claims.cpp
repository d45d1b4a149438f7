#include "metadata/btn_claims.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/regex.h"
#include "base/strings.h"
#include "duvo/builder.h"
#include "metadata/trackerdata_step.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {
namespace {

std::optional<int64_t> btnDecimal(std::string_view t) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The air instant of a date and time of day in an IANA zone (the local zone when unknown).
std::optional<int64_t> btnAirUnixSeconds(int y, int m, int d, const btnTimeOfDay& t, std::string_view zone) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZone> tz;
  if (!zone.empty()) {
    tz.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(zone))));
    if (*tz == icu::TimeZone::getUnknown()) tz.reset();
  }
  if (!tz) tz.reset(icu::TimeZone::createDefault());
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(tz.release(), status));
  if (U_FAILURE(status)) return std::nullopt;
  cal->clear();
  cal->set(y, m - 1, d, t.hour, t.minute, t.second);
  UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<int64_t>(std::floor(ms / 1000.0));
}

}  // namespace

std::string normalizeBTNTitle(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string s = duvo::UnescapeHTML(t);
  s = strings::ReplaceAll(s, "\xE2\x80\x98", "'");
  s = strings::ReplaceAll(s, "\xE2\x80\x99", "'");
  s = strings::ReplaceAll(s, "`", "'");
  s = strings::ReplaceAll(s, "&", " and ");
  s = strings::ToLower(s);
  std::string out;
  bool gap = false;
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out += ' ';
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

std::set<std::string> btnTitleVariants(std::string_view title) {
  static const Regexp akaRe = Regexp::MustCompile(R"re((?i)\(\s*aka\s*:\s*([^\)]*?)\))re");
  std::set<std::string> out;
  std::string t(strings::TrimSpace(title));
  if (t.empty()) return out;
  std::string base = t;
  auto m = akaRe.FindStringSubmatch(t);
  if (!m.empty()) {
    std::string aliases = m[1];
    for (char sep : {'/', ';'}) std::replace(aliases.begin(), aliases.end(), sep, ',');
    for (std::string_view a : strings::Split(aliases, ","))
      if (std::string n = normalizeBTNTitle(a); !n.empty()) out.insert(n);
    base = std::string(strings::TrimSpace(akaRe.ReplaceAllString(t, "")));
  }
  if (std::string n = normalizeBTNTitle(base); !n.empty()) out.insert(n);
  return out;
}

std::set<std::string> extractBTNClaimedShows(std::string_view postHTML) {
  static const Regexp brRe = Regexp::MustCompile(R"re((?i)<br\s*/?>)re");
  static const Regexp tagRe = Regexp::MustCompile(R"re((?s)<[^>]*>)re");
  std::string text = duvo::UnescapeHTML(tagRe.ReplaceAllString(brRe.ReplaceAllString(postHTML, "\n"), ""));
  std::set<std::string> out;
  bool collecting = false;
  for (std::string_view raw : strings::Split(text, "\n")) {
    std::string_view line = strings::TrimSpace(raw);
    if (line.empty()) continue;
    std::string lower = strings::ToLower(line);
    if (!collecting) {
      if (lower.find("current shows:") != std::string::npos) collecting = true;
      continue;
    }
    if (lower.find("upcoming shows:") != std::string::npos || lower.find("available shows:") != std::string::npos) break;
    size_t dash = line.find("--");
    if (dash == std::string_view::npos || strings::ToUpper(line).find("BTN") == std::string::npos) continue;
    std::string_view title = strings::TrimSpace(line.substr(0, dash));
    if (title.empty() || strings::EqualFold(title, "show")) continue;
    for (const std::string& v : btnTitleVariants(title)) out.insert(v);
  }
  return out;
}

std::set<std::string> btnCandidateTitles(const api::PreparedMetadata& meta) {
  static const Regexp cutRes[] = {Regexp::MustCompile(R"re((?i)\bS\d{1,2}E\d{1,3}\b)re"),
                                  Regexp::MustCompile(R"re((?i)\bS\d{1,2}\b)re"),
                                  Regexp::MustCompile(R"re(\b\d{4}[\-\.]\d{2}[\-\.]\d{2}\b)re")};
  std::vector<std::string> texts{meta.ReleaseName, meta.ReleaseNameNoTag, meta.Filename, pathutil::Base(meta.SourcePath)};
  const api::ExternalMetadata& em = meta.ExternalMetadata;
  if (em.TVDB) texts.insert(texts.end(), {em.TVDB->Name, em.TVDB->NameEnglish});
  if (em.TMDB) texts.insert(texts.end(), {em.TMDB->Title, em.TMDB->OriginalTitle});
  if (em.TVmaze) texts.push_back(em.TVmaze->Name);
  std::set<std::string> out;
  for (const std::string& text : texts) {
    if (strings::TrimSpace(text).empty()) continue;
    out.merge(btnTitleVariants(text));
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '.', ' ');
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    spaced = std::string(strings::TrimSpace(spaced));
    size_t cut = spaced.size();
    for (const Regexp& re : cutRes)
      if (auto at = re.FindStringIndex(spaced); !at.empty()) cut = std::min(cut, static_cast<size_t>(at[0]));
    out.merge(btnTitleVariants(std::string_view(spaced).substr(0, cut)));
  }
  return out;
}

std::optional<btnTimeOfDay> parseBTNTime(std::string_view text) {
  static const Regexp h24 = Regexp::MustCompile(R"re(^(\d{1,2}):(\d{2})(?::(\d{2}))?$)re");
  static const Regexp h12 = Regexp::MustCompile(R"re(^(\d{1,2}):(\d{2})\s*([AaPp][Mm])$)re");
  std::string t(strings::TrimSpace(text));
  if (t.empty()) return std::nullopt;
  if (auto m = h24.FindStringSubmatch(t); !m.empty()) {
    btnTimeOfDay r{static_cast<int>(*btnDecimal(m[1])), static_cast<int>(*btnDecimal(m[2])),
                   m[3].empty() ? 0 : static_cast<int>(*btnDecimal(m[3]))};
    if (r.hour <= 23 && r.minute <= 59 && r.second <= 59) return r;
    return std::nullopt;
  }
  if (auto m = h12.FindStringSubmatch(t); !m.empty()) {
    int hour = static_cast<int>(*btnDecimal(m[1])), minute = static_cast<int>(*btnDecimal(m[2]));
    if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
    bool pm = strings::EqualFold(m[3], "pm");
    if (hour == 12) hour = pm ? 12 : 0;
    else if (pm) hour += 12;
    return btnTimeOfDay{hour, minute, 0};
  }
  return std::nullopt;
}

int64_t btnClaimWindowGraceHours(const config::Config& cfg) {
  const config::TrackerConfig* tc = trackerConfigFor("BTN", cfg);
  if (!tc || !tc->Unknown || !tc->Unknown->is_object() || !tc->Unknown->contains("claim_window_grace_hours"))
    return kBTNDefaultGraceHours;
  const json::Value& v = (*tc->Unknown)["claim_window_grace_hours"];
  int64_t n = 0;
  if (v.is_number_integer()) n = v.get<int64_t>();
  else if (v.is_number_unsigned()) n = static_cast<int64_t>(v.get<uint64_t>());
  else if (v.is_number_float()) n = static_cast<int64_t>(std::trunc(v.get<double>()));
  else if (v.is_string()) n = btnDecimal(strings::TrimSpace(v.get_ref<const std::string&>())).value_or(0);
  if (n < 0) return 0;
  return n == 0 ? kBTNDefaultGraceHours : n;
}

btnClaimWindow btnClaimWindowAt(int64_t graceHours, const api::PreparedMetadata& meta, const Time& now) {
  static const Regexp dateRe = Regexp::MustCompile(R"re(^(\d{4})-(\d{2})-(\d{2})$)re");
  btnClaimWindow w;
  auto m = dateRe.FindStringSubmatch(strings::TrimSpace(meta.TVDBAiredDate));
  if (m.empty()) {
    w.thresholdHours = kBTNClaimWindowHours + graceHours;
    return w;
  }
  int y = static_cast<int>(*btnDecimal(m[1])), mo = static_cast<int>(*btnDecimal(m[2])),
      d = static_cast<int>(*btnDecimal(m[3]));
  std::optional<int64_t> air;
  if (auto t = parseBTNTime(meta.TVDBAirsTime)) {
    air = btnAirUnixSeconds(y, mo, d, *t, strings::TrimSpace(meta.TVDBAirsTimezone));
    w.thresholdHours = kBTNClaimWindowHours;
  } else {
    air = Time::Date(y, mo, d).Unix();
    w.thresholdHours = kBTNClaimWindowHours + graceHours;
  }
  if (!air) {
    w.thresholdHours = kBTNClaimWindowHours + graceHours;
    return w;
  }
  w.hoursSinceAir = static_cast<double>(now.Unix() - *air) / 3600.0;
  w.expired = w.hoursSinceAir > static_cast<double>(w.thresholdHours);
  return w;
}

std::string btnClaimFailureReason(int64_t graceHours, const api::PreparedMetadata& meta, const Time& now) {
  btnClaimWindow w = btnClaimWindowAt(graceHours, meta, now);
  if (w.expired) return "BTN claim window has expired";
  if (w.hoursSinceAir <= 0)
    return Sprintf("BTN has an active claim for this release; up to %d hours remain in the claim window",
                   w.thresholdHours);
  auto remaining = static_cast<int64_t>(static_cast<double>(w.thresholdHours) - w.hoursSinceAir + 0.999999999);
  return Sprintf("BTN has an active claim for this release; approximately %d hours remain in the %d-hour claim window",
                 std::max<int64_t>(remaining, 1), w.thresholdHours);
}

Result<btnClaimedCache> readBTNClaimedCache(const std::string& path) {
  auto text = files::ReadFile(path, size_t{4} << 20);
  if (!text) return Unexpected(Errorf("metadata: read BTN claimed cache: %w", text.error()));
  btnClaimedCache c;
  try {
    auto doc = nlohmann::json::parse(*text);
    c.fetchedAt = doc.at("fetched_at").get<int64_t>();
    for (const auto& t : doc.at("titles"))
      if (std::string n = normalizeBTNTitle(t.get<std::string>()); !n.empty()) c.titles.insert(n);
  } catch (const std::exception& ex) {
    return Unexpected(Errorf("metadata: unmarshal BTN claimed cache: %w", errors::New(pomex::json::ParseErrorText(ex))));
  }
  return c;
}

Status writeBTNClaimedCache(const std::string& path, const std::set<std::string>& titles, std::string_view sourceURL,
                            int64_t fetchedAt) {
  if (auto st = files::MkdirAll(std::filesystem::path(path).parent_path(), files::kPrivateDirMode); !st)
    return Unexpected(Errorf("metadata: create BTN claimed cache dir: %w", st.error()));
  nlohmann::ordered_json doc;
  doc["fetched_at"] = fetchedAt;
  doc["source_url"] = std::string(sourceURL);
  doc["post_id"] = std::string(kBTNClaimsPostID);
  doc["titles"] = std::vector<std::string>(titles.begin(), titles.end());
  if (auto st = files::WriteFileAtomic(path, doc.dump(2), 0600); !st)
    return Unexpected(Errorf("metadata: write BTN claimed cache: %w", st.error()));
  return OkStatus();
}

}  // namespace pomex::metadata
