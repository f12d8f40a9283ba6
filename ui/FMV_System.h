#pragma once
// Movie playback: fmvSystem, the static facade that owns the live streams
// (at most one, the decoder allows no more), and fmvStream, the stream with
// its play/stop protocol. fmvStreamPS2 (FMV_StreamPS2.h) is the only kind.
#include <cstdint>
#include <list>

#include "foundation/ZOR_String.h"

class qlTexture;

struct fmvStreamProperties {
  int32_t width = 0;
  int32_t height = 0;
  float uExtent = 0.0f;  // width / NextPowerOfTwo(width)
  float vExtent = 0.0f;
  int32_t rate = 0;  // field rate, truncated
};

class fmvStream {
 public:
  explicit fmvStream(int audioChannel) : m_audioChannel(audioChannel) {}
  virtual ~fmvStream() {}

  void Play(bool loop) {
    m_looping = loop;
    PlayInternal();
  }
  void Stop() { StopInternal(); }
  void Update() { UpdateInternal(); }
  qlTexture* GetTexture() { return GetTextureInternal(); }
  bool GetProperties(fmvStreamProperties& p) { return GetPropertiesInternal(p); }
  bool IsLooping() const { return m_looping; }
  bool IsPlaying() const { return m_playing; }
  int AudioChannel() const { return m_audioChannel; }

 protected:
  virtual void UpdateInternal() {}
  virtual bool GetPropertiesInternal(fmvStreamProperties&) { return false; }
  virtual qlTexture* GetTextureInternal() = 0;
  virtual void PlayInternal() {}
  virtual void PauseInternal() {}
  virtual void UnpauseInternal() {}
  virtual void StopInternal() {}

  bool m_playing = false;
  bool m_looping = false;
  int m_audioChannel;
};

class fmvSystem {
 public:
  static void Startup(bool unused);
  static void Shutdown();
  static void Update();
  static fmvStream* CreateStream(const zorString& path, float fieldRate, int ringSize, int audioChannel);
  static void DeleteStream(fmvStream* stream);

  static bool IsStarted() { return m_SystemIsStarted; }
  static const std::list<fmvStream*>& Streams() { return m_Streams; }

 private:
  static std::list<fmvStream*> m_Streams;
  static bool m_SystemIsStarted;
};

// a + (m - a mod m): a multiple of m is raised by a whole m.
inline int NextMultipleOf(int a, int m) { return a + (m - a % m); }
inline int NextPowerOfTwo(int n) {
  if (n < 2) return 1;
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}
