/*
 * Turns the tags of a parsed release name into a Release. Build first settles ambiguous tags, then
 * copies their values into fields, infers the type, removes tags that contradict it and finally
 * places leftover text. The passes share one Release and retag in place, without inserting or
 * erasing tags, so the indexes kept in r.dates and r.unused stay valid. Order matters: collect
 * must see the tags after init has demoted title words, and inspect reads the fields collect
 * filled. init works within r.end, while collect and the passes after it also look at the tags
 * beyond.
 */
#include "duvo/builder.h"

#include <algorithm>

#include "base/strings.h"
#include "duvo/lexer_internal.h"
#include "duvo/reutil/reutil.h"

namespace pomex::duvo {

namespace {

using T = TagType;

// Turns the tag at p into plain text in place; p must be a valid index. A reference to that
// element shows the text tag afterwards, so callers read what they need first. inspect can later
// find such tags with Was and undo the change with Revert.
void Demote(Release& r, std::vector<Tag>& tags, int p) {
  (void)r;
  Tag& t = tags[static_cast<size_t>(p)];
  t = std::move(t).As(T::Text, FindFunc());
}

bool Contains(const std::vector<std::string>& l, std::string_view s) {
  return std::find(l.begin(), l.end(), s) != l.end();
}

}  // namespace

// The patterns fill the Patterns fields by position and all have the same type, so swapping two
// lines would still compile but exchange their meanings. Copies of the builder share the one
// compiled set.
TagBuilder::TagBuilder()
    : re_(std::make_shared<const Patterns>(Patterns{
          Regexp::MustCompile(R"(\b[A-Z][\. ][A-Z](?:[\. ][A-Z])*[\. ]?\b)"),
          Regexp::MustCompile(R"([^A-Z][-\. ][A-Z]\.($|[^A-Z]))"),
          Regexp::MustCompile(R"(([A-Z])\.)"),
          Regexp::MustCompile(R"(\s+)"),
          Regexp::MustCompile(R"(\.{3,})"),
          Regexp::MustCompile(R"((\+))"),
          Regexp::MustCompile(R"((?i)^[a-f0-9]{8}$)"),
          Regexp::MustCompile(R"(^\d+$)"),
          Regexp::MustCompile(R"(^\d+)"),
          Regexp::MustCompile(R"(\d+$)"),
      })) {}

std::shared_ptr<const Builder> NewTagBuilder() { return std::make_shared<const TagBuilder>(); }

// Leaves this builder unchanged and returns a configured copy. The container and audio lookups set
// here are the ones fixMusic uses when it moves a tag to another type.
std::shared_ptr<const Builder> TagBuilder::Init(const Infos& infos) const {
  auto b = std::make_shared<TagBuilder>(*this);
  b->infos_ = infos;
  b->containerf_ = taginfo::Find(RowsOf(infos, "container"));
  b->audiof_ = taginfo::Find(RowsOf(infos, "audio"));
  return b;
}

Release TagBuilder::Build(std::vector<Tag> tags, int end) const {
  Release r;
  r.tags = std::move(tags);
  // Passes index tags up to r.end without further checks, so it is held within the list: an end of
  // 12 with 9 tags becomes 9, and a negative one becomes 0.
  r.end = std::clamp(end, 0, static_cast<int>(r.tags.size()));
  init(r);
  collect(r);
  // specialDate and unset both depend on the type, so it has to be stored before they run.
  r.Type = inspect(r, true);
  specialDate(r);
  unset(r);
  const int pos = titles(r);
  unused(r, pos);
  return r;
}

// Decides which tags before the release details are really words of the title, and demotes them.
// fixFirstDate goes first because a date it demotes must no longer count when the pivot is chosen.
void TagBuilder::init(Release& r) const {
  auto& tags = r.tags;
  fixFirstDate(r);
  int pivot = -1;
  int datePos = -1, seriesPos = -1;
  for (T typ : {T::Date, T::Source, T::Series, T::Resolution, T::Version}) {
    int last = -1;
    for (int p = 0; p < r.end; ++p) {
      if (tags[static_cast<size_t>(p)].Is(typ)) last = p;
    }
    if (typ == T::Date) datePos = last;
    if (typ == T::Series) seriesPos = last;
    // The pivot is the leftmost of the last positions of these five types. With the last date at 6
    // and the last resolution at 4 it is 4; with none of the types present it becomes r.end.
    if (last >= 0 && (pivot < 0 || last < pivot)) pivot = last;
  }
  if (pivot < 0) pivot = r.end;
  // Only the last date stays a date. For "2012.2009.1080p" with dates at 0 and 2, the tag at 0
  // becomes text and r.dates is {2, 0}; specialDate relies on the kept date being in front.
  if (datePos >= 0) {
    r.dates.push_back(datePos);
    for (int p = datePos - 1; p >= 0; --p) {
      if (tags[static_cast<size_t>(p)].Is(T::Date)) {
        Demote(r, tags, p);
        r.dates.push_back(p);
      }
    }
  }
  if (datePos >= 0 || seriesPos >= 0) {
    int pos = datePos;
    // Takes the earlier of the date and series positions, or whichever one exists, as the limit
    // for fixSpecial.
    if (pos < 0 || (seriesPos >= 0 && seriesPos < pos)) pos = seriesPos;
    fixSpecial(r, pos, seriesPos >= 0);
  }
  // Moves back from the pivot to just after the nearest text tag. With the pivot at 4 and text
  // only at 0 it ends at 1, so a language at 2 is outside the title; with no text before the pivot
  // it ends at 0.
  int titleEnd = pivot;
  while (titleEnd > 0 && !tags[static_cast<size_t>(titleEnd - 1)].Is(T::Text)) --titleEnd;
  // Text still follows these tags before the pivot, so they are title words, as "French" is in
  // "French.Connection.1971".
  for (int p = 0; p < titleEnd; ++p) {
    if (tags[static_cast<size_t>(p)].Is(T::Language, T::Arch, T::Platform)) Demote(r, tags, p);
  }
  // Must run before the search for the first text, since a leading tag it demotes becomes that
  // first text.
  fixFirst(r);
  int firstText = r.end;
  for (int p = 0; p < r.end; ++p) {
    if (tags[static_cast<size_t>(p)].Is(T::Text)) {
      firstText = p;
      break;
    }
  }
  fixBad(r, firstText, titleEnd);
  fixNoText(r, titleEnd);
  fixIsolated(r);
  fixMusic(r);
}

namespace {
// Index of the first tag before end that is neither whitespace nor delimiter, or -1 when there is
// none.
int FirstContent(const std::vector<Tag>& tags, int end) {
  for (int p = 0; p < end; ++p) {
    if (!tags[static_cast<size_t>(p)].Is(T::Whitespace, T::Delim)) return p;
  }
  return -1;
}
}  // namespace

// A name that opens with its only date uses it as the title: in "1917.1080p" the year becomes
// text. "1917.2019.1080p" is left alone, because the first content is not the last date.
void TagBuilder::fixFirstDate(Release& r) const {
  auto& tags = r.tags;
  int last = -1;
  for (int p = 0; p < r.end; ++p) {
    if (tags[static_cast<size_t>(p)].Is(T::Date)) last = p;
  }
  if (last < 0) return;
  const int first = FirstContent(tags, r.end);
  if (first != last) return;
  if (first > 0) {
    const Tag& before = tags[static_cast<size_t>(first - 1)];
    // A date right after an opening parenthesis, as in "(2019) Name", remains a date even at the
    // start.
    if (before.Is(T::Delim) && strings::HasSuffix(before.Text(), "(")) return;
  }
  Demote(r, tags, last);
}

// A name is expected to start with its title, so a leading detail tag is read as text. Date,
// series and collection tags are not listed here; fixFirstDate and fixNoText deal with leading
// dates and collections.
void TagBuilder::fixFirst(Release& r) const {
  const int first = FirstContent(r.tags, r.end);
  if (first < 0) return;
  if (r.tags[static_cast<size_t>(first)].Is(T::Platform, T::Arch, T::Source, T::Resolution, T::Codec, T::HDR,
                                           T::BitDepth, T::Audio, T::Other, T::Cut, T::Edition, T::Language,
                                           T::Region)) {
    Demote(r, r.tags, first);
  }
}

// Demotes detail tags between the first text and the end of the title. When init calls this,
// languages, architectures and platforms below titleEnd are already text, so collections and Other
// tags are what remains to catch.
void TagBuilder::fixBad(Release& r, int start, int stop) const {
  auto& tags = r.tags;
  while (stop > start &&
         tags[static_cast<size_t>(stop - 1)].Is(T::Language, T::Edition, T::Cut, T::Other, T::Collection, T::Delim, T::Source)) {
    --stop;
  }
  // When the name has no text, start equals r.end and the loop does nothing.
  for (int p = std::max(start, 0); p < stop; ++p) {
    const Tag& t = tags[static_cast<size_t>(p)];
    if (!t.Is(T::Collection, T::Language, T::Other, T::Arch, T::Platform)) continue;
    // IMAX, and REMiX below, keep their meaning even among title words.
    if (t.Is(T::Collection) && t.Collection() == "IMAX") continue;
    if (t.Is(T::Other) && t.Other() == "REMiX") continue;
    Demote(r, tags, p);
  }
}

// Demotes tags before the date or series whose value or spelling is also an ordinary word. Several
// tests use the written form: "Web" becomes text but "WEB" stays a source, and "Amazon" becomes
// text while "AMZN" stays a collection.
void TagBuilder::fixSpecial(Release& r, int pos, bool series) const {
  auto& tags = r.tags;
  for (int p = 0; p < pos; ++p) {
    const Tag& t = tags[static_cast<size_t>(p)];
    bool demote = false;
    if (t.Is(T::Collection)) {
      const std::string v = t.Collection();
      demote = v == "CC" || v == "RED" || (v == "AMZN" && strings::ToLower(t.Text()) == "amazon");
    } else if (t.Is(T::Source)) {
      demote = t.Text() == "Web";
    } else if (t.Is(T::Cut)) {
      demote = t.Text() == "Uncut" || strings::ToLower(t.Text()) == "dc";
    } else if (t.Is(T::Other)) {
      const std::string v = t.Other();
      demote = v == "MD" || v == "RESTORATiON";
    } else if (t.Is(T::Arch, T::Platform)) {
      // Platform and architecture words become text here only when the name also carries a series
      // tag.
      demote = series;
    }
    if (demote) Demote(r, tags, p);
  }
}

// When nothing up to and including titleEnd is text, a collection there is taken as the title.
// init passes 0 when no text precedes the pivot, so then just the first tag is examined.
void TagBuilder::fixNoText(Release& r, int titleEnd) const {
  auto& tags = r.tags;
  const int lim = std::min(titleEnd + 1, static_cast<int>(tags.size()));
  for (int p = 0; p < lim; ++p) {
    if (tags[static_cast<size_t>(p)].Is(T::Text)) return;
  }
  for (int p = 0; p < lim; ++p) {
    if (tags[static_cast<size_t>(p)].Is(T::Collection)) Demote(r, tags, p);
  }
}

// Demotes a lone detail tag standing between two text tags. Two detail tags in a row protect each
// other, since each finds a neighbour that is not text.
void TagBuilder::fixIsolated(Release& r) const {
  auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  for (int t = r.end - 2; t >= 1; --t) {
    const Tag& tag = tags[static_cast<size_t>(t)];
    if (!tag.Is(T::Collection, T::Language, T::Other, T::Arch, T::Platform)) continue;
    int left = -1;
    // Starts two places away because the adjacent tag is taken to be the separator; it is not
    // inspected. The search to the right does the same.
    for (int p = t - 2; p >= 0; --p) {
      if (!tags[static_cast<size_t>(p)].Is(T::Whitespace, T::Delim)) {
        left = p;
        break;
      }
    }
    int right = -1;
    for (int p = t + 2; p < size; ++p) {
      if (!tags[static_cast<size_t>(p)].Is(T::Whitespace, T::Delim)) {
        right = p;
        break;
      }
    }
    // A neighbour in the last place of the range does not count: with r.end 8, index 7 is
    // discarded and the tag stays.
    if (right >= r.end - 1) right = -1;
    if (left < 0 || right < 0) continue;
    if (!tags[static_cast<size_t>(left)].Is(T::Text) || !tags[static_cast<size_t>(right)].Is(T::Text)) continue;
    if (tag.Is(T::Other) && tag.Other() == "REMiX") continue;
    Demote(r, tags, t);
  }
}

// Settles tags that read differently in music names. excl becomes true once an exclusive audio tag
// is seen and stays true for the rest of the walk.
void TagBuilder::fixMusic(Release& r) const {
  auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  int audioCount = 0;
  int cbr = -1;
  bool excl = false;
  for (int i = 0; i < r.end; ++i) {
    {
      const Tag& t = tags[static_cast<size_t>(i)];
      if (t.Is(T::Audio)) {
        if (t.Audio() == "CBR") cbr = i;
        if (!excl) excl = t.InfoExcl();
        ++audioCount;
      }
      if (i != 0 && t.Is(T::Other) && t.Other() == "BOOTLEG") {
        auto enclosed = [&](std::string_view open, std::string_view close) {
          const Tag& l = tags[static_cast<size_t>(i - 1)];
          if (!l.Is(T::Delim) || !strings::HasSuffix(l.Text(), open)) return false;
          if (i + 1 >= size) return false;
          const Tag& rt = tags[static_cast<size_t>(i + 1)];
          return rt.Is(T::Delim) && strings::HasPrefix(rt.Text(), close);
        };
        // BOOTLEG keeps its meaning only when fenced off, as in "-BOOTLEG-" or "(BOOTLEG)";
        // elsewhere it is a title word.
        if (!enclosed("-", "-") && !enclosed("(", ")")) Demote(r, tags, i);
      }
    }
    // Read again because the block above may have turned this tag into text.
    const Tag& t = tags[static_cast<size_t>(i)];
    const bool single = t.SingleEp();
    const bool bit16 = t.Is(T::Arch) && t.Arch() == "16bit";
    if (!single && !bit16) continue;
    // The deciding audio tag may stand further right, so the rest of the range is searched before
    // giving up.
    if (!excl) {
      for (int k = i + 1; k < r.end; ++k) {
        const Tag& a = tags[static_cast<size_t>(k)];
        if (a.Is(T::Audio) && a.InfoExcl()) {
          excl = true;
          break;
        }
      }
    }
    if (!excl) continue;
    if (single) {
      Demote(r, tags, i);
    } else {
      // With exclusive audio present, "16bit" describes the sound and not a processor. It is
      // retagged after the audio count for this position, so it does not add to audioCount.
      tags[static_cast<size_t>(i)] = t.As(T::Audio, audiof_);
    }
  }
  // CBR as the only audio tag is read as a container; beside a second audio tag it stays audio.
  if (cbr >= 0 && audioCount == 1) {
    Tag& t = tags[static_cast<size_t>(cbr)];
    t = std::move(t).As(T::Container, containerf_);
  }
}

// Copies tag values into the fields. Most single fields keep the first non-empty value, lists take
// every value in tag order with repeats, and group and extension take the last.
void TagBuilder::collect(Release& r) const {
  auto first = [](std::string& field, std::string value) {
    if (field.empty()) field = std::move(value);
  };
  for (const Tag& t : r.tags) {
    switch (t.TagType()) {
      case T::Platform: first(r.Platform, t.Platform()); break;
      case T::Arch: first(r.Arch, t.Arch()); break;
      case T::Source: {
        std::string v = t.Source();
        // A more specific source may replace a weaker one: CD gives way to anything, DVD to
        // anything but CD, and others stay. CD, DVD, WEB ends as WEB, while WEB followed by DVD
        // stays WEB.
        if (r.Source.empty() || r.Source == "CD" || (r.Source == "DVD" && v != "CD")) r.Source = std::move(v);
        break;
      }
      case T::Resolution: first(r.Resolution, t.Resolution()); break;
      case T::Collection: first(r.Collection, t.Collection()); break;
      case T::Date: {
        const auto d = t.Date();
        r.Year = d.year;
        r.Month = d.month;
        r.Day = d.day;
        break;
      }
      case T::Series: {
        const auto [s, e] = t.Series();
        // Season and episode are filled separately, so a tag giving (1, 0) and a later one giving
        // (0, 5) combine to season 1, episode 5.
        if (r.Series == 0) r.Series = s;
        if (r.Episode == 0) r.Episode = e;
        break;
      }
      case T::Version: first(r.Version, t.Version()); break;
      case T::Disc: first(r.Disc, t.Normalize()); break;
      case T::Codec: r.Codec.push_back(t.Codec()); break;
      case T::HDR: r.HDR.push_back(t.HDR()); break;
      case T::BitDepth: first(r.BitDepth, t.BitDepth()); break;
      case T::Audio: r.Audio.push_back(t.Audio()); break;
      case T::Channels: first(r.Channels, t.Channels()); break;
      case T::Other: r.Other.push_back(t.Other()); break;
      case T::Cut: r.Cut.push_back(t.Cut()); break;
      case T::Edition: r.Edition.push_back(t.Edition()); break;
      case T::Language: r.Language.push_back(t.Language()); break;
      case T::Size: first(r.Size, t.Size()); break;
      case T::Region: first(r.Region, t.Region()); break;
      case T::Container: first(r.Container, t.Container()); break;
      case T::Genre: first(r.Genre, t.Genre()); break;
      case T::ID: first(r.ID, t.ID()); break;
      case T::Group: r.Group = t.Group(); break;
      case T::Meta: {
        const auto [k, v] = t.Meta();
        std::string* field = nullptr;
        if (k == "site") field = &r.Site;
        else if (k == "sum") field = &r.Sum;
        else if (k == "pass") field = &r.Pass;
        // "req" only sets the flag and its value is dropped. Site, sum and pass take the first
        // value; a second one, or an unknown key, goes to r.Meta as "key:value".
        if (k == "req") {
          r.Req = true;
        } else if (field && field->empty()) {
          *field = v;
        } else {
          r.Meta.push_back(k + ":" + v);
        }
        break;
      }
      case T::Ext: r.Ext = t.Ext(); break;
      default: break;
    }
  }
  // Fills only date parts that are still zero, going from the leftmost date to the kept one, so a
  // demoted date cannot override what a date tag supplied.
  for (auto it = r.dates.rbegin(); it != r.dates.rend(); ++it) {
    const auto d = r.tags[static_cast<size_t>(*it)].Date();
    if (r.Year == 0 && d.year != 0) r.Year = d.year;
    if (r.Month == 0 && d.month != 0) r.Month = d.month;
    if (r.Day == 0 && d.day != 0) r.Day = d.day;
  }
}

// Infers the type from the tags, right to left, then from the collected fields. A type already set
// is returned unchanged.
Type TagBuilder::inspect(Release& r, bool retry) const {
  if (r.Type != Type::Unknown) return r.Type;
  auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  bool seriesTag = false, wasMovie = false, wasApp = false;
  for (int k = size - 1; k >= 0; --k) {
    const Tag& tag = tags[static_cast<size_t>(k)];
    const Type t = tag.InfoType();
    if (tag.Is(T::Series)) seriesTag = true;
    bool exclusiveTest = false;
    switch (t) {
      case Type::Audiobook: case Type::Comic: case Type::Magazine:
        return t;
      case Type::Book: case Type::Game:
        // A book or game gives way to a comic, education or magazine tag further left, as that is
        // the narrower type.
        for (int j = k - 1; j >= 0; --j) {
          const Type tt = tags[static_cast<size_t>(j)].InfoType();
          if (IsOneOf(tt, Type::Comic, Type::Education, Type::Magazine)) return tt;
        }
        return t;
      case Type::Education:
        if (r.Series == 0 && r.Episode == 0) return Type::Education;
        exclusiveTest = true;
        break;
      case Type::Episode: case Type::Series:
        // The collected numbers decide before the tag does: an episode number gives Episode, a
        // season or BOXSET gives Series, and with neither the result is Episode.
        if (r.Episode != 0) return Type::Episode;
        if (r.Series != 0 || Contains(r.Other, "BOXSET")) return Type::Series;
        return Type::Episode;
      case Type::Music:
        for (int j = k - 1; j >= 0; --j) {
          if (tags[static_cast<size_t>(j)].InfoType() == Type::Audiobook) return Type::Audiobook;
        }
        return Type::Music;
      default:
        exclusiveTest = true;
        break;
    }
    if (exclusiveTest) {
      // An exclusive tag settles the type only if no version, season, episode, day or month speaks
      // against it. A year alone does not prevent it.
      if (tag.InfoExcl() && r.Version.empty() && r.Series == 0 && r.Episode == 0 && r.Day == 0 && r.Month == 0) {
        return t;
      }
      if (t == Type::Movie) wasMovie = true;
      if (t == Type::App) wasApp = true;
    }
  }
  // Two detail tags each set between dashes mark the usual music layout: in
  // "Artist-Title-CD-2009-GRP" both CD and 2009 count. The bounds leave a neighbour on each side.
  int dashes = 0;
  for (int p = size - 2; p >= 1; --p) {
    const Tag& tag = tags[static_cast<size_t>(p)];
    if (!tag.Is(T::Date, T::Codec, T::HDR, T::BitDepth, T::Audio, T::Resolution, T::Source, T::Language)) continue;
    const Tag& l = tags[static_cast<size_t>(p - 1)];
    const Tag& rt = tags[static_cast<size_t>(p + 1)];
    if (l.Is(T::Delim) && strings::HasSuffix(l.Text(), "-") && rt.Is(T::Delim) && strings::HasPrefix(rt.Text(), "-")) {
      if (++dashes == 2) return Type::Music;
    }
  }
  // From here the first match wins. An episode number comes before a full date, which itself means
  // a daily episode, and a version means an application only without a resolution.
  if (r.Episode != 0) return Type::Episode;
  if (r.Year != 0 && r.Month != 0 && r.Day != 0) return Type::Episode;
  if (r.Series != 0 || seriesTag) return Type::Series;
  if (wasApp || (!r.Version.empty() && r.Resolution.empty())) return Type::App;
  if (wasMovie || !r.Resolution.empty()) return Type::Movie;
  // A year with no source, or with WEB, and none of the signs above is taken as music.
  if ((r.Source.empty() || r.Source == "WEB") && r.Year != 0) return Type::Music;
  if (!retry) return Type::Unknown;
  bool restored = false;
  // As a last resort, platform and architecture tags demoted as title words are restored, since
  // they may reveal the type. The second call passes retry as false, so this happens at most once.
  for (int k = size - 1; k >= 0; --k) {
    Tag& tag = tags[static_cast<size_t>(k)];
    if (!tag.Was(T::Platform, T::Arch)) continue;
    tag = std::move(tag).Revert();
    if (tag.Is(T::Platform)) r.Platform = tag.Platform();
    if (tag.Is(T::Arch)) r.Arch = tag.Arch();
    restored = true;
  }
  if (restored) return inspect(r, false);
  return Type::Unknown;
}

// For a magazine dated by year only, looks for a month name just before the date, as in
// "Title.March.2019".
void TagBuilder::specialDate(Release& r) const {
  if (r.Type != Type::Magazine || r.Year == 0 || r.Month != 0 || r.Day != 0 || r.dates.empty()) return;
  auto& tags = r.tags;
  // The front of r.dates is the date init kept. If it is the first tag, p becomes -1 and the check
  // below returns.
  int p = r.dates.front() - 1;
  while (p > 0 && tags[static_cast<size_t>(p)].Is(T::Delim)) --p;
  if (p < 0 || !tags[static_cast<size_t>(p)].Is(T::Text)) return;
  const std::string text = tags[static_cast<size_t>(p)].Text();
  const int month = ParseMonthName(text);
  if (month == 0) return;
  r.Month = month;
  // The month word becomes a date tag with an empty day, so unused will not report it as leftover
  // text.
  tags[static_cast<size_t>(p)] =
      Tag(T::Date, FindFunc(), {text, std::to_string(r.Year), std::to_string(r.Month), ""});
  r.dates.push_back(p);
}

// Removes tags that belong to a different type than the one inferred, along with the values they
// supplied.
void TagBuilder::unset(Release& r) const {
  auto& tags = r.tags;
  const bool videoLike = IsOneOf(r.Type, Type::Movie, Type::Series, Type::Episode, Type::Music, Type::Game);
  bool reset = false;
  // Acts only when the field holds this tag's value. If the source is "WEB" and the tag says
  // "DVD", both stay as they are.
  auto single = [&](std::string& field, const std::string& nf, int j) {
    if (field == nf) {
      Demote(r, tags, j);
      field.clear();
    }
  };
  auto list = [&](std::vector<std::string>& field, const std::string& nf, int j) {
    if (!Contains(field, nf)) return;
    Demote(r, tags, j);
    field.erase(std::remove(field.begin(), field.end(), nf), field.end());
  };
  for (int j = 0; j < static_cast<int>(tags.size()); ++j) {
    // Demoting replaces tags[j]: what a branch needs of the tag is read before it demotes.
    const Tag& tag = tags[static_cast<size_t>(j)];
    // After a source was demoted and its field cleared, the next source tag supplies the value
    // instead.
    if (reset && tag.Is(T::Source) && r.Source.empty()) r.Source = tag.Source();
    const Type t = tag.InfoType();
    const bool listed = tag.Is(T::Platform, T::Arch, T::Source, T::Resolution, T::Collection, T::Codec, T::HDR,
                               T::BitDepth, T::Audio, T::Channels, T::Other, T::Cut, T::Edition, T::Language,
                               T::Size, T::Region, T::Container, T::Genre, T::Group, T::Ext);
    if (listed && t != r.Type && tag.InfoExcl()) {
      const std::string nf = tag.Normalize();
      switch (tag.TagType()) {
        case T::Platform:
          // A strategy guide keeps its platform, even though the platform tag belongs to another
          // type.
          if (!Contains(r.Other, "Strategy.Guide")) single(r.Platform, nf, j);
          break;
        case T::Arch: single(r.Arch, nf, j); break;
        case T::Source: single(r.Source, nf, j); break;
        case T::Resolution: single(r.Resolution, nf, j); break;
        case T::Collection: single(r.Collection, nf, j); break;
        case T::Codec: list(r.Codec, nf, j); break;
        case T::HDR: list(r.HDR, nf, j); break;
        case T::BitDepth: single(r.BitDepth, nf, j); break;
        case T::Audio: list(r.Audio, nf, j); break;
        case T::Channels: single(r.Channels, nf, j); break;
        case T::Other: list(r.Other, nf, j); break;
        case T::Cut: list(r.Cut, nf, j); break;
        case T::Edition: list(r.Edition, nf, j); break;
        case T::Language: list(r.Language, nf, j); break;
        case T::Size: single(r.Size, nf, j); break;
        case T::Region: single(r.Region, nf, j); break;
        case T::Container: single(r.Container, nf, j); break;
        case T::Genre: single(r.Genre, nf, j); break;
        case T::Group: single(r.Group, nf, j); break;
        case T::Ext: single(r.Ext, nf, j); break;
        default: break;
      }
      continue;
    }
    // What follows concerns types such as applications, books and magazines, where sources tied to
    // films or series, and channel counts, are demoted even when not exclusive.
    if (videoLike) continue;
    if (tag.Is(T::Source) && IsOneOf(t, Type::Movie, Type::Series, Type::Episode)) {
      const std::string nf = tag.Normalize();
      Demote(r, tags, j);
      if (r.Source == nf) r.Source.clear();
      reset = true;
    } else if (tag.Is(T::Channels)) {
      Demote(r, tags, j);
      r.Channels.clear();
    }
  }
}

// Records the text tags from pos onward, then tries to use the last one as checksum or group. At
// most one is taken per call, and the rest stay in r.unused.
void TagBuilder::unused(Release& r, int pos) const {
  for (int p = std::max(pos, 0); p < static_cast<int>(r.tags.size()); ++p) {
    if (r.tags[static_cast<size_t>(p)].Is(T::Text)) r.unused.push_back(p);
  }
  if (r.unused.empty()) return;
  const std::string s = r.tags[static_cast<size_t>(r.unused.back())].Text();
  // The digit test keeps a word of eight hex letters, such as "deadbeef", from passing as a
  // checksum; it can then become the group. "1A2B3C4D" is accepted as a checksum.
  const bool hasDigit = s.find_first_of("0123456789") != std::string::npos;
  if (r.Sum.empty() && reutil::Matches(re_->sum, s) && hasDigit) {
    r.Sum = s;
    r.unused.pop_back();
  } else if (r.Group.empty() && !reutil::Matches(re_->digits, s)) {
    r.Group = s;
    r.unused.pop_back();
  }
}

}  // namespace pomex::duvo
