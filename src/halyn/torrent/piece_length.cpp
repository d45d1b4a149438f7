/*
 * Turns the user's options and the content size into a piece exponent, the power of two of the
 * piece length. choosePieceExp is the gate: it checks the options, then returns the explicit
 * exponent or passes the choice to calculatePieceLengthFromTarget or calculatePieceLength. Limits
 * come from the table row matched by the first tracker URL, and a zero in a row's field means that
 * the row sets no such limit. torrentSizeLimit and sizeLimitCeiling read the same row for the
 * limit on the size of the .torrent itself. Nothing is kept between calls.
 */
#include "halyn/torrent/piece_length.h"

#include <algorithm>
#include <bit>

#include "base/format.h"
#include "halyn/torrent/display.h"
#include "halyn/trackers/piece_config.h"

namespace pomex::halyn::torrent {

namespace {

constexpr int64_t kOneMiB = int64_t{1} << 20;

std::string FirstURL(const std::vector<std::string>& urls) { return urls.empty() ? std::string() : urls.front(); }

// Gives nullptr both for an empty URL list and for a URL that matches no row, so callers need one
// null check. Only the first URL counts; later ones never change a limit.
const trackers::TrackerPieceConfig* Row(const std::vector<std::string>& urls) {
  std::string url = FirstURL(urls);
  if (url.empty()) return nullptr;
  return trackers::findTrackerConfig(url);
}

// The text is already formatted by the caller when this returns early, so a quiet call still pays
// for its Sprintf.
void VerboseMessage(bool verbose, std::string_view text) {
  if (!verbose) return;
  Display d{Formatter(true)};
  d.ShowMessage(text);
}

}  // namespace

std::string formatPieceSize(unsigned exp) {
  // Exponents below 10 would make the unsigned subtraction wrap, so they print as 0 KiB. For 15
  // the shift is 1 << 5, giving 32 KiB; from 20 on kib reaches 1024 and the MiB form is used,
  // where exp - 20 cannot wrap.
  uint64_t kib = exp >= 10 ? uint64_t{1} << (exp - 10) : 0;
  if (kib < 1024) return Sprintf("%d KiB", kib);
  return Sprintf("%d MiB", uint64_t{1} << (exp - 20));
}

unsigned allowedMaxPieceExp(const std::vector<std::string>& tracker_urls) {
  const trackers::TrackerPieceConfig* row = Row(tracker_urls);
  if (row != nullptr && row->MaxPieceExp != 0) return row->MaxPieceExp;
  return kMaxPieceExp;
}

unsigned calculatePieceLength(int64_t total_size, std::optional<unsigned> max_exp,
                              const std::vector<std::string>& tracker_urls, bool verbose) {
  unsigned cap = kDefaultPieceExpCap;
  std::string url = FirstURL(tracker_urls);
  if (!url.empty()) {
    const trackers::TrackerPieceConfig* row = trackers::findTrackerConfig(url);
    // This cap bounds both the tracker's own ladder and the default ladder, which a row without a
    // ladder falls through to.
    if (row != nullptr && row->MaxPieceExp != 0) cap = row->MaxPieceExp;
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    uint64_t size = total_size > 0 ? static_cast<uint64_t>(total_size) : 0;
    if (std::optional<unsigned> r = trackers::GetTrackerPieceSizeExp(url, size)) {
      // A tracker ladder wins over max_exp, which is not looked at on this path. The result is
      // raised to the minimum first and capped last, so the cap decides if the two conflict.
      unsigned result = std::min(std::max(*r, kMinPieceExp), cap);
      VerboseMessage(verbose, Sprintf("using tracker-specific range for content size: %d MiB (recommended: %s pieces)",
                                      total_size / kOneMiB, formatPieceSize(result)));
      return result;
    }
  }
  if (max_exp) {
    // A maximum below 16 is met with 16, whatever the size, and the ladder is not consulted.
    if (*max_exp < kMinPieceExp) return kMinPieceExp;
    // The given maximum replaces the cap set so far, a row's cap included. choosePieceExp has by
    // then refused a maximum above the row's limit.
    cap = std::min(*max_exp, kMaxPieceExp);
  }
  uint64_t size = total_size <= 0 ? 1 : static_cast<uint64_t>(total_size);
  // No floor of 16 applies here, so small content can get 15 from the default ladder. With no
  // maximum and no tracker, 40 GiB gives 25 on the ladder and 24 after the cap.
  return std::min(trackers::ladderExponent(trackers::defaultPieceSizeRanges(), size), cap);
}

unsigned calculatePieceLengthFromTarget(int64_t total_size, uint64_t target_count, std::optional<unsigned> max_exp,
                                        const std::vector<std::string>& tracker_urls, bool verbose) {
  const trackers::TrackerPieceConfig* row = Row(tracker_urls);
  unsigned tracker_cap = row != nullptr ? row->MaxPieceExp : 0;
  unsigned cap = 0;
  if (max_exp) {
    cap = std::min(*max_exp, kMaxPieceExp);
    // Here, unlike in calculatePieceLength, a row's cap still holds beside a given maximum: the
    // smaller of the two wins.
    if (tracker_cap != 0 && tracker_cap < cap) cap = tracker_cap;
  } else {
    cap = tracker_cap != 0 ? tracker_cap : kDefaultPieceExpCap;
  }
  // A maximum of 14 or 15 is accepted by choosePieceExp, so the cap is lifted to 16 to keep the
  // lower bound from exceeding the upper one below.
  cap = std::max(cap, kMinPieceExp);
  uint64_t wished = 0;
  if (target_count != 0 && total_size > 0) wished = static_cast<uint64_t>(total_size) / target_count;
  // bit_width - 1 rounds down to a power of two, so an unclamped result gives at least the wished
  // number of pieces. For 10 GiB and 1000 pieces, 10737418 bytes lies between 2^23 and 2^24, so 23
  // is taken and 1280 pieces result. Zero is handled apart because bit_width(0) - 1 would wrap.
  unsigned wished_exp = wished == 0 ? kMinPieceExp : static_cast<unsigned>(std::bit_width(wished) - 1);
  unsigned result = std::min(std::max(wished_exp, kMinPieceExp), cap);
  // Reported only when a bound changed the exponent; mere rounding to a power of two is silent.
  // The piece count is rounded up to include a short last piece.
  if (verbose && wished_exp != result) {
    uint64_t len = uint64_t{1} << result;
    uint64_t pieces = total_size > 0 ? (static_cast<uint64_t>(total_size) + len - 1) / len : 0;
    VerboseMessage(true, Sprintf("target piece count %d adjusted: using %s pieces (%d actual pieces) due to constraints",
                                 target_count, formatPieceSize(result), pieces));
  }
  return result;
}

Result<unsigned> choosePieceExp(const CreateOptions& options, int64_t total_size) {
  const unsigned allowed = allowedMaxPieceExp(options.TrackerURLs);
  // Both ends are inclusive, and an unset maximum passes. It must run before either calculation,
  // since those clamp a maximum instead of refusing it.
  auto maxCheck = [&]() -> Status {
    if (options.MaxPieceLength && (*options.MaxPieceLength < kMinMaxPieceExp || *options.MaxPieceLength > allowed)) {
      return Unexpected(Errorf("max piece length exponent must be between 14 (16 KiB) and %d (%d MiB), got: %d", allowed,
                               uint64_t{1} << (allowed - 20), *options.MaxPieceLength));
    }
    return {};
  };
  if (!options.PieceLengthExp) {
    if (options.TargetPieceCount) {
      // Refused here because calculatePieceLengthFromTarget would take 0 as no wish and quietly
      // return the minimum.
      if (*options.TargetPieceCount == 0) return Unexpected(errors::New("target piece count must be greater than zero"));
      POMEX_RETURN_IF_ERROR(maxCheck());
      return calculatePieceLengthFromTarget(total_size, *options.TargetPieceCount, options.MaxPieceLength,
                                            options.TrackerURLs, options.Verbose);
    }
    POMEX_RETURN_IF_ERROR(maxCheck());
    return calculatePieceLength(total_size, options.MaxPieceLength, options.TrackerURLs, options.Verbose);
  }
  unsigned v = *options.PieceLengthExp;
  if (options.TargetPieceCount) {
    return Unexpected(errors::New("cannot use both piece length and target piece count; use one or the other"));
  }
  std::string url = FirstURL(options.TrackerURLs);
  // The message shifts by allowed - 20, so a row's MaxPieceExp must be at least 20.
  if (v < kMinPieceExp || v > allowed) {
    if (!url.empty()) {
      return Unexpected(Errorf("piece length exponent must be between 16 (64 KiB) and %d (%d MiB) for %s, got: %d",
                               allowed, uint64_t{1} << (allowed - 20), url, v));
    }
    return Unexpected(Errorf("piece length exponent must be between 16 (64 KiB) and %d (%d MiB), got: %d", allowed,
                             uint64_t{1} << (allowed - 20), v));
  }
  if (!url.empty()) {
    uint64_t size = total_size > 0 ? static_cast<uint64_t>(total_size) : 0;
    if (std::optional<unsigned> r = trackers::GetTrackerPieceSizeExp(url, size)) {
      // The recommendation is checked too, and one outside the range refuses the call even when v
      // itself is within it. With a limit of 24 and a recommendation of 15, an explicit 20 is an
      // error.
      if (*r < kMinPieceExp || *r > allowed) {
        return Unexpected(Errorf("piece length exponent %d for %s is outside allowed range 16-%d", *r, url, allowed));
      }
      if (options.Verbose || options.InfoOnly) {
        Display d{Formatter(true)};
        d.SetQuiet(options.Quiet || options.InfoOnly);
        d.ShowMessage(Sprintf("using tracker-specific range for content size: %d MiB (recommended: %s pieces)",
                              total_size / kOneMiB, formatPieceSize(*r)));
        d.ShowMessage("");
        if (v != *r) d.ShowWarning(Sprintf("custom piece length %s differs from recommendation", formatPieceSize(v)));
      }
    }
  }
  return v;
}

uint64_t torrentSizeLimit(const CreateOptions& options) {
  // An option of 0 counts as unset, so it does not lift a limit that the tracker row sets.
  if (options.MaxTorrentSize && *options.MaxTorrentSize != 0) return *options.MaxTorrentSize;
  const trackers::TrackerPieceConfig* row = Row(options.TrackerURLs);
  return row != nullptr ? row->MaxTorrentSize : 0;
}

unsigned sizeLimitCeiling(const CreateOptions& options) {
  const trackers::TrackerPieceConfig* row = Row(options.TrackerURLs);
  unsigned row_max = row != nullptr ? row->MaxPieceExp : 0;
  unsigned ceiling = row_max != 0 ? row_max : kDefaultPieceExpCap;
  if (options.MaxPieceLength) {
    if (row_max != 0) {
      ceiling = std::min(row_max, *options.MaxPieceLength);
    } else {
      // Without a row cap the option replaces the default of 24 and may raise it: 30 becomes 27.
      // With a row cap it can only lower the ceiling.
      ceiling = std::min(*options.MaxPieceLength, kMaxPieceExp);
    }
  }
  return ceiling;
}

}  // namespace pomex::halyn::torrent
