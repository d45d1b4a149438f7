/*
 * Edits and orders the text fields of streams and computes the derived size and rate values. The
 * field functions change the caller's vector and return the same reference, so calls can be
 * chained. Sorting takes its positions from the tables behind textOrderForKind, and the size
 * functions work as a pair: the sum of the stream sizes is the input for the remainder.
 */
#include "darodirar/analyser/report/field_lists.h"

#include <algorithm>

#include "base/format.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

// Indexed by channel count minus one, so the order of the rows is the meaning; a ninth row also
// needs the limit in channelLayout raised.
constexpr const char* kChannelLayouts[] = {
    "M",
    "L R",
    "C L R",
    "L R Ls Rs",
    "C L R Ls Rs",
    "C L R Ls Rs LFE",
    "C L R Ls Rs Lb Rb",
    "C L R Ls Rs Lb Rb LFE",
};

bool HasLabel(const std::vector<Field>& fields, std::string_view label) {
  return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.Name == label; });
}

}  // namespace

std::vector<Field>& setFieldValue(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  for (auto& f : fields) {
    if (f.Name == label) {
      f.Value = std::string(value);
      return fields;
    }
  }
  fields.push_back({std::string(label), std::string(value)});
  return fields;
}

std::vector<Field>& insertFieldBefore(std::vector<Field>& fields, std::string_view label, std::string_view value,
                                      std::string_view before) {
  // An existing label wins over the wanted place: its value is replaced where it stands and the
  // field is not moved.
  for (auto& f : fields) {
    if (f.Name == label) {
      f.Value = std::string(value);
      return fields;
    }
  }
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it->Name == before) {
      fields.insert(it, {std::string(label), std::string(value)});
      // insert invalidates the iterator, so the loop must not go on after it.
      return fields;
    }
  }
  // Without the before label the field goes to the end.
  fields.push_back({std::string(label), std::string(value)});
  return fields;
}

void sortFields(std::string_view kind, std::vector<Field>& fields) {
  // Menu fields keep the order in which they were added.
  if (kind == "Menu") return;
  const fieldOrderTable& order = textOrderForKind(kind);
  // Labels may share a position, and the stable sort then keeps their incoming order.
  std::stable_sort(fields.begin(), fields.end(), [&](const Field& a, const Field& b) {
    auto pa = order.Find(a.Name);
    auto pb = order.Find(b.Name);
    if (pa && pb) return *pa < *pb;
    // Listed labels come before unlisted ones, and the latter sort by name among themselves;
    // without this split the comparison would not be a consistent order.
    if (pa || pb) return pa.has_value();
    return a.Name < b.Name;
  });
}

void sortStreams(std::vector<Stream>& streams) {
  std::stable_sort(streams.begin(), streams.end(),
                   [](const Stream& a, const Stream& b) { return streamKindRank(a.Kind) < streamKindRank(b.Kind); });
}

std::vector<Stream> orderTracks(const std::vector<Stream>& streams) {
  std::vector<Stream> copy = streams;
  sortStreams(copy);
  return copy;
}

std::vector<Field>& addStreamDuration(std::vector<Field>& fields, double seconds) {
  // A duration that is already present is kept, so the first source to set it wins.
  if (!(seconds > 0) || HasLabel(fields, "Duration")) return fields;
  fields.push_back({"Duration", formatDuration(seconds)});
  return fields;
}

std::vector<Field>& addStreamBitrate(std::vector<Field>& fields, double bps) {
  if (!(bps > 0) || HasLabel(fields, "Bit rate")) return fields;
  fields.push_back({"Bit rate", formatBitrate(bps)});
  return fields;
}

std::string channelLayout(uint64_t count) {
  if (count < 1 || count > 8) return "";
  return kChannelLayouts[count - 1];
}

std::vector<Field>& appendChannelFields(std::vector<Field>& fields, uint64_t count) {
  if (count == 0) return fields;
  fields.push_back({"Channel(s)", count == 1 ? std::string("1 channel") : Sprintf("%d channels", count)});
  std::string layout = channelLayout(count);
  if (!layout.empty()) fields.push_back({"Channel layout", layout});
  return fields;
}

int64_t sumCanonicalStreamSizes(const std::vector<Stream>& streams) {
  int64_t total = 0;
  for (const auto& s : streams) {
    auto value = canonicalSeedValue(s, "StreamSize");
    // Streams with a missing or unreadable size count as nothing, so the sum can be lower than the
    // real total.
    if (!value) continue;
    if (auto n = parseDecimalInt(*value)) total += *n;
  }
  return total;
}

std::optional<std::string> remainingStreamSizeValue(int64_t file_size, int64_t stream_sizes) {
  // A sum of zero means no stream size is known, and then the whole file is not reported as the
  // remainder. A remainder of exactly 0 is still a value.
  if (stream_sizes <= 0) return std::nullopt;
  const int64_t rest = file_size - stream_sizes;
  if (rest < 0) return std::nullopt;
  return Sprintf("%d", rest);
}

std::optional<std::string> overallBitRateValue(int64_t file_size, double seconds) {
  // The text's rate is the bytes over the exact duration: a rate it does not give (below 1 b/s)
  // is none here either, though its whole number rounds up to 1.
  if (!(seconds > 0) || !possibleBitRate(static_cast<double>(file_size) * 8 / seconds)) return std::nullopt;
  const int64_t ms = roundedCount(seconds * 1000).value_or(0);
  // Durations that round to 0 ms would divide by zero below.
  if (ms <= 0) return std::nullopt;
  // Bits per second from milliseconds, with half the divisor added to round to the nearest: 1000
  // bytes in 3000 ms give 8001500 / 3000 = 2667.
  const int64_t rate = (file_size * 8000 + ms / 2) / ms;
  if (!possibleBitRate(static_cast<double>(rate))) return std::nullopt;
  return Sprintf("%d", rate);
}

}  // namespace pomex::darodirar::analyser
