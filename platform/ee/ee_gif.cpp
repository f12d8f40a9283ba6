#include "platform/ee/ee_gif.h"

#include "platform/ee/ee_internal.h"
#include "platform/gs/gs.h"

namespace {
std::mutex s_gsLock;
eeGifSink s_sink = nullptr;
}  // namespace

std::mutex& eeGsLock() { return s_gsLock; }

void eeGifWrite(int path, const uint64_t* data, uint32_t qwc) {
  if (qwc == 0) return;
  std::lock_guard<std::mutex> lock(s_gsLock);
  if (s_sink)
    s_sink(path, data, qwc);
  else
    gsGifWrite(path, data, qwc);
}

void eeSetGifSink(eeGifSink sink) {
  std::lock_guard<std::mutex> lock(s_gsLock);
  s_sink = sink;
}
