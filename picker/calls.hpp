// Where each call of the program's sequence that can fail lies in the program's code.
#pragma once

#include <cstdint>

#include "runtime/errors.hpp"

namespace huskal::picker::call {

using runtime::CodeAddress;

// The segment the program's code is taken to be loaded at, one for the run.
inline constexpr std::uint16_t code_segment = 0x1A2F;

// The offset just past each call, in the order of the sequence; a report
// shows it, so it is fixed here, and no two calls share one.
inline constexpr CodeAddress first_notice{code_segment, 0x0019};
inline constexpr CodeAddress second_notice{code_segment, 0x0026};
inline constexpr CodeAddress third_notice{code_segment, 0x0033};
inline constexpr CodeAddress listing_command{code_segment, 0x0074};
inline constexpr CodeAddress open_listing{code_segment, 0x0083};
inline constexpr CodeAddress end_test{code_segment, 0x0092};
inline constexpr CodeAddress read_field{code_segment, 0x00A1};
inline constexpr CodeAddress name_field{code_segment, 0x00C6};
inline constexpr CodeAddress count_slot{code_segment, 0x00D5};
inline constexpr CodeAddress store_name{code_segment, 0x00E4};
inline constexpr CodeAddress close_listing{code_segment, 0x0106};
inline constexpr CodeAddress delete_listing{code_segment, 0x0115};
inline constexpr CodeAddress pick_slot{code_segment, 0x016B};
inline constexpr CodeAddress player_command_text{code_segment, 0x0184};
inline constexpr CodeAddress player_command{code_segment, 0x0193};

}  // namespace huskal::picker::call
