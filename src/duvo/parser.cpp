/*
 * Cuts a release name into tags by trying lexers at a moving position, then passes the tags to a
 * builder. The constructor splits the lexers into those run once per name and those tried in the
 * main loop, and compiles the patterns of the latter into RE2 sets. parse works on two texts of
 * equal length, the name and a copy with some separators turned into spaces, and uses the sets to
 * skip lexers that cannot match at the current position.
 */
#include "duvo/parser.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <bit>
#include <mutex>

#include "base/strings.h"
#include "duvo/builder.h"
#include "duvo/lexer_internal.h"
#include "duvo/reutil/reutil.h"

namespace pomex::duvo {

using internal::DelimByte;

namespace {

constexpr size_t kShortTagLimit = 5;
constexpr std::string_view kEllipsis = "...";
// One bit per main-loop lexer.
using LexerBits = std::vector<uint64_t>;
constexpr size_t kLexerWordBits = 64;

void ResizeBits(LexerBits& bits, size_t count) { bits.resize((count + kLexerWordBits - 1) / kLexerWordBits, 0); }
void SetBit(LexerBits& bits, size_t k) { bits[k / kLexerWordBits] |= uint64_t{1} << (k % kLexerWordBits); }

// Room for the tags of a typical name, so that the lists do not grow tag by tag.
constexpr size_t kTagsReserved = 32;
constexpr size_t kEndTagsReserved = 8;

std::string DelimPattern() {
  std::vector<std::string> chars;
  for (int c = 0; c < 255; ++c) {
    if (isAnyDelim(static_cast<char32_t>(c))) chars.emplace_back(1, static_cast<char>(c));
  }
  return "^((?:" + reutil::Join(true, chars) + ")+)";
}

constexpr int64_t kPrefilterMaxMem = 128 << 20;

}  // namespace

// Hit h of a set belongs to lexer[h], so each Add to a set needs a push to its list in the same
// order. A lexer with several patterns appears several times.
struct TagParser::Prefilters {
  struct Side {
    std::unique_ptr<re2::RE2::Set> set;
    std::vector<size_t> lexer;  // set index -> lexer index
  };
  Side buf;
  Side src;
  Side both;
  LexerBits always;  // the lexers tried even when none of their patterns matched
};

void RegisterTypeNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int t = 0; t < kTypeCount; ++t) taginfo::SetTypeName(String(static_cast<Type>(t)), t);
  });
}

TagParser::TagParser(const Infos& infos, const std::vector<LexerPtr>& lexers)
    : delim_(Regexp::MustCompile(DelimPattern())) {
  ShortTags shortTags;
  for (const auto& [key, rows] : infos) {
    if (key == "hdr") continue;
    for (const auto& row : rows) {
      const auto parts = strings::FieldsFunc(row->Tag(), [](char32_t c) { return isAnyDelim(c); });
      for (const auto& part : parts) {
        if (part.size() < kShortTagLimit && part.find('$') == std::string::npos) {
          shortTags.insert(strings::ToUpper(part));
        }
      }
    }
  }
  auto pf = std::make_shared<Prefilters>();
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPrefilterMaxMem);
  pf->buf.set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_START);
  pf->src.set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_START);
  pf->both.set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_START);
  bool usable = true;
  for (const auto& lexer : lexers) {
    LexInit init = lexer->Initialize(infos, delim_, shortTags);
    // Run-once lexers get no index: bit k in the masks counts main-loop lexers only, in the order
    // given, which is also the order they are tried.
    if (init.once) {
      once_.push_back(std::move(init.lex));
      continue;
    }
    const size_t k = multi_.size();
    multi_.push_back(std::move(init.lex));
    ResizeBits(notFirst_, k + 1);
    ResizeBits(pf->always, k + 1);
    if (init.notFirst) SetBit(notFirst_, k);
    if (init.needs.empty()) SetBit(pf->always, k);
    for (const auto& need : init.needs) {
      auto& side = need.onBuf ? pf->buf : pf->src;
      if (side.set->Add(need.pattern, nullptr) < 0) usable = false;
      side.lexer.push_back(k);
      if (pf->both.set->Add(need.pattern, nullptr) < 0) usable = false;
      pf->both.lexer.push_back(k);
    }
  }
  // One refused pattern or failed compile drops the prefilter as a whole, since a set lacking a
  // pattern could hide its lexer. parse then tries the lexers without it.
  if (usable && pf->buf.set->Compile() && pf->src.set->Compile() && pf->both.set->Compile()) {
    prefilters_ = std::move(pf);
  }
  builder_ = DefaultBuilder();
  if (auto bound = builder_->Init(infos)) builder_ = std::move(bound);
}

std::pair<std::vector<Tag>, int> TagParser::Parse(std::string_view src) const {
  return parse(src, strings::ValidUTF8(src));
}

std::pair<std::vector<Tag>, int> TagParser::parse(std::string_view src, bool valid) const {
  const reutil::AssumeValidUTF8 checked(valid);
  std::string buf(src);
  // From here on buf and src are the same text.
  size_t same = 0;
  // Each replacement is one byte for one byte, so an offset means the same place in buf and src.
  // For "a_b.c" same ends up as 2, and from there on one set match serves both texts.
  for (size_t k = 0; k < buf.size(); ++k) {
    char& c = buf[k];
    if (c == '_' || c == ',' || c == '+') {
      c = ' ';
      same = k + 1;
    }
  }
  std::vector<Tag> start;
  std::vector<Tag> end;
  start.reserve(kTagsReserved);
  end.reserve(kEndTagsReserved);
  size_t i = 0;
  size_t n = src.size();
  for (const auto& lex : once_) lex(src, buf, start, end, i, n);
  // Set once a main-loop lexer or the text fallback has added to start. Until then lexers with a
  // notFirst bit are held back; delimiters and run-once lexers do not count.
  bool seen = false;
  // Prefiltering matches with RE2 directly, which reads invalid UTF-8 otherwise than the lexers.
  const Prefilters* pf = valid ? prefilters_.get() : nullptr;
  LexerBits all;
  ResizeBits(all, multi_.size());
  for (size_t k = 0; k < multi_.size(); ++k) SetBit(all, k);
  LexerBits possible = all;
  std::vector<int> hits;
  while (i < n) {
    // Tested before the delimiter run, so "...." gives an ellipsis tag and leaves the fourth dot
    // for the next round.
    if (n - i >= kEllipsis.size() && src.substr(i, kEllipsis.size()) == kEllipsis) {
      start.emplace_back(TagType::Delim, FindFunc(), kEllipsis, kEllipsis);
      i += kEllipsis.size();
      continue;
    }
    if (DelimByte(src[i])) {
      // Same as the delimiter pattern: the longest run of delimiter bytes.
      size_t j = i + 1;
      while (j < n && DelimByte(src[j])) ++j;
      start.emplace_back(TagType::Delim, FindFunc(), src.substr(i, j - i), src.substr(i, j - i));
      i = j;
      continue;
    }
    bool taken = false;
    if (pf != nullptr) {
      possible = pf->always;
      bool ok = true;
      auto match = [&](const Prefilters::Side& side, std::string_view text) {
        hits.clear();
        re2::RE2::Set::ErrorInfo info{};
        // Match returns false both for no hit and for a failure such as running out of memory, and
        // only info tells them apart. After a failure all lexers are tried.
        if (!side.set->Match(re2::StringPiece(text.data() + i, n - i), &hits, &info) &&
            info.kind != re2::RE2::Set::kNoError) {
          ok = false;
        }
        for (int h : hits) SetBit(possible, side.lexer[static_cast<size_t>(h)]);
      };
      if (i >= same) {
        match(pf->both, src);
      } else {
        match(pf->buf, buf);
        match(pf->src, src);
      }
      if (!ok) possible = all;
    }
    // The possible lexers in their order.
    for (size_t w = 0; w < possible.size() && !taken; ++w) {
      uint64_t bits = possible[w] & (seen ? ~uint64_t{0} : ~notFirst_[w]);
      while (bits != 0) {
        // Taking the lowest set bit first keeps the lexers' order: bits 2 and 3 of word 1 give
        // lexers 66 and 67.
        const size_t k = w * kLexerWordBits + static_cast<size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        const size_t before = start.size();
        // A lexer that returns true must itself have moved i forward or n back, because the loop
        // goes straight to its next round and would otherwise repeat at the same place.
        if (multi_[k](src, buf, start, end, i, n)) {
          if (start.size() != before) seen = true;
          taken = true;
          break;
        }
      }
    }
    if (taken) continue;
    size_t j = i + 1;
    while (j < n && !DelimByte(src[j])) ++j;
    start.emplace_back(TagType::Text, FindFunc(), src.substr(i, j - i), src.substr(i, j - i));
    i = j;
    seen = true;
  }
  const int front = static_cast<int>(start.size());
  start.reserve(start.size() + end.size());
  // The end tags were collected from the back of the name inwards, so reading them in reverse
  // restores name order. front is taken before they are added.
  for (auto it = end.rbegin(); it != end.rend(); ++it) start.push_back(std::move(*it));
  return {std::move(start), front};
}

Release TagParser::ParseRelease(std::string_view name) const {
  const bool valid = strings::ValidUTF8(name);
  auto [tags, end] = parse(name, valid);
  // Tag texts are whole pieces of the name.
  const reutil::AssumeValidUTF8 checked(valid);
  return builder_->Build(std::move(tags), end);
}

std::shared_ptr<TagParser> NewTagParser(const Infos& infos, const std::vector<LexerPtr>& lexers) {
  RegisterTypeNames();
  return std::make_shared<TagParser>(infos, lexers);
}

std::shared_ptr<TagParser> NewDefaultParser() {
  // NewTagParser registers the names too, but its arguments, taginfo::All() among them, are
  // evaluated before its body runs, so the names must be entered here first.
  RegisterTypeNames();
  return NewTagParser(taginfo::All(), DefaultLexers());
}

std::shared_ptr<const Builder> DefaultBuilder() {
  static const std::shared_ptr<const Builder> builder = NewTagBuilder();
  return builder;
}

const Parser& DefaultParser() {
  static const std::shared_ptr<TagParser> parser = [] {
    RegisterTypeNames();
    (void)DefaultBuilder();
    return NewDefaultParser();
  }();
  return *parser;
}

}  // namespace pomex::duvo
