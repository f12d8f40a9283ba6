/*
 * Lets an animation carry a sound. The source reads a whole sound file into a reference-counted
 * buffer when it is deserialised and locates the two-byte samples inside it. The controller
 * advances its time like any other animation, then starts or stops the sound to match, sounding
 * only while it plays forwards.
 */
#include "animation/YQX_AnimationSound.h"

#include <cstring>
#include <new>

#include "foundation/BQ_File.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

const zorString yqxAnimationSoundSource_TypeName("yqxAnimationSoundSource");

// The type name must stay defined above this object: within one source file globals are
// constructed in order, and this constructor uses the name.
yqAnimationSourceFactoryOf<yqxAnimationSoundSource> yqxAnimationSoundSourceFactoryInstance(
    yqxAnimationSoundSource_TypeName);

namespace {

// With two-byte samples this is 44100 samples a second.
constexpr float c_bytesPerSecond = 88200.0f;
constexpr int c_chunkHeaderBytes = 8;

}  // namespace

// Returns false and leaves both outputs untouched if there is no tag; an empty buffer may be null,
// as it is never read. With 1044 bytes and the tag at 36, the samples start at 44, and a size
// field of 5000 is cut to the 1000 bytes left, giving 500 samples.
bool yqxFindSampleData(const uint8_t* data, int32_t size, int32_t* offset, int64_t* sampleCount) {
  // Whole 4-byte groups inside the buffer only; the chunk's size field is
  // believed no further than the bytes that follow its header.
  for (int64_t at = 0; at + 4 <= size; at += 4) {
    if (std::memcmp(data + at, "data", 4) != 0) continue;
    uint32_t chunkSize = 0;
    // A tag in the last few bytes has no complete size field. It still counts as found, with a
    // size of zero.
    if (at + c_chunkHeaderBytes <= size)
      chunkSize = uint32_t(data[at + 4]) | uint32_t(data[at + 5]) << 8 | uint32_t(data[at + 6]) << 16 |
                  uint32_t(data[at + 7]) << 24;
    const int64_t start = at + c_chunkHeaderBytes < size ? at + c_chunkHeaderBytes : size;
    const int64_t available = size - start;
    const int64_t usable = int64_t(chunkSize) < available ? int64_t(chunkSize) : available;
    *offset = int32_t(start);
    *sampleCount = usable / 2;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- source

yqxAnimationSoundSource::yqxAnimationSoundSource()
    : m_fileName(""), m_length(0.0f), m_bufferSize(0), m_sampleData(nullptr), m_sampleCount(0) {}

// Copies share one buffer, so the copied sample pointer stays valid: freeing the buffer in one
// source only drops that source's share.
yqxAnimationSoundSource::yqxAnimationSoundSource(const yqxAnimationSoundSource& o)
    : yqAnimationSource(o),
      m_fileName(o.m_fileName),
      m_length(o.m_length),
      m_buffer(o.m_buffer),
      m_bufferSize(o.m_bufferSize),
      m_sampleData(o.m_sampleData),
      m_sampleCount(o.m_sampleCount) {}

yqxAnimationSoundSource::~yqxAnimationSoundSource() {}

void yqxAnimationSoundSource::FreeBuffer() {
  // The sample pointer points into the buffer: it goes with it.
  m_buffer.reset();
  m_bufferSize = 0;
  m_sampleData = nullptr;
  m_sampleCount = 0;
}

int yqxAnimationSoundSource::GetMemorySize() const {
  return 40 + int(GetName().size()) + int(m_fileName.size()) + m_bufferSize;
}

yqAnimationController* yqxAnimationSoundSource::GetController(yqAnimationActor* actor) {
  return new yqxAnimationSoundController(this, actor);
}

bool yqxAnimationSoundSource::loadSound() {
  FreeBuffer();
  bqFile file;
  if (!file.Open(m_fileName, "rb")) return false;
  const int32_t size = file.Size() > 0 ? file.Size() : 0;
  uint8_t* bytes = nullptr;
  if (size > 0) {
    // The non-throwing form returns null on failure, which is what lets the fatal message below be
    // reached.
    bytes = new (std::nothrow) uint8_t[size_t(size)];
    if (!bytes) zorFATAL("Couldn't allocate memory to load sample data\n");
    std::memset(bytes, 0, size_t(size));  // a short read leaves zeros, not old memory
    file.Read(bytes, size, 1);
  }
  file.Close();
  // The memory came from new[], so the shared pointer needs the array deleter.
  m_buffer.reset(bytes, std::default_delete<uint8_t[]>());
  m_bufferSize = size;
  m_length = float(m_bufferSize) / c_bytesPerSecond;

  int32_t offset = 0;
  // The offset equals the buffer size when nothing follows the chunk header; the pointer is then
  // null rather than one past the end.
  if (yqxFindSampleData(bytes, m_bufferSize, &offset, &m_sampleCount))
    m_sampleData = offset < m_bufferSize ? bytes + offset : nullptr;
  return true;
}

void yqxAnimationSoundSource::SerialiseData(bqSerialiser& s) {
  if (s.IsInput()) FreeBuffer();
  // A name read from the file lands in this local and is dropped; the source's own name does not
  // change here.
  zorString sampleName = GetName();
  s.TextFormatting("Samplename\t");
  s.StringData(sampleName);
  s.TextNewLine();
  s.TextFormatting("Filename\t");
  s.StringData(m_fileName);
  s.TextNewLine();
  if (s.IsInput() && s.Good()) loadSound();
}

// ---------------------------------------------------------------- controller

yqxAnimationSoundController::yqxAnimationSoundController(yqxAnimationSoundSource* source, yqAnimationActor* actor)
    : yqAnimationController(source, actor), m_sounding(false) {}

void yqxAnimationSoundController::Stop() {
  stopPlaying();
  m_sounding = false;
}

void yqxAnimationSoundController::Update(float frameTime) {
  const float length = GetLength();
  const float step = frameTime * m_speed;
  m_paused = !m_playing;
  if (!m_paused) m_time += step;
  // Once and Hold clear m_playing and leave the silencing to the end of the method. Loop and
  // PingPong call Stop themselves, which clears m_sounding.
  if (!m_reverse && m_time > length) {
    switch (m_playbackType) {
      case yqAnimationPlayback_Once:
        m_time = 0.0f;
        m_playing = false;
        m_paused = true;
        break;
      case yqAnimationPlayback_Hold:
        m_time = length;
        m_playing = false;
        m_paused = true;
        break;
      case yqAnimationPlayback_Loop:
        // The overshoot is kept: with a length of 2.0, a time of 2.1 becomes 0.1. Because Stop
        // cleared m_sounding, the sound restarts below in this same update.
        m_time -= length;
        Stop();
        break;
      case yqAnimationPlayback_PingPong:
        // Mirrors the overshoot at the end: with a length of 2.0, 2.1 becomes 1.9. An overshoot
        // larger than the length would go negative, hence the clamp.
        m_time = length - (m_time - length);
        if (m_time < 0.0f) m_time = 0.0f;
        m_reverse = true;
        Stop();
        break;
      default: break;
    }
  } else if (m_reverse && m_time < 0.0f) {
    switch (m_playbackType) {
      case yqAnimationPlayback_Once:
        m_time = length;
        m_playing = false;
        m_paused = true;
        break;
      case yqAnimationPlayback_Hold:
        m_time = 0.0f;
        m_playing = false;
        m_paused = true;
        break;
      case yqAnimationPlayback_Loop:
        m_time += length;
        Stop();
        break;
      case yqAnimationPlayback_PingPong:
        m_time = -m_time;
        if (m_time > length) m_time = length;
        m_reverse = false;
        Stop();
        break;
      default: break;
    }
  }
  // m_sounding remembers what was last requested, so the sound is started or stopped only on a
  // change, not every frame.
  if (m_sounding && (m_reverse || m_paused || !m_playing)) {
    Stop();
  } else if (!m_sounding && m_playing && !m_paused && !m_reverse) {
    startPlaying();
    m_sounding = true;
  }
}
