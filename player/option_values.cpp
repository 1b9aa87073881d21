// Reading option values: numbers in a range, times, volumes; each a pure function.
#include "player/option_values.hpp"

#include <charconv>
#include <cmath>

namespace huskal::player {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number of digits with at most one point ("12", "1.5", ".5", "3."):
// no sign, no exponent, no "inf" or "nan", which from_chars alone would take.
std::optional<double> decimal(std::string_view text) {
  std::size_t digits = 0;
  std::size_t points = 0;
  for (const char c : text) {
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Two digits of a clock, 00 to 59, as the seconds of "m:ss".
bool is_sixtieths(std::string_view text) {
  return text.size() == 2 && is_digit(text[0]) && is_digit(text[1]) && text[0] <= '5';
}

bool ends_with_decibels(std::string_view text) {
  return text.size() >= 2 && (text[text.size() - 2] == 'd' || text[text.size() - 2] == 'D') &&
         (text.back() == 'b' || text.back() == 'B');
}

}  // namespace

std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t low,
                                          std::uint64_t high) {
  if (text.empty() || !is_digit(text.front())) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> time_seconds(std::string_view text) {
  const std::size_t last_colon = text.rfind(':');
  if (last_colon == std::string_view::npos) {
    return decimal(text);
  }
  // The seconds after the last colon: two digits below 60, then an optional
  // fraction ("05", "05.5").
  const std::string_view seconds_text = text.substr(last_colon + 1);
  if (!is_sixtieths(seconds_text.substr(0, 2)) ||
      (seconds_text.size() > 2 && seconds_text[2] != '.')) {
    return std::nullopt;
  }
  const std::optional<double> seconds = decimal(seconds_text);
  // Minutes before them: any number alone, or two digits after the hours.
  const std::string_view before = text.substr(0, last_colon);
  const std::size_t hour_colon = before.find(':');
  std::optional<std::uint64_t> minutes;
  std::optional<std::uint64_t> hours = 0;
  if (hour_colon == std::string_view::npos) {
    minutes = whole_number(before, 0, UINT32_MAX);
  } else {
    hours = whole_number(before.substr(0, hour_colon), 0, UINT32_MAX);
    minutes = whole_number(before.substr(hour_colon + 1), 0, 59);
    if (before.size() - hour_colon - 1 != 2) {
      return std::nullopt;
    }
  }
  if (!seconds || !minutes || !hours) {
    return std::nullopt;
  }
  return static_cast<double>(*hours * 3600 + *minutes * 60) + *seconds;
}

std::optional<double> volume_factor(std::string_view text) {
  if (!ends_with_decibels(text)) {
    return decimal(text);
  }
  text.remove_suffix(2);
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  double sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const std::optional<double> decibels = decimal(text);
  if (!decibels) {
    return std::nullopt;
  }
  const double factor = std::pow(10.0, sign * *decibels / 20);
  if (!std::isfinite(factor)) {
    return std::nullopt;
  }
  return factor;
}

}  // namespace huskal::player
