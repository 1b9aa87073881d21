// Reading option values: numbers in a range, times, volumes; each a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace huskal::player {

// A whole decimal number from `low` to `high`, written with digits only.
[[nodiscard]] std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t low,
                                                        std::uint64_t high);

// A time in seconds, written as seconds ("90", "1.5") or as minutes and
// seconds ("1:30", "1:05.5"), optionally with hours before them ("1:02:03.5").
// Only digits, colons and one decimal point are accepted.
[[nodiscard]] std::optional<double> time_seconds(std::string_view text);

// A volume as the factor it multiplies samples by: a factor of 0 or more
// ("0.5", "2") or a gain in decibels ("-6dB", "+3 dB", "0db").
[[nodiscard]] std::optional<double> volume_factor(std::string_view text);

}  // namespace huskal::player
