// The parse result of one release name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "duvo/tag.h"

namespace pomex::duvo {

class TagBuilder;

struct Release {
  ::pomex::duvo::Type Type = ::pomex::duvo::Type::Unknown;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string Alt;
  std::string Platform;
  std::string Arch;
  std::string Source;
  std::string Resolution;
  std::string Collection;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  int64_t Series = 0;
  int64_t Episode = 0;
  std::string Version;
  std::string Disc;
  std::vector<std::string> Codec;
  std::vector<std::string> HDR;
  std::string BitDepth;
  std::vector<std::string> Audio;
  std::string Channels;
  std::vector<std::string> Other;
  std::vector<std::string> Cut;
  std::vector<std::string> Edition;
  std::vector<std::string> Language;
  std::string Size;
  std::string Region;
  std::string Container;
  std::string Genre;
  std::string ID;
  std::string Group;
  std::vector<std::string> Meta;
  std::string Site;
  std::string Sum;
  std::string Pass;
  bool Req = false;
  std::string Ext;

  const std::vector<Tag>& Tags() const { return tags; }
  std::vector<Tag> Unused() const;
  // Group when a Group tag holds it: a group the name gives as one (after a hyphen, or a name of
  // the tag table), not a leftover word taken for lack of one. Empty otherwise.
  std::string GroupToken() const;
  std::vector<Tag> Dates() const;
  // (season, episode) pairs named in the release, sorted.
  std::vector<std::pair<int64_t, int64_t>> SeriesEpisodes() const;
  // The name again: every tag's text as written.
  std::string String() const;
  // Verbs e, o and s: each tag's form, concatenated; q: the name double-quoted.
  std::string Format(char verb) const;
  // The public fields under their names; Type as its text.
  json::Value ToJSON() const;

 private:
  friend class TagBuilder;
  std::vector<Tag> tags;
  std::vector<int> dates;
  std::vector<int> unused;
  int end = 0;
};

}  // namespace pomex::duvo
