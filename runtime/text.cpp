// Text strings: 0 to 32767 8-bit characters, and the text operations the program uses.
#include "runtime/text.hpp"

namespace huskal::runtime {

// Each operation first records the calling address and "Out of string space" through rt.enter, so
// an allocation that fails further on is reported at that call.
void assign_text(Runtime& rt, Text& destination, std::string_view text, CodeAddress where) {
  rt.enter(where, RunTimeError::out_of_string_space);
  destination = text;
}

Text left_text(Runtime& rt, std::string_view text, std::size_t count, CodeAddress where) {
  rt.enter(where, RunTimeError::out_of_string_space);
  return Text(text.substr(0, count));
}

// The length is checked before anything is allocated: 32767 characters pass, 32768 end the run.
// Building in a separate string keeps left and right readable when either views destination.
void join_text(Runtime& rt, Text& destination, std::string_view left, std::string_view right,
               CodeAddress where) {
  rt.enter(where, RunTimeError::out_of_string_space);
  if (left.size() + right.size() > max_text_length) {
    rt.fatal_error(RunTimeError::illegal_function_call);
  }
  Text joined;
  joined.reserve(left.size() + right.size());
  joined.append(left).append(right);
  destination = std::move(joined);
}

}  // namespace huskal::runtime
