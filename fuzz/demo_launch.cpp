// The demo's launch values over arbitrary text: the words of the input
// (split at blanks and line ends) are the program's arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "platform/demo/pf_demo.h"

namespace {

void RunDemoLaunch(const uint8_t* data, size_t size) {
  if (size > 4096) return;
  std::vector<std::string> words(1, "z8");
  std::string word;
  for (size_t i = 0; i <= size; ++i) {
    const char c = i < size ? char(data[i]) : ' ';
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  uint16_t values[5] = {};
  sceeDemoStart(int(words.size()), argv.data(), &values[0], &values[1], &values[2], &values[3], &values[4]);
  if (words.size() >= 6) FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunDemoLaunch(data, size); });
  return 0;
}
