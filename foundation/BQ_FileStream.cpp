#include "foundation/BQ_FileStream.h"

// The two file streams differ only in the open mode and the base they serve.
#define BQ_FILE_STREAM_BODY(Class, Mode)                                  \
  Class::Class() {}                                                        \
  Class::Class(const zorString& name) { Open(name); }                      \
  Class::~Class() {}                                                       \
  bool Class::Open(const zorString& name) {                                \
    SetGood(true);                                                         \
    if (name.empty()) {                                                    \
      SetGood(false);                                                      \
      return false;                                                        \
    }                                                                      \
    const bool ok = m_file.Open(name, Mode);                               \
    SetGood(ok);                                                           \
    return ok;                                                             \
  }                                                                        \
  bool Class::Eof() { return m_file.Eof(); }                               \
  bqErrorCode Class::LastError() { return m_file.LastError(); }            \
  void Class::Seek(int position) {                                         \
    if (!m_file.Seek(position, bqSeek_Start)) SetGood(false);              \
  }                                                                        \
  int Class::Tell() { return m_file.Tell(); }                              \
  int Class::Size() { return m_file.Size(); }                              \
  void Class::SerialiseData(void* data, int size) {                        \
    if (size <= 0) return;                                                 \
    if (m_file.Read(data, 1, size) < size) SetGood(false);                 \
  }                                                                        \
  zorString Class::FileName() { return m_file.Name(); }

BQ_FILE_STREAM_BODY(bqTextFileInputStream, "r")
BQ_FILE_STREAM_BODY(bqBinaryFileInputStream, "rb")
