#include "foundation/BQ_ZipWriter.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/pf_le.h"

namespace {
void Put16(std::string& s, uint32_t v) { pfAppendLe16(s, uint16_t(v)); }
void Put32(std::string& s, uint32_t v) { pfAppendLe32(s, v); }

bool Deflate(const void* data, size_t size, std::string* out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::vector<unsigned char> buffer(deflateBound(&zs, uLong(size)) + 16);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = uInt(size);
  zs.next_out = buffer.data();
  zs.avail_out = uInt(buffer.size());
  const int ret = deflate(&zs, Z_FINISH);
  const size_t n = zs.total_out;
  deflateEnd(&zs);
  if (ret != Z_STREAM_END) return false;
  out->assign(reinterpret_cast<const char*>(buffer.data()), n);
  return true;
}

// 1 January 2000, 00:00: content is reproducible, so no clock is read.
constexpr uint32_t c_time = 0;
constexpr uint32_t c_date = ((2000 - 1980) << 9) | (1 << 5) | 1;
}  // namespace

bqZipWriter::bqZipWriter() : m_count(0), m_finished(false) {}

void bqZipWriter::AddDirectory(const char* name) {
  std::string n = name;
  if (n.empty() || n.back() != '/') n += '/';
  AddFile(n.c_str(), "", 0, c_methodStored, c_sizesInHeader);
}

bool bqZipWriter::AddFile(const char* name, const void* data, size_t size, int method, int sizes) {
  const size_t nameLength = std::strlen(name);
  if (m_finished || nameLength > 0xFFFF || size > 0x7FFFFFFF || m_bytes.size() > 0x7FFFFFFF)
    return false;
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), static_cast<const Bytef*>(data), uInt(size)));
  std::string packed;
  int used = c_methodStored;
  if (method != c_methodStored && size > 0 && Deflate(data, size, &packed) &&
      (method == c_methodDeflated || packed.size() < size)) {
    used = c_methodDeflated;
  } else {
    packed.assign(static_cast<const char*>(data), size);
  }
  const uint32_t flags = sizes == c_sizesInHeader ? 0 : 8;
  const uint32_t offset = uint32_t(m_bytes.size());
  const bool zeroSizes = sizes == c_streamed;

  Put32(m_bytes, 0x04034b50);
  Put16(m_bytes, 20);
  Put16(m_bytes, flags);
  Put16(m_bytes, uint32_t(used));
  Put16(m_bytes, c_time);
  Put16(m_bytes, c_date);
  Put32(m_bytes, zeroSizes ? 0 : crc);
  Put32(m_bytes, zeroSizes ? 0 : uint32_t(packed.size()));
  Put32(m_bytes, zeroSizes ? 0 : uint32_t(size));
  Put16(m_bytes, uint32_t(nameLength));
  Put16(m_bytes, 0);
  m_bytes.append(name, nameLength);
  m_bytes += packed;
  if (sizes != c_sizesInHeader) {
    if (sizes != c_descriptor) Put32(m_bytes, 0x08074b50);
    Put32(m_bytes, crc);
    Put32(m_bytes, uint32_t(packed.size()));
    Put32(m_bytes, uint32_t(size));
  }

  Put32(m_central, 0x02014b50);
  Put16(m_central, 20);
  Put16(m_central, 20);
  Put16(m_central, flags);
  Put16(m_central, uint32_t(used));
  Put16(m_central, c_time);
  Put16(m_central, c_date);
  Put32(m_central, crc);
  Put32(m_central, uint32_t(packed.size()));
  Put32(m_central, uint32_t(size));
  Put16(m_central, uint32_t(nameLength));
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put32(m_central, nameLength && name[nameLength - 1] == '/' ? 0x10 : 0);
  Put32(m_central, offset);
  m_central.append(name, nameLength);
  ++m_count;
  return true;
}

const std::string& bqZipWriter::Finish() {
  if (m_finished) return m_bytes;
  m_finished = true;
  const uint32_t start = uint32_t(m_bytes.size());
  m_bytes += m_central;
  Put32(m_bytes, 0x06054b50);
  Put16(m_bytes, 0);
  Put16(m_bytes, 0);
  Put16(m_bytes, uint32_t(m_count));
  Put16(m_bytes, uint32_t(m_count));
  Put32(m_bytes, uint32_t(m_central.size()));
  Put32(m_bytes, start);
  Put16(m_bytes, 0);
  return m_bytes;
}
