#include "foundation/BQ_MemoryStream.h"

#include <cstring>

bqMemoryStream::bqMemoryStream(void* buffer, int size)
    : m_begin(static_cast<uint8_t*>(buffer)),
      m_current(static_cast<uint8_t*>(buffer)),
      m_end(static_cast<uint8_t*>(buffer) + (buffer && size > 0 ? size : 0)) {}

namespace {
void SeekIn(uint8_t* begin, uint8_t*& current, uint8_t* end, int position) {
  if (position < 0) position = 0;
  current = position > end - begin ? end : begin + position;
}

// Copies what fits; false when that is less than asked.
bool CopyIn(uint8_t*& current, uint8_t* end, void* data, int size) {
  if (size <= 0) return true;
  const int n = end - current < size ? int(end - current) : size;
  if (n > 0) std::memcpy(data, current, size_t(n));
  current += n;
  return n == size;
}
bool CopyOut(uint8_t*& current, uint8_t* end, const void* data, int size) {
  if (size <= 0) return true;
  const int n = end - current < size ? int(end - current) : size;
  if (n > 0) std::memcpy(current, data, size_t(n));
  current += n;
  return n == size;
}
}  // namespace

#define BQ_MEMORY_STREAM_COMMON(Class)                                            \
  bool Class::Eof() { return m_current >= m_end; }                                \
  void Class::Seek(int position) { SeekIn(m_begin, m_current, m_end, position); } \
  int Class::Tell() { return int(m_current - m_begin); }                          \
  int Class::Size() { return int(m_end - m_begin); }                              \
  zorString Class::FileName() { return zorString("***MEMORY STREAM***"); }

bqBinaryMemoryInputStream::bqBinaryMemoryInputStream(const void* buffer, int size)
    : bqMemoryStream(const_cast<void*>(buffer), size) {}
BQ_MEMORY_STREAM_COMMON(bqBinaryMemoryInputStream)
void bqBinaryMemoryInputStream::SerialiseData(void* data, int size) {
  if (!CopyIn(m_current, m_end, data, size)) SetGood(false);
}

bqBinaryMemoryOutputStream::bqBinaryMemoryOutputStream(void* buffer, int size)
    : bqMemoryStream(buffer, size) {}
BQ_MEMORY_STREAM_COMMON(bqBinaryMemoryOutputStream)
void bqBinaryMemoryOutputStream::SerialiseData(void* data, int size) {
  if (!CopyOut(m_current, m_end, data, size)) SetGood(false);
}

bqTextMemoryInputStream::bqTextMemoryInputStream(const void* buffer, int size)
    : bqMemoryStream(const_cast<void*>(buffer), size) {}
BQ_MEMORY_STREAM_COMMON(bqTextMemoryInputStream)
void bqTextMemoryInputStream::SerialiseData(void* data, int size) {
  if (!CopyIn(m_current, m_end, data, size)) SetGood(false);
}

void bqBinaryGrowingOutputStream::Seek(int position) {
  if (position < 0) position = 0;
  m_position = size_t(position) > m_bytes.size() ? m_bytes.size() : size_t(position);
}

void bqBinaryGrowingOutputStream::SerialiseData(void* data, int size) {
  if (size <= 0) return;
  if (m_position + size_t(size) > m_bytes.size()) m_bytes.resize(m_position + size_t(size));
  std::memcpy(&m_bytes[m_position], data, size_t(size));
  m_position += size_t(size);
}

void bqTextStringOutputStream::Seek(int position) {
  if (position != int(m_text.size())) SetGood(false);
}

void bqTextStringOutputStream::SerialiseData(void* data, int size) {
  if (size > 0) m_text.append(static_cast<const char*>(data), size_t(size));
}
