// A tool's main under a guard: an exception that escapes it (a bad input the
// checks missed, memory running out) becomes one clear message naming what
// the tool was reading, and exit status 1, never an abort.
#pragma once

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <utility>

namespace toolsupport {

// What the tool is reading now, named in the message of an escaped exception.
inline std::string& CurrentInput() {
  static std::string input;
  return input;
}
inline void NoteInput(std::string what) { CurrentInput() = std::move(what); }

template <typename Body>
int GuardedMain(const char* tool, Body&& body) noexcept {
  const auto report = [tool](const std::string& what) {
    std::cerr << tool << ": ";
    const std::string& input = CurrentInput();
    if (!input.empty() && what.find(input) == std::string::npos) std::cerr << input << ": ";
    std::cerr << what << "\n";
  };
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("stopped by an unknown failure");
  }
  return 1;
}

}  // namespace toolsupport
