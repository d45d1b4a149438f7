/*
 * Reads a finished parse result back out as tag lists, episode pairs, text or JSON. The tags
 * vector is the base: dates and unused hold indices into it, so changing its order or size without
 * them breaks the lookups. The list methods return copies.
 */
#include "duvo/release.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/format.h"

namespace pomex::duvo {

std::vector<Tag> Release::Unused() const {
  std::vector<Tag> out;
  for (int p : unused) out.push_back(tags[static_cast<size_t>(p)]);
  return out;
}

std::string Release::GroupToken() const {
  if (Group.empty()) return "";
  for (const Tag& t : tags) {
    if (t.Is(TagType::Group) && t.Group() == Group) return Group;
  }
  return "";
}

std::vector<Tag> Release::Dates() const {
  std::vector<Tag> out;
  for (int p : dates) out.push_back(tags[static_cast<size_t>(p)]);
  return out;
}

// A Series tag with season 0 borrows the season of the last tag that had one, and a "-" right
// before it makes a range. With tags of season 1 episode 3, "-" and episode 6, the first gives (1,
// 3), the last fills in (1, 4) and (1, 5) and then adds (1, 6). Without an earlier season the 0
// stays. Equal pairs are not merged.
std::vector<std::pair<int64_t, int64_t>> Release::SeriesEpisodes() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  int last = -1;
  for (size_t idx = 0; idx < tags.size(); ++idx) {
    const Tag& t = tags[idx];
    if (!t.Is(TagType::Series)) continue;
    const int64_t own = t.Series().first;
    for (int64_t e : t.Episodes()) {
      int64_t season = own;
      if (own == 0 && last >= 0) {
        const Tag& prev = tags[static_cast<size_t>(last)];
        season = prev.Series().first;
        if (idx > 0 && tags[idx - 1].Format('o') == "-") {
          for (int64_t x = prev.Series().second + 1; x < e; ++x) out.emplace_back(season, x);
        }
      }
      out.emplace_back(season, e);
    }
    if (own != 0) last = static_cast<int>(idx);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Release::String() const {
  std::string out;
  for (const Tag& t : tags) out += t.Format('o');
  return out;
}

std::string Release::Format(char verb) const {
  switch (verb) {
    case 'e': case 'o': case 's': {
      std::string out;
      for (const Tag& t : tags) out += t.Format(verb);
      return out;
    }
    // Quotes the joined name once, not tag by tag.
    case 'q': return Quote(String());
    default: return "";
  }
}

json::Value Release::ToJSON() const {
  json::Value v = json::Value::object();
  // Starting from an array keeps an empty list as [] instead of null.
  auto list = [](const std::vector<std::string>& l) {
    json::Value a = json::Value::array();
    for (const auto& s : l) a.push_back(s);
    return a;
  };
  // The qualifier is needed because the member String() hides the free function here.
  v["Type"] = duvo::String(Type);
  v["Artist"] = Artist;
  v["Title"] = Title;
  v["Subtitle"] = Subtitle;
  v["Alt"] = Alt;
  v["Platform"] = Platform;
  v["Arch"] = Arch;
  v["Source"] = Source;
  v["Resolution"] = Resolution;
  v["Collection"] = Collection;
  v["Year"] = Year;
  v["Month"] = Month;
  v["Day"] = Day;
  v["Series"] = Series;
  v["Episode"] = Episode;
  v["Version"] = Version;
  v["Disc"] = Disc;
  v["Codec"] = list(Codec);
  v["HDR"] = list(HDR);
  v["BitDepth"] = BitDepth;
  v["Audio"] = list(Audio);
  v["Channels"] = Channels;
  v["Other"] = list(Other);
  v["Cut"] = list(Cut);
  v["Edition"] = list(Edition);
  v["Language"] = list(Language);
  v["Size"] = Size;
  v["Region"] = Region;
  v["Container"] = Container;
  v["Genre"] = Genre;
  v["ID"] = ID;
  v["Group"] = Group;
  v["Meta"] = list(Meta);
  v["Site"] = Site;
  v["Sum"] = Sum;
  v["Pass"] = Pass;
  v["Req"] = Req;
  v["Ext"] = Ext;
  return v;
}

}  // namespace pomex::duvo
