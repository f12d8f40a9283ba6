#pragma once
// Where the mixed frames go (module internal): a WAV file kept valid after
// every write, or the sound card through SDL2.
#include <cstdint>
#include <string>

class sndWavFile {
 public:
  ~sndWavFile() { Close(); }
  bool Open(const std::string& path);  // false: cannot create (reason on the console)
  void Write(const int16_t* frames, uint32_t count);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  uint64_t DataBytes() const { return m_bytes; }
  // Test control: the data size at which writing stops (default 4 GB less the header).
  void SetLimit(uint64_t bytes) { m_limit = bytes; }

 private:
  int m_fd = -1;
  uint64_t m_bytes = 0;
  uint64_t m_limit = 0xFFFFFFFFull - 36;
  bool m_stopped = false;
  std::string m_path;
};

class sndSdlOutput {
 public:
  ~sndSdlOutput() { Close(); }
  void Open();  // fatal with SDL's reason when the device cannot open
  void Write(const int16_t* frames, uint32_t count);
  void Close();

 private:
  uint32_t m_device = 0;
};
