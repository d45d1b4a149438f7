// The tag parser: cuts a release name into tags with the lexers and hands them to a builder.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "duvo/lexer.h"
#include "duvo/release.h"

namespace pomex::duvo {

class Builder {
 public:
  virtual ~Builder() = default;
  virtual Release Build(std::vector<Tag> tags, int end) const = 0;
  // A builder bound to the table, or nullptr when the builder needs none.
  virtual std::shared_ptr<const Builder> Init(const Infos& /*infos*/) const { return nullptr; }
};

class Parser {
 public:
  virtual ~Parser() = default;
  // The tags in name order, and the number of them that came from the front.
  virtual std::pair<std::vector<Tag>, int> Parse(std::string_view name) const = 0;
  virtual Release ParseRelease(std::string_view name) const = 0;
};

class TagParser : public Parser {
 public:
  TagParser(const Infos& infos, const std::vector<LexerPtr>& lexers);

  // Not safe while parses run.
  void SetBuilder(std::shared_ptr<const Builder> builder) { builder_ = std::move(builder); }
  std::pair<std::vector<Tag>, int> Parse(std::string_view name) const override;
  Release ParseRelease(std::string_view name) const override;

 private:
  std::pair<std::vector<Tag>, int> parse(std::string_view name, bool valid) const;

  std::shared_ptr<const Builder> builder_;
  Regexp delim_;
  std::vector<LexFunc> once_;
  std::vector<LexFunc> multi_;
  std::vector<uint64_t> notFirst_;  // one bit per main-loop lexer
  // Prefilter: every main-loop lexer's necessary patterns in one set per text (buf and src),
  // and all of them in a third for where the two texts are the same; a set entry maps to its
  // lexer. A lexer without patterns is always tried.
  struct Prefilters;
  std::shared_ptr<const Prefilters> prefilters_;
};

std::shared_ptr<TagParser> NewTagParser(const Infos& infos, const std::vector<LexerPtr>& lexers);
// A parser over the embedded table and the default lexers.
std::shared_ptr<TagParser> NewDefaultParser();

// The shared parser and builder, built on first use and read-only afterwards.
const Parser& DefaultParser();
std::shared_ptr<const Builder> DefaultBuilder();

// Enters the release-kind names into the table's name map; done once, before any table loads.
void RegisterTypeNames();

}  // namespace pomex::duvo
