// Tone-library and album lists over arbitrary text, in a folder holding two
// short recipes ("a.txt", "b.txt") and a WAV file ("c.wav") for the lists
// to name. Odd first bytes build a tone library, even ones an album.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "platform/snd/snd_build.h"

namespace {

std::string s_listDir;

bool PutFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool SetupSndLists() {
  std::string pattern = FuzzTempDir() + "/z8fuzz_lists_XXXXXX";
  if (!mkdtemp(&pattern[0])) return false;
  s_listDir = pattern;
  sndPcm pcm;
  pcm.rate = 8000;
  pcm.channels = 1;
  pcm.samples.assign(64, 1000);
  if (!PutFile(s_listDir + "/a.txt", "tone wave=square freq=440 seconds=0.01 rate=8000\n") ||
      !PutFile(s_listDir + "/b.txt", "engine rpm=3000 cylinders=10 seconds=0.01 rate=8000\n") ||
      !PutFile(s_listDir + "/c.wav", sndWriteWav(pcm)))
    return false;
  std::atexit([] {
    for (const char* n : {"/a.txt", "/b.txt", "/c.wav", "/in.list"}) std::remove((s_listDir + n).c_str());
    rmdir(s_listDir.c_str());
  });
  return true;
}

}  // namespace

namespace {

void RunSndLists(const uint8_t* data, size_t size) {
  if (size > 4096) return;
  static const bool s_ready = SetupSndLists();
  if (!s_ready) {
    std::fprintf(stderr, "snd_lists: cannot set up the sources\n");
    std::abort();
  }
  const std::string list = s_listDir + "/in.list";
  if (!PutFile(list, std::string(reinterpret_cast<const char*>(data), size))) return;
  std::string out, error;
  const bool tones = size > 0 && (data[0] & 1);
  if (tones ? sndBuildToneLibraryFromList(list, &out, &error) : sndBuildAlbumFromList(list, &out, &error))
    FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSndLists(data, size); });
  return 0;
}
