#pragma once
// Movies of our own: an MPEG-2 video elementary stream encoded with
// libavcodec (one thread, bit-exact, I and P pictures, a group of 12, a fixed
// quantiser, low delay, a sequence end code at the end), and the program
// stream the movie player reads (layout in platform/mpeg/pf_mpeg.h) with
// 48 kHz 16-bit stereo PCM behind a 40-byte header of ours.
#include <cstdint>
#include <string>
#include <vector>

struct mvEncoderSettings {
  int width = 320, height = 256;  // multiples of 16
  int rate = 50;                  // pictures a second
  int quantiser = 4;              // 1 (best) to 31
  int gop = 12;
};

// Pictures are 0xAARRGGBB, rows top first.
class mvEncoder {
 public:
  mvEncoder();
  ~mvEncoder();
  bool Open(const mvEncoderSettings& s, std::string* error);
  bool Add(const std::vector<uint32_t>& picture, std::string* error);
  // Drains the encoder and appends the end code.
  bool Finish(std::string* error);
  const std::string& Bytes() const { return m_out; }
  int Pictures() const { return m_count; }

 private:
  mvEncoder(const mvEncoder&) = delete;
  mvEncoder& operator=(const mvEncoder&) = delete;
  bool Drain(std::string* error);
  void* m_ctx = nullptr;
  void* m_frame = nullptr;
  void* m_packet = nullptr;
  mvEncoderSettings m_s;
  std::string m_out;
  int m_count = 0;
};

// The 40-byte audio header of our program streams: "Z8PCM\0\0\0", then
// little-endian 32-bit rate (48000), channels (2), bits (16), the PCM bytes
// that follow, and 16 zero bytes.
std::string mvAudioHeader(uint32_t pcmBytes);

// A program stream: packs of at most 2048 bytes, each a pack header, a video
// packet, and (while sound is left) an audio packet of the stream's share;
// the audio header travels in the first audio packet. A system header in the
// first pack; the program end code last. With audioRun above 0 the sound
// goes instead in runs of that many bytes in packs of its own, each run ahead
// of the video that goes with it (a large audio interleave).
std::string mvMuxProgramStream(const std::string& video, const std::string& pcm, size_t audioRun = 0);

// A chord of ours (A major, decaying plucks), 48 kHz 16-bit stereo, the
// samples interleaved little-endian.
std::string mvChord(double seconds);

// What movie-dump prints of a file (M2V or program stream).
struct mvDump {
  int width = 0, height = 0;
  double rate = 0.0;
  int pictures = 0;
  bool endCode = false;
  int packs = 0;         // program streams
  uint32_t audioBytes = 0;
};
bool mvDumpStream(const std::string& bytes, bool programStream, mvDump* out, std::string* error);
