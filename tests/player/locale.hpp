// A locale for the character type set for one test, and the C locale put back afterwards.
#pragma once

#include <clocale>

namespace huskal::testing {

// Sets LC_CTYPE for one test and puts the C locale back afterwards.
class Locale {
 public:
  explicit Locale(const char* name) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
  ~Locale() { std::setlocale(LC_CTYPE, "C"); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace huskal::testing
