/*
 * Two sinks take blocks of 48 kHz stereo 16-bit frames, four bytes each: a WAV file and an SDL
 * playback queue. Both are opened, fed through Write and closed, and a Write with nothing open
 * does nothing. The WAV sink derives its file offset from the bytes written so far; the SDL sink
 * hands frames to the device queue, and opening it in a build without SDL2 is fatal.
 */
#include "platform/snd/snd_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/snd/snd_build.h"

#if defined(Z8_HAVE_SDL2)
#include <SDL.h>
#endif

namespace {

bool WriteAll(int fd, const void* data, size_t bytes, off_t at) {
  const char* p = static_cast<const char*>(data);
  while (bytes) {
    // One call may take only part of the data, so pointer, count and offset advance by what was
    // taken.
    const ssize_t n = at >= 0 ? ::pwrite(fd, p, bytes, at) : ::write(fd, p, bytes);
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
    if (at >= 0) at += n;
  }
  return true;
}

}  // namespace

bool sndWavFile::Open(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "sound: cannot create %s\n", path.c_str());
    pfConsoleWrite(text);
    return false;
  }
  m_path = path;
  m_bytes = 0;
  m_stopped = false;
  uint8_t header[44];
  sndWavHeader(header, 48000, 2, 0);
  WriteAll(m_fd, header, sizeof header, 0);
  return true;
}

void sndWavFile::Write(const int16_t* frames, uint32_t count) {
  if (m_fd < 0 || m_stopped || count == 0) return;
  uint64_t bytes = uint64_t(count) * 4;
  if (m_bytes + bytes > m_limit) {
    // Cut to whole frames: with 4 bytes written and a limit of 10, a 12-byte block shrinks to (10
    // - 4) / 4 * 4 = 4 bytes.
    bytes = (m_limit - m_bytes) / 4 * 4;
    m_stopped = true;
    char text[512];
    std::snprintf(text, sizeof text, "sound: warning: %s reached its size limit; no more is written\n",
                  m_path.c_str());
    pfConsoleWrite(text);
  }
  // Samples first, then the sizes: a file cut at any moment reads as valid.
  // The file is little-endian like the host.
  if (bytes && !WriteAll(m_fd, frames, size_t(bytes), off_t(44 + m_bytes))) {
    m_stopped = true;
    pfConsoleWrite("sound: warning: the WAV file cannot be written; no more is written\n");
    return;
  }
  m_bytes += bytes;
  uint8_t header[44];
  sndWavHeader(header, 48000, 2, uint32_t(m_bytes));
  // Only the RIFF size at 4 and the data size at 40 change; the rest stays from Open.
  WriteAll(m_fd, header + 4, 4, 4);
  WriteAll(m_fd, header + 40, 4, 40);
}

void sndWavFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

#if defined(Z8_HAVE_SDL2)
void sndSdlOutput::Open() {
  if (m_device) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) pfFatal("sound: SDL audio: %s", SDL_GetError());
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof want);
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have;
  // The final 0 allows no format changes, so SDL converts and Write can keep queueing the wanted
  // format.
  m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!m_device) pfFatal("sound: SDL audio: %s", SDL_GetError());
  SDL_PauseAudioDevice(m_device, 0);
}

// The threshold is 96000 bytes, tested before queueing, so the queue can pass it by one block.
void sndSdlOutput::Write(const int16_t* frames, uint32_t count) {
  if (!m_device) return;
  // Faster than real time (the virtual clock) the queue would grow without
  // bound: beyond half a second, frames are dropped.
  if (SDL_GetQueuedAudioSize(m_device) > 48000u * 4u / 2u) return;
  SDL_QueueAudio(m_device, frames, count * 4);
}

void sndSdlOutput::Close() {
  if (!m_device) return;
  SDL_CloseAudioDevice(m_device);
  m_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
#else
void sndSdlOutput::Open() { pfFatal("sound: SDL audio: this build has no SDL2"); }
void sndSdlOutput::Write(const int16_t*, uint32_t) {}
void sndSdlOutput::Close() {}
#endif
