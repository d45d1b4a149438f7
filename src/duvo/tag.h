// Value types of the release-name parser: token kinds, release kinds, the typed token (Tag),
// delimiter classes and the text normaliser used to compare titles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "duvo/taginfo/taginfo.h"

namespace pomex::duvo {

using taginfo::FindFunc;

enum class TagType : int {
  Whitespace = 0, Delim, Text, Platform, Arch, Source, Resolution, Collection, Date, Series,
  Version, Disc, Codec, HDR, BitDepth, Audio, Channels, Other, Cut, Edition, Language, Size,
  Region, Container, Genre, ID, Group, Meta, Ext,
};
inline constexpr int kTagTypeCount = 29;

// "Whitespace", "Delim", ...; "TagType(29)" for other values.
std::string String(TagType t);

enum class Type : int {
  Unknown = 0, App, Audiobook, Book, Comic, Education, Episode, Game, Magazine, Movie, Music,
  Series,
};
inline constexpr int kTypeCount = 12;

// "", "app", "audiobook", ...; "" for other values.
std::string String(Type t);

template <class... T>
bool IsOneOf(TagType t, T... types) {
  (void)t;
  return ((t == types) || ...);
}
template <class... T>
bool IsOneOf(Type t, T... types) {
  (void)t;
  return ((t == types) || ...);
}

// The texts of a tag. Two of them, as most tags have, are kept without a block of their own.
class TagTexts {
 public:
  TagTexts() = default;
  explicit TagTexts(std::vector<std::string> v);
  TagTexts(std::string_view a, std::string_view b);

  size_t size() const { return heap_.empty() ? count_ : heap_.size(); }
  const std::string& operator[](size_t i) const { return heap_.empty() ? pair_[i] : heap_[i]; }
  std::span<const std::string> span() const {
    return heap_.empty() ? std::span<const std::string>(pair_.data(), count_) : std::span<const std::string>(heap_);
  }

 private:
  std::array<std::string, 2> pair_;
  size_t count_ = 0;
  std::vector<std::string> heap_;  // all the texts when there are more than two
};

// One typed token of a release name. v[0] is the text as written in the name, v[1] the text
// that identifies the tag, v[2] onward the captured parts.
class Tag {
 public:
  // Aborts when fewer than two texts are given.
  Tag(duvo::TagType typ, FindFunc f, std::vector<std::string> v);
  // A tag of exactly two texts.
  Tag(duvo::TagType typ, FindFunc f, std::string_view v0, std::string_view v1);

  // The same texts retyped; the current kind and lookup are kept as prev.
  Tag As(duvo::TagType typ, FindFunc f) const&;
  Tag As(duvo::TagType typ, FindFunc f) &&;
  // Back to the kind before the last As.
  Tag Revert() const&;
  Tag Revert() &&;

  template <class... T>
  bool Is(T... types) const {
    return IsOneOf(typ_, types...);
  }
  template <class... T>
  bool Was(T... types) const {
    return IsOneOf(prev_, types...);
  }
  duvo::TagType TagType() const { return typ_; }
  duvo::TagType Prev() const { return prev_; }
  std::span<const std::string> Values() const { return v_.span(); }
  const FindFunc& Lookup() const { return f_; }

  // The table row describing the tag, or nullptr.
  const taginfo::Taginfo* Info() const;
  duvo::Type InfoType() const;
  bool InfoExcl() const;
  std::string InfoTitle() const;

  // The canonical text of the tag.
  std::string Normalize() const;
  std::string Text() const;
  std::string TextReplace(std::string_view old_s, std::string_view new_s, int64_t count) const;
  bool SingleEp() const;
  // verb 'r' searches query as a pattern; every other verb compares exactly.
  template <class... T>
  bool Match(std::string_view query, char verb, T... types) const {
    if (sizeof...(types) > 0 && !Is(types...)) return false;
    return MatchFormatted(query, verb);
  }
  // The text form for the verbs o, s, r, e, q and v; empty for every other verb.
  std::string Format(char verb) const;

  // Accessors by kind; they read v whatever the kind is.
  std::string Platform() const { return canonical(); }
  std::string Arch() const { return canonical(); }
  std::string Source() const { return canonical(); }
  std::string Resolution() const { return canonical(); }
  std::string Collection() const { return canonical(); }
  std::string Codec() const { return canonical(); }
  std::string HDR() const { return canonical(); }
  std::string BitDepth() const { return canonical(); }
  std::string Audio() const { return canonical(); }
  std::string Cut() const { return canonical(); }
  std::string Edition() const { return canonical(); }
  std::string Language() const { return canonical(); }
  std::string Region() const { return canonical(); }
  std::string Container() const { return canonical(); }
  std::string Genre() const { return canonical(); }
  std::string ID() const { return canonical(); }
  std::string Other() const;
  std::string Size() const;
  std::string Channels() const;
  struct YMD {
    int64_t year = 0, month = 0, day = 0;
  };
  YMD Date() const;
  std::pair<int64_t, int64_t> Series() const;
  std::vector<int64_t> Episodes() const;
  std::string Disc() const;
  const std::string& Version() const { return v_[1]; }
  const std::string& Group() const { return v_[1]; }
  const std::string& Whitespace() const { return v_[1]; }
  const std::string& Delim() const { return v_[1]; }
  std::pair<std::string, std::string> Meta() const;
  std::string Ext() const;

 private:
  bool MatchFormatted(std::string_view query, char verb) const;
  // Canonical lookup of v[1] with the captures v[2] onward.
  std::string canonical() const;
  const std::string& at(size_t i) const;
  // Looks up the rows for the current kind and texts; the builder asks for them many times.
  void resolve();
  void retype(duvo::TagType typ, FindFunc f);
  void revert();

  duvo::TagType typ_;
  TagTexts v_;
  FindFunc f_;
  duvo::TagType prev_ = duvo::TagType::Whitespace;
  FindFunc prevf_;
  const taginfo::Taginfo* canon_ = nullptr;  // f_(v[1])
  const taginfo::Taginfo* info_ = nullptr;   // f_(Normalize())
};

// A tag from byte texts; aborts with fewer than two.
Tag NewTag(TagType typ, FindFunc f, std::vector<std::string> v);

// Reads a signed decimal whole number; anything else is 0.
int64_t Atoi(std::string_view s);

// Delimiter classes over one character.
bool isAnyDelim(char32_t c);
bool isBreakDelim(char32_t c);
bool isTitleTrimDelim(char32_t c);

// The text-collapsing step of the normaliser.
struct Collapser {
  char32_t Spc = U' ';
  bool Lower = false;
  bool Trim = false;
  std::u32string Remove;
  std::u32string Space;
  // Current, previous kept and next character (0 for none); -1 drops the character.
  char32_t (*Transformer)(char32_t c, char32_t prev, char32_t next) = nullptr;

  // Collapses src. Bytes that do not decode, and U+FFFD itself, are dropped.
  std::string Transform(std::string_view src) const;
};

// The normaliser's collapsing settings.
Collapser NewNormalizerCollapser();
// NFD, collapse, NFC: «Amélie - Le Fabuleux Destin» becomes «amelie le fabuleux destin».
std::string MustNormalize(std::string_view s);

}  // namespace pomex::duvo
