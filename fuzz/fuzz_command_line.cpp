// Fuzzes the interpreter's command-line parser: redirections out, words without separators.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "command/command_line.hpp"

namespace {

using huskal::fuzz::check;
namespace command = huskal::command;

bool has_any(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// An absent name passes, since a line need not redirect. The emptiness check is needed on its own:
// has_any finds nothing in an empty name, so the second check alone would let one through.
void check_file_name(const std::optional<std::string>& name) {
  if (!name) {
    return;
  }
  check(!name->empty(), "a redirection has a file name");
  check(!has_any(*name, " \t<>|"), "a redirection's file name holds no blank and no operator");
}

}  // namespace

// The bytes are viewed with their length, not as a C string, so a NUL inside the input is parsed
// like any other byte. A broken property aborts in check; returning means that all of them held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const auto parsed = command::parse_command_line(line);
  if (parsed) {
    check(!has_any(line, "|"), "a line with a pipe is refused");
    check(!has_any(parsed->word, " \t/;,=<>|"), "the command word holds no separator");
    check(!has_any(parsed->tail, "<>|"), "the tail holds no redirection");
    // A bound, not an equality, because redirections leave the line: from 10 bytes, word and tail
    // together may hold fewer, never 11.
    check(parsed->word.size() + parsed->tail.size() <= line.size(),
          "word and tail come from the line");
    check_file_name(parsed->input_file);
    check_file_name(parsed->output_file);

    // The line without its redirections parses to itself.
    const auto again = command::parse_command_line(parsed->word + parsed->tail);
    // Must come before the next checks, which dereference the result.
    check(again.has_value(), "word and tail parse again");
    check(again->word == parsed->word && again->tail == parsed->tail,
          "word and tail parse to themselves");
    check(!again->input_file && !again->output_file, "word and tail hold no redirection");

    for (const std::string& argument : command::split_arguments(parsed->tail)) {
      check(!argument.empty() && !has_any(argument, " \t"), "an argument is a word without blanks");
    }
    // Tried on every tail, whatever the command word, so refusal is an ordinary outcome here.
    if (const auto dir = command::parse_dir_arguments(parsed->tail); dir) {
      check(!has_any(dir->path, " \t;,=/"), "DIR's path holds no separator and no switch");
    } else {
      check(!command::message(dir.error()).empty(), "a refusal of DIR's parameters says why");
    }
  } else {
    check(!command::message(parsed.error()).empty(), "a parse error has a message");
  }
  return 0;
}
