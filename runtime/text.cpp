// Text strings: 0 to 32767 8-bit characters, and the text operations the program uses.
#include "runtime/text.hpp"

namespace huskal::runtime {

namespace {
constexpr std::uint16_t code_segment = 0x2200;
}

Text left_text(std::string_view text, std::size_t count) {
  return Text(text.substr(0, count));
}

Text mid_text(std::string_view text, std::size_t start, std::size_t count) {
  if (start == 0 || start > text.size()) {
    return {};
  }
  return Text(text.substr(start - 1, count));
}

void join_text(Runtime& rt, Text& destination, std::string_view left, std::string_view right) {
  if (left.size() + right.size() > max_text_length) {
    rt.fatal_error(RunTimeError::illegal_function_call, CodeAddress::at(code_segment));
  }
  Text joined;
  joined.reserve(left.size() + right.size());
  joined.append(left).append(right);
  destination = std::move(joined);
}

}  // namespace huskal::runtime
