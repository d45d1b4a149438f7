/*
 * Loads the tag table from CSV and finds the row that describes a text. LoadBytes pulls records
 * from the CSV reader, checks the header and has New turn each record into a row with a compiled
 * pattern; All does so for the embedded text and appends extra rows. Find joins a row list into
 * one pattern set, and FindFunc asks a per-thread memo before it searches that set. Release-kind
 * names live in one locked map that New reads, so they have to be entered before a table is
 * loaded.
 */
#include "duvo/taginfo/taginfo.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "base/format.h"
#include "base/strings.h"
#include "duvo/reutil/reutil.h"
#include "embedded/duvo_tags.h"

namespace pomex::duvo::taginfo {

namespace {

constexpr size_t kRowFields = 6;
// One more than kRowFields, because the Type column becomes the map key and is not passed on to
// New.
constexpr size_t kColumns = 7;
const std::vector<std::string> kHeader = {"Type", "Tag", "Title", "Regexp", "Other", "ReleaseType",
                                          "TypeExclusive"};

struct TypeNames {
  std::shared_mutex mu;
  std::map<std::string, int, std::less<>> names;
};

// Allocated once and not freed, so the map stays usable while other static objects are being
// destroyed.
TypeNames& typeNames() {
  static TypeNames* names = new TypeNames();
  return *names;
}

// Quoting keeps pattern characters in a plain tag literal: the tag "A.B" gives \QA.B\E, whose dot
// matches nothing but a dot.
std::string rowPattern(const std::string& tag, const std::string& regexp) {
  if (!regexp.empty()) return regexp;
  return "\\Q" + tag + "\\E";
}

// A CSV reader with Go's encoding/csv rules: RFC 4180 quoting, every record with as many fields
// as the first, blank lines skipped, "\r\n" read as "\n".
class CSVReader {
 public:
  // Keeps a view of the text, which therefore has to outlive the reader.
  explicit CSVReader(std::string_view data) : data_(data) {}

  // False at the end of the input; err is set on a malformed record.
  bool Next(std::vector<std::string>& record, Error& err) {
    record.clear();
    // Skip blank lines.
    while (pos_ < data_.size() && (data_[pos_] == '\n' || (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n'))) {
      pos_ += data_[pos_] == '\r' ? 2 : 1;
      ++line_;
    }
    if (pos_ >= data_.size()) return false;
    ++line_;
    // A quoted field may span lines and move line_ on, so the record's first line is kept for
    // messages.
    const int64_t start_line = line_;
    std::string field;
    for (;;) {
      field.clear();
      if (pos_ < data_.size() && data_[pos_] == '"') {
        ++pos_;
        for (;;) {
          if (pos_ >= data_.size()) {
            err = errors::New(Sprintf("record on line %d; parse error on line %d, column %d: extraneous or missing \" in quoted-field",
                                      start_line, line_, static_cast<int64_t>(0)));
            // A malformed record also returns true, so callers have to test err before they use
            // the record.
            return true;
          }
          const char c = data_[pos_];
          if (c == '"') {
            // A doubled quote inside a quoted field stands for one quote character.
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '"') {
              field += '"';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          if (c == '\n') ++line_;
          // Only the "\r" is skipped here; the next pass sees the "\n", counts the line and stores
          // it.
          if (c == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
            ++pos_;
            continue;
          }
          field += c;
          ++pos_;
        }
        if (pos_ < data_.size() && data_[pos_] != ',' && data_[pos_] != '\n' && data_[pos_] != '\r') {
          err = errors::New(Sprintf("parse error on line %d, column %d: extraneous or missing \" in quoted-field",
                                    line_, static_cast<int64_t>(0)));
          return true;
        }
      } else {
        while (pos_ < data_.size() && data_[pos_] != ',' && data_[pos_] != '\n') {
          if (data_[pos_] == '"') {
            err = errors::New(Sprintf("parse error on line %d, column %d: bare \" in non-quoted-field",
                                      line_, static_cast<int64_t>(0)));
            return true;
          }
          if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
            ++pos_;
            continue;
          }
          field += data_[pos_++];
        }
      }
      record.push_back(field);
      // A comma promises another field, even at the end of the input: "a," gives two fields, the
      // second empty.
      if (pos_ < data_.size() && data_[pos_] == ',') {
        ++pos_;
        continue;
      }
      // A "\r" can be waiting here only after a quoted field, since the unquoted loop consumes its
      // own.
      if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      break;
    }
    if (fields_ < 0) fields_ = static_cast<int64_t>(record.size());
    if (static_cast<int64_t>(record.size()) != fields_) {
      err = errors::New(Sprintf("record on line %d: wrong number of fields", start_line));
    }
    return true;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  int64_t line_ = 0;
  int64_t fields_ = -1;
};

}  // namespace

Taginfo::Taginfo(std::string tag, std::string title, std::string regexp, std::string other, int typ,
                 bool excl, ::pomex::Regexp re)
    : tag_(std::move(tag)),
      title_(std::move(title)),
      regexp_(std::move(regexp)),
      other_(std::move(other)),
      typ_(typ),
      excl_(excl),
      re_(std::move(re)) {}

// Leaves out the case flag and the anchors, which New and Find each put around it.
std::string Taginfo::RE() const { return rowPattern(tag_, regexp_); }

bool Taginfo::Match(std::string_view s) const { return reutil::Matches(re_, s); }

// The rows, and all their patterns in one set so that a lookup is one pass over the text; the
// first matching row in table order is the smallest index the set reports.
struct FindFunc::Finder {
  // The set's pattern numbers are indexes into this list, so the two must be built in the same
  // order and not change afterwards.
  Rows rows;
  std::unique_ptr<re2::RE2::Set> set;
  // Never reused, unlike the address: keys this finder's answers in the per-thread memo.
  uint64_t id = 0;

  const Taginfo* Search(std::string_view s) const;
};

namespace {
// RE2's memory budget for the joined set. If compiling or matching fails for lack of it, Search
// tests the rows one by one.
constexpr int64_t kSetMaxMem = 64 << 20;
// Slots of the per-thread memo of lookups (a power of two), and the longest text it keeps: tag
// texts are short, and a slot must not hold on to a long one.
constexpr size_t kFindMemoSlots = 1024;
constexpr size_t kFindMemoMaxText = 64;

// Starts at 1 because id 0 marks an empty memo slot.
std::atomic<uint64_t> nextFinderId{1};

// Per thread: finder id and text to the row found (or nullptr), one answer per slot. Tag texts
// repeat a great deal from name to name, and every tag asks for its rows when it is made.
class FindMemo {
 public:
  // The slot for the text; Holds tells whether it has the answer.
  struct Slot {
    uint64_t id = 0;  // 0: empty
    std::string text;
    const Taginfo* row = nullptr;
    bool Holds(uint64_t i, std::string_view s) const { return id == i && text == s; }
  };
  // Different keys may share a slot, and the later one replaces the earlier, so the caller must
  // ask Holds before it uses the row.
  Slot& For(uint64_t id, std::string_view s) {
    // FNV-1a over the id and the text.
    uint64_t h = 14695981039346656037ull ^ id;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // The mask keeps just the low 10 bits, so higher bits are folded into them first.
    return slots_[(h ^ (h >> 29)) & (kFindMemoSlots - 1)];
  }

 private:
  std::vector<Slot> slots_ = std::vector<Slot>(kFindMemoSlots);
};

}  // namespace

const Taginfo* FindFunc::operator()(std::string_view s) const {
  if (!finder_) return nullptr;
  if (s.size() > kFindMemoMaxText) return finder_->Search(s);
  thread_local FindMemo memo;
  FindMemo::Slot& slot = memo.For(finder_->id, s);
  // The remembered row pointer can outlive its finder, but then it is not handed out: ids are
  // unique, so a match means the finder being called, which is alive.
  if (slot.Holds(finder_->id, s)) return slot.row;
  const Taginfo* row = finder_->Search(s);
  slot.id = finder_->id;
  slot.text.assign(s);
  // A miss is remembered as well, as nullptr.
  slot.row = row;
  return row;
}

const Taginfo* FindFunc::Finder::Search(std::string_view s) const {
  // Text that is not valid UTF-8 skips the set and is tested row by row.
  if (set && strings::ValidUTF8(s)) {
    thread_local std::vector<int> hits;
    hits.clear();
    re2::RE2::Set::ErrorInfo info{};
    if (set->Match(re2::StringPiece(s.data(), s.size()), &hits, &info)) {
      // The hits come in no promised order, so the smallest index is what picks the first row of
      // the table.
      return rows[static_cast<size_t>(*std::min_element(hits.begin(), hits.end()))].get();
    }
    // No hit without an error is a real miss. After a matching error, such as running out of
    // memory, the answer is unknown and the loop below has to decide.
    if (info.kind == re2::RE2::Set::kNoError) return nullptr;
  }
  for (const auto& row : rows) {
    if (row->Match(s)) return row.get();
  }
  return nullptr;
}

FindFunc Find(Rows rows) {
  auto finder = std::make_shared<FindFunc::Finder>();
  // Relaxed order is enough, as the ids need to be unique and carry no other data between threads.
  finder->id = nextFinderId.fetch_add(1, std::memory_order_relaxed);
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kSetMaxMem);
  auto set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_BOTH);
  bool ok = !rows.empty();
  for (const auto& row : rows) {
    // One rejected pattern gives up the whole set, since later patterns would no longer line up
    // with their rows.
    if (set->Add("(?i)(?:" + row->RE() + ")", nullptr) < 0) ok = false;
  }
  if (ok && set->Compile()) finder->set = std::move(set);
  finder->rows = std::move(rows);
  return FindFunc(std::move(finder));
}

void SetTypeName(const std::string& name, int typ) {
  auto& tn = typeNames();
  std::unique_lock lock(tn.mu);
  tn.names[name] = typ;
}

int LookupTypeName(std::string_view name) {
  auto& tn = typeNames();
  std::shared_lock lock(tn.mu);
  auto it = tn.names.find(name);
  return it == tn.names.end() ? -1 : it->second;
}

Result<Row> New(const std::vector<std::string>& fields) {
  if (fields.size() != kRowFields) {
    return Unexpected(errors::New(Sprintf("tag info must have %d fields", static_cast<int64_t>(kRowFields))));
  }
  const std::string& tag = fields[0];
  std::string title = fields[1];
  const std::string& regexp = fields[2];
  const std::string& other = fields[3];
  const std::string& rtype = fields[4];
  if (tag.empty()) return Unexpected(errors::New("must define tag"));
  // The kind is checked strictly only for rows with a title. Without one, the title becomes the
  // tag and an unknown kind reads as 0; with one, an unknown kind fails the row, and so does an
  // empty kind unless the empty name has been registered.
  int typ = LookupTypeName(rtype);
  if (title.empty()) {
    title = tag;
    if (typ < 0) typ = 0;
  } else if (typ < 0) {
    return Unexpected(errors::New(Sprintf("invalid type %q", rtype)));
  }
  const bool excl = fields[5] == "1";
  // The group keeps alternatives inside the anchors: "x|y" becomes ^(?:x|y)$, whereas ^x|y$ would
  // also accept "xa".
  auto re = ::pomex::Regexp::Compile("(?i)^(?:" + rowPattern(tag, regexp) + ")$");
  if (!re) return Unexpected(errors::New(Sprintf("tag %q has invalid regexp %q", tag, regexp)));
  return std::make_shared<const Taginfo>(tag, std::move(title), regexp, other, typ, excl, std::move(*re));
}

Result<Infos> LoadBytes(std::string_view data) {
  CSVReader reader(data);
  std::vector<std::string> record;
  Error err;
  if (!reader.Next(record, err)) return Unexpected(errors::New("empty csv"));
  if (err) return Unexpected(err);
  if (record.size() != kColumns) {
    return Unexpected(errors::New(Sprintf("must have %d columns, got %q", static_cast<int64_t>(kColumns), record)));
  }
  if (record != kHeader) {
    return Unexpected(errors::New("must have csv headers Type, Tag, Title, Regexp, Other, ReleaseType, TypeExclusive"));
  }
  Infos infos;
  std::map<std::pair<std::string, std::string>, int64_t> seen;
  // Counts data records from 1, without the header or blank lines. The reader's own messages count
  // lines of the text instead, so the two numbers differ for the same record.
  for (int64_t line = 1;; ++line) {
    if (!reader.Next(record, err)) break;
    if (err) return Unexpected(err);
    const std::string& key = record[0];
    // Keyed by type and tag together, so one tag may stand under two types but not twice under
    // one.
    auto [it, inserted] = seen.try_emplace({key, record[1]}, line);
    if (!inserted) {
      return Unexpected(errors::New(Sprintf("line %d: type %q with tag %q previously defined on line %d",
                                            line, key, record[1], it->second)));
    }
    auto row = New(std::vector<std::string>(record.begin() + 1, record.end()));
    if (!row) return Unexpected(Errorf("line %d: %w", line, row.error()));
    // File order is kept because an earlier row wins a lookup.
    infos[key].push_back(std::move(*row));
  }
  return infos;
}

Result<Infos> Load(std::istream& in) {
  // The extra parentheses keep this from being read as a function declaration.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadBytes(data);
}

std::string_view Embedded() { return embedded::duvo_tags(); }

Infos All(const std::vector<Infos>& extra) {
  auto infos = LoadBytes(Embedded());
  if (!infos) {
    std::fprintf(stderr, "panic: %s\n", infos.error().Message().c_str());
    std::abort();
  }
  for (const auto& m : extra) {
    for (const auto& [key, rows] : m) {
      auto& dst = (*infos)[key];
      // Extra rows go last, so an embedded row wins when both match a text. The row objects are
      // shared, not copied.
      dst.insert(dst.end(), rows.begin(), rows.end());
    }
  }
  return std::move(*infos);
}

}  // namespace pomex::duvo::taginfo
