// Reading and writing the canonical values that the DVD stream rules work on: numbers of the
// structured seed, the writes with their text twins, and the delay texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The structured value of key as a number; 0 when missing or not a number. For "ID" only the
// part after the last hyphen counts (189-32 gives 32).
double dvdCanonicalNumber(std::string_view key, const Stream& stream);

// "0 ms"; "%d ms" below one second in magnitude; else the duration text, signed.
std::string formatDelayMs(int64_t milliseconds);

namespace dvdvalues {

// The structured value of key; empty when none.
std::string text(const Stream& s, std::string_view key);
// The structured value of key read as a number; nullopt when missing or not a number.
std::optional<double> number(const Stream& s, std::string_view key);
// The structured value of key read as a decimal integer.
std::optional<int64_t> integer(const Stream& s, std::string_view key);
bool has(const Stream& s, std::string_view key);
bool isKind(const Stream& s, std::string_view kind);
bool hasFormat(const Stream& s, std::string_view format);
bool isConstantRate(const Stream& s);

// Structured value, and the text line under label when display is given.
void set(Stream* s, std::string_view key, std::string_view value, std::string_view label = {},
         std::string_view display = {});
// Drops the structured key and, when given, the text line.
void remove(Stream* s, std::string_view key, std::string_view label = {});
// The integer part of v; 0 for a value that is not a number, clamped to the int64 range, so
// that hostile values cannot make the conversion undefined.
int64_t truncate(double v);
// Shortest decimal text without exponent.
std::string shortest(double v);
// A millisecond duration with its display text.
void setDurationMs(Stream* s, double ms);
// "Delay relative to video" with its structured twin.
void setVideoDelay(Stream* s, double seconds);
// The frame rate from Num/Den when both are above 0, else FrameRate.
double frameRate(const Stream& s);
// The first stream of kind, or nullptr.
Stream* first(std::vector<Stream>& streams, std::string_view kind);

}  // namespace dvdvalues

}  // namespace pomex::darodirar::analyser
