// The release-name parser's tag table: rows of canonical tags with their patterns, loaded from
// CSV, and the lookup that finds the row describing a text.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/regex.h"

namespace pomex::duvo::taginfo {

// One row of the table.
class Taginfo {
 public:
  Taginfo(std::string tag, std::string title, std::string regexp, std::string other, int typ,
          bool excl, ::pomex::Regexp re);

  const std::string& Tag() const { return tag_; }
  const std::string& Title() const { return title_; }
  const std::string& Regexp() const { return regexp_; }
  const std::string& Other() const { return other_; }
  // The release kind the row suggests (a duvo Type value), 0 for none.
  int Type() const { return typ_; }
  bool Excl() const { return excl_; }
  // The row's own pattern: its Regexp, or the Tag quoted literally.
  std::string RE() const;
  // Whether the row's pattern matches the whole text, ignoring case unless the pattern says.
  bool Match(std::string_view s) const;

 private:
  std::string tag_;
  std::string title_;
  std::string regexp_;
  std::string other_;
  int typ_ = 0;
  bool excl_ = false;
  ::pomex::Regexp re_;
};

using Row = std::shared_ptr<const Taginfo>;
using Rows = std::vector<Row>;
// Tag-type key ("codec", "source", ...) to that key's rows in table order.
using Infos = std::map<std::string, Rows, std::less<>>;

// A lookup over a list of rows: the first row whose pattern matches the whole text. An empty
// FindFunc (the default) has no rows and tells so through operator bool.
class FindFunc {
 public:
  struct Finder;

  FindFunc() = default;
  explicit FindFunc(std::shared_ptr<const Finder> finder) : finder_(std::move(finder)) {}
  const Taginfo* operator()(std::string_view s) const;
  explicit operator bool() const { return finder_ != nullptr; }
  friend bool operator==(const FindFunc& a, const FindFunc& b) { return a.finder_ == b.finder_; }

 private:
  std::shared_ptr<const Finder> finder_;
};

FindFunc Find(Rows rows);

// The release-kind names that rows may name. The duvo package enters its names before it loads a
// table; safe to call from several threads.
void SetTypeName(const std::string& name, int typ);
// The number of a name, or -1 when it is not known.
int LookupTypeName(std::string_view name);

// One row from the six texts Tag, Title, Regexp, Other, ReleaseType, TypeExclusive.
Result<Row> New(const std::vector<std::string>& fields);
// The table from CSV text with the header "Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive".
Result<Infos> Load(std::istream& in);
Result<Infos> LoadBytes(std::string_view data);
// The embedded table, with the rows of each extra map appended under their keys. The embedded
// table always loads; a failure aborts.
Infos All(const std::vector<Infos>& extra = {});

// The embedded CSV text.
std::string_view Embedded();

}  // namespace pomex::duvo::taginfo
