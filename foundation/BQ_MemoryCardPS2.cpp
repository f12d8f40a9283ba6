#include "foundation/BQ_MemoryCardPS2.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/mc/mc.h"
#include "platform/pf_le.h"

zorString g_MemoryCardPS2TitleName;
bqMemoryCardManager* bqMemoryCardManager::s_instance = nullptr;

namespace {

enum : int32_t {
  c_opStatus = 1,
  c_opType = 2,
  c_opFormatted = 3,
  c_opBytesFree = 4,
  c_opExists = 6,
  c_opSize = 7,
  c_opIcon = 9,
  c_opOpen = 10,
  c_opRead = 11,
  c_opWrite = 12,
  c_opSeek = 13,
  c_opTell = 14,
  c_opEndOfFile = 15,
  c_opClose = 16,
  c_opCopyFromDisk = 17,
  c_opCopyToDisk = 18,
  c_opDelete = 19,
  c_opFormat = 20,
};

enum : int32_t {
  c_stepIdle = -1,
  c_stepEntryFound = 0,
  c_stepDirectoryMade = 1,
  c_stepOpened = 2,
  c_stepRead = 3,
  c_stepWritten = 4,
  c_stepClosed = 5,
  c_stepClosingAfterError = 6,
};

// What the card reports when the platform has no request for it (it was
// reset under the card): a failure, never a result that looks like success.
constexpr int c_noRequestAnswer = -9;

struct AnswerMapping {
  int answer;
  bqMemoryCardResult result;
};

// Answers at or below -10 are "no card" wherever noCard is set; unlisted
// negative answers are failures.
bqMemoryCardResult MapError(int answer, std::initializer_list<AnswerMapping> mappings, bool noCard = true) {
  if (noCard && answer <= -10) return bqMemoryCardResult_NoCard;
  for (const AnswerMapping& m : mappings) {
    if (m.answer == answer) return m.result;
  }
  return bqMemoryCardResult_Failed;
}

bqMemoryCardResult MapOpen(int answer) {
  return MapError(answer, {{-7, bqMemoryCardResult_TooManyOpenFiles},
                           {-5, bqMemoryCardResult_AccessDenied},
                           {-4, bqMemoryCardResult_NoSuchFile},
                           {-3, bqMemoryCardResult_CardFull},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

bqMemoryCardResult MapRead(int answer) {
  return MapError(answer, {{-5, bqMemoryCardResult_AccessDenied},
                           {-4, bqMemoryCardResult_BadHandle},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

bqMemoryCardResult MapWrite(int answer) {
  return MapError(answer, {{-5, bqMemoryCardResult_AccessDenied},
                           {-4, bqMemoryCardResult_BadHandle},
                           {-3, bqMemoryCardResult_CardFull},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

bqMemoryCardResult MapClose(int answer) {
  if (answer == 0) return bqMemoryCardResult_Done;
  return MapRead(answer);
}

bqMemoryCardResult MapEntrySize(int answer) {
  return MapError(answer, {{-4, bqMemoryCardResult_NoSuchFile},
                           {-5, bqMemoryCardResult_AccessDenied},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

// A float scaled by 128 and truncated, saturated so that a value outside the
// record's range cannot overflow the conversion.
int32_t ScaledSigned(float value) {
  const double v = std::trunc(double(value) * 128.0);
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
  return int32_t(v);
}

uint32_t ScaledUnsigned(float value) {
  const double v = std::trunc(double(value) * 128.0);
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}


// A zero-terminated name in a 64-byte field; longer names are cut.
void PutName(uint8_t* field, const zorString& name) {
  const size_t n = name.size() < bqMemoryCardNative::c_iconFileNameBytes - 1
                       ? name.size()
                       : bqMemoryCardNative::c_iconFileNameBytes - 1;
  std::memcpy(field, name.data(), n);
}

}  // namespace

bqMemoryCardNative::bqMemoryCardNative(bqMemoryCardPort port, bqMemoryCardSlot slot)
    : bqMemoryCard(port, slot),
      m_operation(0),
      m_rawCardType(0),
      m_handle(-1),
      m_transferBuffer(nullptr),
      m_transferSize(0),
      m_step(c_stepIdle),
      m_iconRecord(nullptr),
      m_sourceFile(nullptr),
      m_destinationFile(nullptr),
      m_status(bqMemoryCardStatus_NoCard),
      m_type(-1),
      m_formatted(false),
      m_freeCount(0),
      m_create(false),
      m_pendingResult(0) {
  std::memset(m_entryBlock.Allocate(c_mcDirEntrySize, 64), 0, c_mcDirEntrySize);
}

bqMemoryCardNative::~bqMemoryCardNative() {
  // The platform writes a running request's answers into this card when it
  // finishes: finish it now, while the card is still there.
  switch (m_operation) {
    case 0:
    case c_opType:
    case c_opFormatted:
    case c_opBytesFree:
    case c_opTell:
    case c_opEndOfFile:
    case c_opCopyToDisk:
      break;
    default: {
      int command = 0;
      int answer = 0;
      sceMcSync(MC_SYNC_WAIT, &command, &answer);
      break;
    }
  }
  delete[] m_iconRecord;
  delete[] m_transferBuffer;
  ReleaseCopy();
}

void bqMemoryCardNative::Update() {}

void bqMemoryCardNative::Begin(int32_t operation, const char* what) {
  if (m_operation != 0) {
    zorFATAL("bqMemoryCardNative::%s() -- operation %d is still in progress", what, int(m_operation));
  }
  m_operation = operation;
}

void bqMemoryCardNative::End() {
  m_operation = 0;
  m_step = c_stepIdle;
}

void bqMemoryCardNative::RequireOperation(int32_t operation, const char* what) const {
  if (m_operation != operation) {
    zorFATAL("bqMemoryCardNative::%s() -- no such operation in progress (operation %d)", what,
             int(m_operation));
  }
}

bool bqMemoryCardNative::Poll(int* answer) {
  int command = 0;
  int result = 0;
  const int sync = sceMcSync(MC_SYNC_POLL, &command, &result);
  if (sync == MC_SYNC_RUNNING) return false;
  *answer = sync == MC_SYNC_FINISHED ? result : c_noRequestAnswer;
  return true;
}

zorString bqMemoryCardNative::CardPath(const zorString& name) const {
  return "/" + g_MemoryCardPS2TitleName + "/" + name;
}

void bqMemoryCardNative::ReleaseCopy() {
  if (m_sourceFile) {
    m_sourceFile->Close();
    delete m_sourceFile;
    m_sourceFile = nullptr;
  }
  if (m_destinationFile) {
    m_destinationFile->Close();
    delete m_destinationFile;
    m_destinationFile = nullptr;
  }
}

bqMemoryCardResult bqMemoryCardNative::GetCardName(zorString* name) {
  if (m_status == bqMemoryCardStatus_NoCard) return bqMemoryCardResult_NoCard;
  *name = "Memory Card";
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::SetDirectoryName(const zorString& name) { g_MemoryCardPS2TitleName = name; }

void bqMemoryCardNative::GetCardStatus() {
  Begin(c_opStatus, "GetCardStatus");
  if (sceMcGetInfo(m_port, m_slot, &m_rawCardType, &m_freeCount, nullptr) < 0) {
    zorFATAL("bqMemoryCardNative::bqMemoryCardNative() -- Error calling sceMcGetInfo()");
  }
}

bqMemoryCardResult bqMemoryCardNative::GetCardStatusResult(bqMemoryCardStatus* status) {
  RequireOperation(c_opStatus, "GetCardStatusResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  m_type = (m_rawCardType >= 0 && m_rawCardType <= 3) ? m_rawCardType : -1;
  switch (answer) {
    case 0: m_status = bqMemoryCardStatus_SameCard; break;
    case -1: m_status = bqMemoryCardStatus_NewCard; m_formatted = true; break;
    case -2: m_status = bqMemoryCardStatus_NewCard; m_formatted = false; break;
    case -5: m_status = bqMemoryCardStatus_AccessDenied; m_formatted = false; break;
    default: m_status = bqMemoryCardStatus_NoCard; m_formatted = false; break;
  }
  *status = m_status;
  End();
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::GetCardType() { Begin(c_opType, "GetCardType"); }

bqMemoryCardResult bqMemoryCardNative::GetCardTypeResult(bqMemoryCardType* type) {
  RequireOperation(c_opType, "GetCardTypeResult");
  *type = m_type;
  End();
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::IsFormatted() { Begin(c_opFormatted, "IsFormatted"); }

bqMemoryCardResult bqMemoryCardNative::IsFormattedResult(bool* formatted) {
  RequireOperation(c_opFormatted, "IsFormattedResult");
  *formatted = m_formatted;
  End();
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::GetBytesFree() { Begin(c_opBytesFree, "GetBytesFree"); }

bqMemoryCardResult bqMemoryCardNative::GetBytesFreeResult(uint32_t* bytesFree) {
  RequireOperation(c_opBytesFree, "GetBytesFreeResult");
  *bytesFree = uint32_t(m_freeCount);
  End();
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::DoesFileExist(const zorString& name) {
  Begin(c_opExists, "DoesFileExist");
  m_path = CardPath(name);
  if (sceMcGetDir(m_port, m_slot, m_path.c_str(), 0, 1, m_entryBlock.GetAlignedMemory()) < 0) {
    zorFATAL("bqMemoryCardNative::DoesFileExist() -- Error calling sceMcGetDir()");
  }
}

bqMemoryCardResult bqMemoryCardNative::DoesFileExistResult(bool* exists, zorString* name) {
  RequireOperation(c_opExists, "DoesFileExistResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  *exists = false;
  if (name) name->clear();
  if (answer == 1) {
    const char* entry = static_cast<const char*>(m_entryBlock.GetAlignedMemory());
    *exists = true;
    if (name) name->assign(entry + c_mcDirEntryNameOffset, strnlen(entry + c_mcDirEntryNameOffset, 32));
    return bqMemoryCardResult_Done;
  }
  if (answer == 0) return bqMemoryCardResult_Done;
  return MapError(answer, {{-4, bqMemoryCardResult_FileNotFound},
                           {-5, bqMemoryCardResult_AccessDenied},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

void bqMemoryCardNative::GetFileSize(const zorString& name) {
  Begin(c_opSize, "GetFileSize");
  m_path = CardPath(name);
  if (sceMcGetDir(m_port, m_slot, m_path.c_str(), 0, 1, m_entryBlock.GetAlignedMemory()) < 0) {
    zorFATAL("bqMemoryCardNative::GetFileSize() -- Error calling sceMcGetDir()");
  }
}

bqMemoryCardResult bqMemoryCardNative::GetFileSizeResult(uint32_t* size) {
  RequireOperation(c_opSize, "GetFileSizeResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  if (answer == 1) {
    *size = pfGetLe32(static_cast<const uint8_t*>(m_entryBlock.GetAlignedMemory()) + c_mcDirEntrySizeOffset);
    return bqMemoryCardResult_Done;
  }
  *size = 0;
  return MapEntrySize(answer);
}

void bqMemoryCardNative::ConvertToWChar(char* area) {
  uint8_t converted[c_titleBytes] = {};
  for (uint32_t i = 0; i < c_titleBytes / 2 && area[i] != '\0'; ++i) {
    const char c = area[i];
    uint8_t first = 0x81;
    uint8_t second = 0x40;  // a blank, also for a character without a full-width form here
    if (c >= 'a' && c <= 'z') {
      first = 0x82;
      second = uint8_t(c + 0x20);
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      first = 0x82;
      second = uint8_t(c + 0x1F);
    } else if (c == '(') {
      second = 0x69;
    } else if (c == ')') {
      second = 0x6A;
    }
    converted[2 * i] = first;
    converted[2 * i + 1] = second;
  }
  std::memcpy(area, converted, c_titleBytes);
}

void bqMemoryCardNative::BuildIconRecord(const bqMemoryCardIconDataNative& d, uint8_t* r) {
  std::memset(r, 0, c_iconRecordSize);
  std::memcpy(r, "PS2D", 4);
  pfPutLe16(r + 6, uint16_t(2u * d.m_titleLineBreak));
  pfPutLe32(r + 12, ScaledUnsigned(d.m_backgroundTransparency));
  for (int corner = 0; corner < 4; ++corner) {
    uint8_t* c = r + 16 + corner * 16;
    pfPutLe32(c + 0, uint32_t(ScaledSigned(d.m_backgroundRed)));
    pfPutLe32(c + 4, uint32_t(ScaledSigned(d.m_backgroundGreen)));
    pfPutLe32(c + 8, uint32_t(ScaledSigned(d.m_backgroundBlue)));
  }
  for (int light = 0; light < 3; ++light) {
    uint8_t* p = r + 80 + light * 16;
    for (int k = 0; k < 3; ++k) pfPutLeFloat(p + 4 * k, d.m_lightDirections[light][k]);
    pfPutLeFloat(p + 12, 0.0f);
    uint8_t* c = r + 128 + light * 16;
    for (int k = 0; k < 3; ++k) pfPutLeFloat(c + 4 * k, d.m_lightColours[light][k + 1]);
    pfPutLeFloat(c + 12, 0.0f);
  }
  for (int k = 0; k < 3; ++k) pfPutLeFloat(r + 176 + 4 * k, d.m_ambientColour[k + 1]);
  pfPutLeFloat(r + 188, 0.0f);
  char title[c_titleBytes] = {};
  std::memcpy(title, d.m_title.data(), d.m_title.size() < c_titleBytes ? d.m_title.size() : c_titleBytes);
  title[c_titleBytes / 2] = '\0';  // the conversion takes 34 characters at most
  ConvertToWChar(title);
  std::memcpy(r + 192, title, c_titleBytes);
  PutName(r + 260, d.m_listIconFileName);
  PutName(r + 324, d.m_copyIconFileName);
  PutName(r + 388, d.m_deleteIconFileName);
}

void bqMemoryCardNative::WriteIconData(const bqMemoryCardIconDataNative& iconData) {
  Begin(c_opIcon, "WriteIconData");
  m_iconRecord = new uint8_t[c_iconRecordSize];
  BuildIconRecord(iconData, m_iconRecord);
  m_path = CardPath("icon.sys");
  if (sceMcOpen(m_port, m_slot, m_path.c_str(), MC_OPEN_READ_WRITE | MC_OPEN_CREATE) < 0) {
    zorFATAL("bqMemoryCardNative::WriteIconData() -- Error calling sceMcOpen()");
  }
  m_step = c_stepOpened;
}

// After the write of a write-then-close operation. The platform's file stays
// open after a failed write too, so it is closed either way; a failed write's
// answer is kept for when that close has finished.
void bqMemoryCardNative::CloseAfterWrite(int answer, const char* closeError) {
  if (answer < 0) m_pendingResult = MapWrite(answer);
  if (sceMcClose(m_handle) < 0) zorFATAL("%s", closeError);
  if (answer < 0) {
    m_handle = -1;
    m_step = c_stepClosingAfterError;
  } else {
    m_step = c_stepClosed;
  }
}

bqMemoryCardResult bqMemoryCardNative::WriteIconDataResult() {
  RequireOperation(c_opIcon, "WriteIconDataResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  auto finish = [this](bqMemoryCardResult result) {
    delete[] m_iconRecord;
    m_iconRecord = nullptr;
    End();
    return result;
  };
  switch (m_step) {
    case c_stepOpened:
      if (answer < 0) return finish(MapOpen(answer));
      m_handle = answer;
      if (sceMcWrite(m_handle, m_iconRecord, int(c_iconRecordSize)) < 0) {
        zorFATAL("bqMemoryCardNative::IconDataOpenFinished() -- Error calling sceMcWrite()");
      }
      m_step = c_stepWritten;
      return bqMemoryCardResult_Running;
    case c_stepWritten:
      CloseAfterWrite(answer, "bqMemoryCardNative::IconDataWriteFinished() -- Error calling sceMcClose()");
      return bqMemoryCardResult_Running;
    case c_stepClosed:
      m_handle = -1;
      return finish(MapClose(answer));
    case c_stepClosingAfterError:
      return finish(bqMemoryCardResult(m_pendingResult));
    default:
      zorFATAL("bqMemoryCardNative::WriteIconDataResult() -- Invalid icon status");
  }
}

void bqMemoryCardNative::OpenFile(const zorString& name, bqMemoryCardAccessMode mode) {
  if (mode != bqMemoryCardAccessMode_Read && mode != bqMemoryCardAccessMode_Create &&
      mode != bqMemoryCardAccessMode_Write) {
    zorFATAL("bqMemoryCardNative::OpenFile() -- Invalid accessMode");
  }
  Begin(c_opOpen, "OpenFile");
  m_path = CardPath(name);
  if (mode == bqMemoryCardAccessMode_Read) {
    m_create = false;
    m_step = c_stepOpened;
    if (sceMcOpen(m_port, m_slot, m_path.c_str(), MC_OPEN_READ) < 0) {
      zorFATAL("bqMemoryCardNative::OpenFile() -- Error calling sceMcOpen()");
    }
    return;
  }
  m_create = mode == bqMemoryCardAccessMode_Create;
  m_step = c_stepDirectoryMade;
  const zorString directory = "/" + g_MemoryCardPS2TitleName;
  if (sceMcMkdir(m_port, m_slot, directory.c_str()) < 0) {
    zorFATAL("bqMemoryCardNative::OpenFile() -- Error calling sceMcMkdir()");
  }
}

bqMemoryCardResult bqMemoryCardNative::OpenFileResult(bqMemoryCardHandle* handle) {
  RequireOperation(c_opOpen, "OpenFileResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  if (m_step == c_stepDirectoryMade) {
    // -4: the directory is there already.
    if (answer >= 0 || answer == -4) {
      const int mode = m_create ? (MC_OPEN_READ_WRITE | MC_OPEN_CREATE) : MC_OPEN_READ_WRITE;
      if (sceMcOpen(m_port, m_slot, m_path.c_str(), mode) < 0) {
        zorFATAL("bqMemoryCardNative::OpenFileCreateDirectoryFinished() -- Error calling sceMcOpen()");
      }
      m_step = c_stepOpened;
      return bqMemoryCardResult_Running;
    }
    End();
    return MapError(answer, {{-7, bqMemoryCardResult_TooManyOpenFiles},
                             {-5, bqMemoryCardResult_AccessDenied},
                             {-3, bqMemoryCardResult_CardFull},
                             {-2, bqMemoryCardResult_NotFormatted}});
  }
  End();
  if (answer < 0) {
    *handle = -1;
    return MapOpen(answer);
  }
  m_handle = answer;
  *handle = answer;
  return bqMemoryCardResult_Done;
}

void bqMemoryCardNative::ReadFile(bqMemoryCardHandle handle, void* buffer, uint32_t size) {
  Begin(c_opRead, "ReadFile");
  m_handle = handle;
  m_transferSize = size;
  if (sceMcRead(handle, buffer, int(size)) < 0) {
    zorFATAL("bqMemoryCardNative::ReadFile() -- Error calling sceMcRead()");
  }
}

bqMemoryCardResult bqMemoryCardNative::ReadFileResult(uint32_t* bytesRead) {
  RequireOperation(c_opRead, "ReadFileResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  if (bytesRead) *bytesRead = 0;
  if (answer >= 0) {
    if (uint32_t(answer) > m_transferSize) {
      zorFATAL("bqMemoryCardNative::ReadFileResult() -- Buffer was too small for the data");
    }
    if (bytesRead) *bytesRead = uint32_t(answer);
    return bqMemoryCardResult_Done;
  }
  m_handle = -1;
  return MapRead(answer);
}

void bqMemoryCardNative::WriteFile(bqMemoryCardHandle handle, const void* buffer, uint32_t size) {
  Begin(c_opWrite, "WriteFile");
  m_handle = handle;
  if (sceMcWrite(handle, buffer, int(size)) < 0) {
    zorFATAL("bqMemoryCardNative::WriteFile() -- Error calling sceMcWrite()");
  }
}

bqMemoryCardResult bqMemoryCardNative::WriteFileResult() {
  RequireOperation(c_opWrite, "WriteFileResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  if (answer >= 0) return bqMemoryCardResult_Done;
  m_handle = -1;
  return MapWrite(answer);
}

void bqMemoryCardNative::Seek(bqMemoryCardHandle handle, int32_t offsetFromStart) {
  Begin(c_opSeek, "Seek");
  m_handle = handle;
  if (sceMcSeek(handle, offsetFromStart, 0) < 0) {
    zorFATAL("bqMemoryCardNative::Seek() -- Error calling sceMcSeek()");
  }
}

bqMemoryCardResult bqMemoryCardNative::SeekResult() {
  RequireOperation(c_opSeek, "SeekResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  if (answer >= 0) return bqMemoryCardResult_Done;
  m_handle = -1;
  return MapRead(answer);
}

void bqMemoryCardNative::Tell(bqMemoryCardHandle) { zorFATAL("bqMemoryCardNative::Tell() -- Not implemented yet"); }

bqMemoryCardResult bqMemoryCardNative::TellResult(uint32_t*) {
  zorFATAL("bqMemoryCardNative::TellResult() -- Not implemented yet");
}

void bqMemoryCardNative::IsEndOfFile(bqMemoryCardHandle) {
  zorFATAL("bqMemoryCardNative::IsEndOfFile() -- Not implemented yet");
}

bqMemoryCardResult bqMemoryCardNative::IsEndOfFileResult(bool*) {
  zorFATAL("bqMemoryCardNative::IsEndOfFileResult() -- Not implemented yet");
}

void bqMemoryCardNative::CloseFile(bqMemoryCardHandle handle) {
  Begin(c_opClose, "CloseFile");
  m_handle = handle;
  if (sceMcClose(handle) < 0) zorFATAL("bqMemoryCardNative::CloseFile() -- Error calling sceMcClose()");
}

bqMemoryCardResult bqMemoryCardNative::CloseFileResult() {
  RequireOperation(c_opClose, "CloseFileResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  m_handle = -1;
  return MapClose(answer);
}

void bqMemoryCardNative::CopyFileFromDisk(const zorString& discDirectory, const zorString& name) {
  Begin(c_opCopyFromDisk, "CopyFileFromDisk");
  zorString discPath = discDirectory;
  if (discPath.empty() || discPath.back() != '/') discPath += "/";
  discPath += name;
  m_sourceFile = new bqFile();
  if (!m_sourceFile->Open(discPath, "rb")) {
    zorFATAL("bqMemoryCardNative::CopyFileFromDisk() -- Error opening source file");
  }
  m_path = CardPath(name);
  if (sceMcOpen(m_port, m_slot, m_path.c_str(), MC_OPEN_READ_WRITE | MC_OPEN_CREATE) < 0) {
    zorFATAL("bqMemoryCardNative::CopyFileFromDisk() -- Error calling sceMcOpen()");
  }
  m_step = c_stepOpened;
}

bqMemoryCardResult bqMemoryCardNative::CopyFileFromDiskResult() {
  RequireOperation(c_opCopyFromDisk, "CopyFileFromDiskResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  auto finish = [this](bqMemoryCardResult result) {
    ReleaseCopy();
    delete[] m_transferBuffer;
    m_transferBuffer = nullptr;
    m_transferSize = 0;
    End();
    return result;
  };
  switch (m_step) {
    case c_stepOpened: {
      if (answer < 0) return finish(MapOpen(answer));
      m_handle = answer;
      m_sourceFile->Seek(0, bqSeek_End);
      const int32_t size = m_sourceFile->Tell();
      m_sourceFile->Seek(0, bqSeek_Start);
      m_transferSize = size > 0 ? uint32_t(size) : 0;
      m_transferBuffer = new uint8_t[m_transferSize ? m_transferSize : 1];
      const int got = m_transferSize ? m_sourceFile->Read(m_transferBuffer, 1, int(m_transferSize)) : 0;
      // A short read would put a cut file on the card: copy only what was read.
      m_transferSize = got > 0 ? uint32_t(got) : 0;
      if (sceMcWrite(m_handle, m_transferBuffer, int(m_transferSize)) < 0) {
        zorFATAL("bqMemoryCardNative::CopyFromDiskOpenFinished() -- Error calling sceMcWrite()");
      }
      m_step = c_stepWritten;
      return bqMemoryCardResult_Running;
    }
    case c_stepWritten:
      CloseAfterWrite(answer, "bqMemoryCardNative::CopyFromDiskWriteFinished() -- Error calling sceMcClose()");
      return bqMemoryCardResult_Running;
    case c_stepClosed:
      m_handle = -1;
      return finish(MapClose(answer));
    case c_stepClosingAfterError:
      return finish(bqMemoryCardResult(m_pendingResult));
    default:
      zorFATAL("bqMemoryCardNative::CopyFileFromDiskResult() -- Invalid operation status");
  }
}

void bqMemoryCardNative::CopyFileToDisk(const zorString& name, const zorString& discDirectory) {
  Begin(c_opCopyToDisk, "CopyFileToDisk");
  zorString discPath = discDirectory;
  if (discPath.empty() || discPath.back() != '/') discPath += "/";
  discPath += name;
  // The disc and the host files are read-only to the game: the copy cannot be
  // stored, so it is reported as failed rather than as done.
  bqFile destination;
  const bool opened = destination.Open(discPath, "wb");
  if (opened) destination.Close();
  zorTraceOutput("bqMemoryCardNative::CopyFileToDisk() -- cannot write \"%s\"\n", discPath.c_str());
  m_path = CardPath(name);
  m_step = c_stepIdle;
}

bqMemoryCardResult bqMemoryCardNative::CopyFileToDiskResult() {
  RequireOperation(c_opCopyToDisk, "CopyFileToDiskResult");
  End();
  return bqMemoryCardResult_Failed;
}

void bqMemoryCardNative::Delete(const zorString& name) {
  Begin(c_opDelete, "Delete");
  m_path = "/" + g_MemoryCardPS2TitleName;
  if (!name.empty()) m_path += "/" + name;
  if (sceMcDelete(m_port, m_slot, m_path.c_str()) < 0) {
    zorFATAL("bqMemoryCardNative::Delete() -- Error calling sceMcDelete()");
  }
}

bqMemoryCardResult bqMemoryCardNative::DeleteResult() {
  RequireOperation(c_opDelete, "DeleteResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  if (answer == 0) return bqMemoryCardResult_Done;
  return MapError(answer, {{-6, bqMemoryCardResult_DirectoryNotEmpty},
                           {-5, bqMemoryCardResult_AccessDenied},
                           {-4, bqMemoryCardResult_NoSuchFile},
                           {-2, bqMemoryCardResult_NotFormatted}});
}

void bqMemoryCardNative::Format() {
  Begin(c_opFormat, "Format");
  if (sceMcFormat(m_port, m_slot) < 0) zorFATAL("bqMemoryCardNative::Format() -- Error calling sceMcFormat()");
}

bqMemoryCardResult bqMemoryCardNative::FormatResult() {
  RequireOperation(c_opFormat, "FormatResult");
  int answer;
  if (!Poll(&answer)) return bqMemoryCardResult_Running;
  End();
  m_formatted = answer == 0;
  if (answer == 0) return bqMemoryCardResult_Done;
  return answer == -5 ? bqMemoryCardResult_AccessDenied : bqMemoryCardResult_Failed;
}

bqMemoryCardManager::bqMemoryCardManager() : m_cards{nullptr, nullptr} {}

bqMemoryCardManager::~bqMemoryCardManager() {
  delete m_cards[0];
  delete m_cards[1];
}

void bqMemoryCardManager::Startup() {
  if (s_instance) zorFATAL("bqMemoryCardManager::Startup() -- Startup() has already been called");
  s_instance = new bqMemoryCardManager();
  zorLoadIrxModule_PlayStation2("mcman.irx", nullptr);
  zorLoadIrxModule_PlayStation2("mcserv.irx", nullptr);
  if (sceMcInit() != 0) zorFATAL("bqMemoryCardManager::Startup() -- Error calling sceMcInit()");
  s_instance->m_cards[0] = new bqMemoryCardNative(0, 0);
  s_instance->m_cards[1] = new bqMemoryCardNative(1, 0);
}

void bqMemoryCardManager::Shutdown() {
  if (!s_instance) zorFATAL("bqMemoryCardManager::Shutdown() -- Startup() has not been called");
  delete s_instance;
  s_instance = nullptr;
}

bqMemoryCard* bqMemoryCardManager::GetCard(bqMemoryCardPort port) const {
  return (port == 0 || port == 1) ? m_cards[port] : nullptr;
}
