// Parsing of one DOS-style command line: command word, arguments, redirections, DIR's parameters.
#include "command/command_line.hpp"

#include <algorithm>
#include <iterator>

#include "dosnames/dosnames.hpp"

namespace huskal::command {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_redirection_char(char c) {
  return c == '<' || c == '>' || c == '|';
}

// Characters that end the command word, besides the redirection characters
// that are already gone when the word is taken.
bool ends_command_word(char c) {
  return is_blank(c) || c == '/' || c == ';' || c == ',' || c == '=';
}

bool is_dir_separator(char c) {
  return is_blank(c) || c == ';' || c == ',' || c == '=';
}

}  // namespace

std::expected<ParsedLine, Error> parse_command_line(std::string_view line) {
  ParsedLine result;
  std::string rest;
  rest.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '|') {
      return std::unexpected(Error{Fault::pipe});
    }
    if (c != '<' && c != '>') {
      rest += c;
      ++i;
      continue;
    }
    const bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && is_blank(line[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && !is_redirection_char(line[i])) {
      ++i;
    }
    if (i == start) {
      return std::unexpected(Error{Fault::missing_file_name});
    }
    std::string file(line.substr(start, i - start));
    if (c == '<') {
      result.input_file = std::move(file);
    } else {
      result.output_file = std::move(file);
      result.output_mode = append ? OutputMode::append : OutputMode::replace;
    }
    // Keep the words on either side of the redirection apart.
    rest += ' ';
  }

  // Separators before the command word are skipped; a slash there is not a
  // separator but the start of the tail, and leaves the word empty.
  std::size_t start = 0;
  while (start < rest.size() && ends_command_word(rest[start]) && rest[start] != '/') {
    ++start;
  }
  std::size_t end = start;
  while (end < rest.size() && !ends_command_word(rest[end])) {
    ++end;
  }
  result.word = rest.substr(start, end - start);
  result.tail = rest.substr(end);
  return result;
}

std::vector<std::string> split_arguments(std::string_view tail) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && is_blank(tail[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < tail.size() && !is_blank(tail[i])) {
      ++i;
    }
    if (i > start) {
      arguments.emplace_back(tail.substr(start, i - start));
    }
  }
  return arguments;
}

namespace {

// DIR's switches, one row each: the switch in upper case and what it sets.
struct DirSwitch {
  std::string_view text;
  void (*apply)(DirArguments& arguments);
};

constexpr DirSwitch dir_switches[] = {
    {"/B", [](DirArguments& arguments) { arguments.layout = DirLayout::bare; }},
};

}  // namespace

std::expected<DirArguments, Error> parse_dir_arguments(std::string_view tail) {
  DirArguments result;
  bool have_path = false;
  std::size_t i = 0;
  while (i < tail.size()) {
    if (is_dir_separator(tail[i])) {
      ++i;
      continue;
    }
    // A switch runs from its slash to the next separator or slash.
    const std::size_t start = i;
    ++i;
    while (i < tail.size() && !is_dir_separator(tail[i]) && tail[i] != '/') {
      ++i;
    }
    const std::string_view token = tail.substr(start, i - start);
    if (token.front() == '/') {
      const std::string upper = dosnames::to_upper(token);
      const auto row = std::find_if(std::begin(dir_switches), std::end(dir_switches),
                                    [&](const DirSwitch& s) { return s.text == upper; });
      if (row == std::end(dir_switches)) {
        return std::unexpected(Error{Fault::invalid_switch, std::string(token)});
      }
      row->apply(result);
    } else if (have_path) {
      return std::unexpected(Error{Fault::too_many_parameters, std::string(token)});
    } else {
      result.path = token;
      have_path = true;
    }
  }
  return result;
}

}  // namespace huskal::command
