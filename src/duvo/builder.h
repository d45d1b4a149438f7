// The default builder: corrects the lexed tags in context, fills the Release fields, decides
// the release type and cuts the titles out of the text tags.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "duvo/parser.h"

namespace pomex::duvo {

class TagBuilder : public Builder {
 public:
  TagBuilder();

  Release Build(std::vector<Tag> tags, int end) const override;
  std::shared_ptr<const Builder> Init(const Infos& infos) const override;

 private:
  // Correction passes.
  void init(Release& r) const;
  void fixFirstDate(Release& r) const;
  void fixFirst(Release& r) const;
  void fixBad(Release& r, int start, int stop) const;
  void fixSpecial(Release& r, int pos, bool series) const;
  void fixNoText(Release& r, int titleEnd) const;
  void fixIsolated(Release& r) const;
  void fixMusic(Release& r) const;
  void collect(Release& r) const;
  Type inspect(Release& r, bool retry) const;
  void specialDate(Release& r) const;
  void unset(Release& r) const;
  void unused(Release& r, int pos) const;

  // Titles.
  int titles(Release& r) const;
  std::pair<std::string, int> title(const Release& r, int from, int to, std::initializer_list<TagType> types) const;
  std::string delim(const Release& r, const std::string& d, int from, int to, int i,
                    std::initializer_list<TagType> types) const;
  int movieTitles(Release& r) const;
  int boxTitle(Release& r, int j, int n) const;
  int episodeTitles(Release& r) const;
  int appTitle(Release& r) const;
  int defaultTitle(Release& r) const;
  int musicTitles(Release& r) const;
  int bookTitles(Release& r) const;
  std::pair<std::string, int> mixTitle(const Release& r, int start) const;

  struct Patterns {
    Regexp missing, bad, fix, spaces, ellips, plus, sum, digits, digpre, digsuf;
  };
  std::shared_ptr<const Patterns> re_;
  Infos infos_;
  FindFunc containerf_;
  FindFunc audiof_;
};

std::shared_ptr<const Builder> NewTagBuilder();

// Decodes HTML character references as a browser reads text.
std::string UnescapeHTML(std::string_view s);

}  // namespace pomex::duvo
