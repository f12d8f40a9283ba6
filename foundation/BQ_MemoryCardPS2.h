#pragma once
// Memory cards: one object per port through which the game asks for the
// card's state and reads and writes files in its own save directory.
//
// Every operation is asynchronous: calling it starts one platform request and
// records the operation; the matching result operation, polled once per
// frame, returns bqMemoryCardResult_Running while the request runs and the
// final result once it has finished (the card is then idle again and the
// out-arguments are filled). One operation at a time per card; the two cards
// share the save directory's name. A request the platform refuses to start
// is a fatal error; a request it completes with an error is mapped to a
// result and every resource the operation took is released.
#include <cstdint>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"

class bqFile;

typedef int32_t bqMemoryCardPort;
typedef int32_t bqMemoryCardSlot;
typedef int32_t bqMemoryCardHandle;
typedef int32_t bqMemoryCardType;  // 0 to 3 as the platform reports, -1 otherwise

enum bqMemoryCardResult : int32_t {
  bqMemoryCardResult_Running = 0,
  bqMemoryCardResult_Done = 1,
  bqMemoryCardResult_NoCard = 2,
  bqMemoryCardResult_NotFormatted = 3,
  bqMemoryCardResult_FileNotFound = 4,  // DoesFileExist only
  bqMemoryCardResult_NoSuchFile = 5,
  bqMemoryCardResult_BadHandle = 6,
  bqMemoryCardResult_CardFull = 7,
  bqMemoryCardResult_AccessDenied = 8,
  bqMemoryCardResult_TooManyOpenFiles = 9,
  bqMemoryCardResult_DirectoryNotEmpty = 10,
  bqMemoryCardResult_Failed = 13,
};

enum bqMemoryCardStatus : int32_t {
  bqMemoryCardStatus_NoCard = 0,
  bqMemoryCardStatus_NewCard = 1,
  bqMemoryCardStatus_SameCard = 2,
  bqMemoryCardStatus_AccessDenied = 3,
};

enum bqMemoryCardAccessMode : int32_t {
  bqMemoryCardAccessMode_Read = 0,
  bqMemoryCardAccessMode_Create = 1,  // the directory is made; the file is made when missing
  bqMemoryCardAccessMode_Write = 2,   // the directory is made; the file must exist
};

// The caller's description of the save icon.
struct bqMemoryCardIconDataNative {
  float m_backgroundTransparency = 0.0f;  // 0 to 1
  float m_unused = 0.0f;                  // not written to the card
  float m_backgroundRed = 0.0f;
  float m_backgroundGreen = 0.0f;
  float m_backgroundBlue = 0.0f;
  float m_lightDirections[3][4] = {};  // x, y, z, (not written)
  float m_lightColours[3][4] = {};     // alpha, red, green, blue
  float m_ambientColour[4] = {};       // alpha, red, green, blue
  zorString m_title;
  uint16_t m_titleLineBreak = 0;  // characters on the first line
  zorString m_listIconFileName;
  zorString m_copyIconFileName;
  zorString m_deleteIconFileName;
};

// The save directory's name, shared by both cards.
extern zorString g_MemoryCardPS2TitleName;

class bqMemoryCard {
 public:
  bqMemoryCard(bqMemoryCardPort port, bqMemoryCardSlot slot) : m_port(port), m_slot(slot) {}
  virtual ~bqMemoryCard() {}

  virtual void Update() = 0;
  virtual bqMemoryCardResult GetCardName(zorString* name) = 0;
  virtual void SetDirectoryName(const zorString& name) = 0;
  virtual void GetCardStatus() = 0;
  virtual bqMemoryCardResult GetCardStatusResult(bqMemoryCardStatus* status) = 0;
  virtual void GetCardType() = 0;
  virtual bqMemoryCardResult GetCardTypeResult(bqMemoryCardType* type) = 0;
  virtual void IsFormatted() = 0;
  virtual bqMemoryCardResult IsFormattedResult(bool* formatted) = 0;
  virtual void GetBytesFree() = 0;
  virtual bqMemoryCardResult GetBytesFreeResult(uint32_t* bytesFree) = 0;
  virtual void DoesFileExist(const zorString& name) = 0;
  virtual bqMemoryCardResult DoesFileExistResult(bool* exists, zorString* name) = 0;
  virtual void GetFileSize(const zorString& name) = 0;
  virtual bqMemoryCardResult GetFileSizeResult(uint32_t* size) = 0;
  virtual void WriteIconData(const bqMemoryCardIconDataNative& iconData) = 0;
  virtual bqMemoryCardResult WriteIconDataResult() = 0;
  virtual void OpenFile(const zorString& name, bqMemoryCardAccessMode mode) = 0;
  virtual bqMemoryCardResult OpenFileResult(bqMemoryCardHandle* handle) = 0;
  virtual void ReadFile(bqMemoryCardHandle handle, void* buffer, uint32_t size) = 0;
  // bytesRead (may be null): what the read delivered.
  virtual bqMemoryCardResult ReadFileResult(uint32_t* bytesRead) = 0;
  virtual void WriteFile(bqMemoryCardHandle handle, const void* buffer, uint32_t size) = 0;
  virtual bqMemoryCardResult WriteFileResult() = 0;
  virtual void Seek(bqMemoryCardHandle handle, int32_t offsetFromStart) = 0;
  virtual bqMemoryCardResult SeekResult() = 0;
  virtual void Tell(bqMemoryCardHandle handle) = 0;
  virtual bqMemoryCardResult TellResult(uint32_t* position) = 0;
  virtual void IsEndOfFile(bqMemoryCardHandle handle) = 0;
  virtual bqMemoryCardResult IsEndOfFileResult(bool* endOfFile) = 0;
  virtual void CloseFile(bqMemoryCardHandle handle) = 0;
  virtual bqMemoryCardResult CloseFileResult() = 0;
  virtual void CopyFileFromDisk(const zorString& discDirectory, const zorString& name) = 0;
  virtual bqMemoryCardResult CopyFileFromDiskResult() = 0;
  virtual void CopyFileToDisk(const zorString& name, const zorString& discDirectory) = 0;
  virtual bqMemoryCardResult CopyFileToDiskResult() = 0;
  // An empty name deletes the save directory itself.
  virtual void Delete(const zorString& name) = 0;
  virtual bqMemoryCardResult DeleteResult() = 0;
  virtual void Format() = 0;
  virtual bqMemoryCardResult FormatResult() = 0;
  virtual bool OperationInProgress() const = 0;

  bqMemoryCardPort GetPort() const { return m_port; }
  bqMemoryCardSlot GetSlot() const { return m_slot; }

 protected:
  bqMemoryCardPort m_port;
  bqMemoryCardSlot m_slot;
};

class bqMemoryCardNative : public bqMemoryCard {
 public:
  static constexpr uint32_t c_iconRecordSize = 964;
  static constexpr uint32_t c_titleBytes = 68;  // 34 characters
  static constexpr uint32_t c_iconFileNameBytes = 64;

  bqMemoryCardNative(bqMemoryCardPort port, bqMemoryCardSlot slot);
  ~bqMemoryCardNative() override;

  void Update() override;
  bqMemoryCardResult GetCardName(zorString* name) override;
  void SetDirectoryName(const zorString& name) override;
  void GetCardStatus() override;
  bqMemoryCardResult GetCardStatusResult(bqMemoryCardStatus* status) override;
  void GetCardType() override;
  bqMemoryCardResult GetCardTypeResult(bqMemoryCardType* type) override;
  void IsFormatted() override;
  bqMemoryCardResult IsFormattedResult(bool* formatted) override;
  void GetBytesFree() override;
  bqMemoryCardResult GetBytesFreeResult(uint32_t* bytesFree) override;
  void DoesFileExist(const zorString& name) override;
  bqMemoryCardResult DoesFileExistResult(bool* exists, zorString* name) override;
  void GetFileSize(const zorString& name) override;
  bqMemoryCardResult GetFileSizeResult(uint32_t* size) override;
  void WriteIconData(const bqMemoryCardIconDataNative& iconData) override;
  bqMemoryCardResult WriteIconDataResult() override;
  void OpenFile(const zorString& name, bqMemoryCardAccessMode mode) override;
  bqMemoryCardResult OpenFileResult(bqMemoryCardHandle* handle) override;
  void ReadFile(bqMemoryCardHandle handle, void* buffer, uint32_t size) override;
  bqMemoryCardResult ReadFileResult(uint32_t* bytesRead) override;
  void WriteFile(bqMemoryCardHandle handle, const void* buffer, uint32_t size) override;
  bqMemoryCardResult WriteFileResult() override;
  void Seek(bqMemoryCardHandle handle, int32_t offsetFromStart) override;
  bqMemoryCardResult SeekResult() override;
  void Tell(bqMemoryCardHandle handle) override;
  bqMemoryCardResult TellResult(uint32_t* position) override;
  void IsEndOfFile(bqMemoryCardHandle handle) override;
  bqMemoryCardResult IsEndOfFileResult(bool* endOfFile) override;
  void CloseFile(bqMemoryCardHandle handle) override;
  bqMemoryCardResult CloseFileResult() override;
  void CopyFileFromDisk(const zorString& discDirectory, const zorString& name) override;
  bqMemoryCardResult CopyFileFromDiskResult() override;
  void CopyFileToDisk(const zorString& name, const zorString& discDirectory) override;
  bqMemoryCardResult CopyFileToDiskResult() override;
  void Delete(const zorString& name) override;
  bqMemoryCardResult DeleteResult() override;
  void Format() override;
  bqMemoryCardResult FormatResult() override;
  bool OperationInProgress() const override { return m_operation != 0; }

  // The 964-byte "icon.sys" record of an icon description.
  static void BuildIconRecord(const bqMemoryCardIconDataNative& iconData, uint8_t* record);
  // Converts the text in a 68-byte area to Shift JIS full-width characters
  // (at most 34), zero-padded.
  static void ConvertToWChar(char* area);

  int32_t GetOperation() const { return m_operation; }
  bqMemoryCardHandle GetOpenHandle() const { return m_handle; }

 private:
  void Begin(int32_t operation, const char* what);
  void End();
  // Polls the platform; false while the request runs, else the answer.
  bool Poll(int* answer);
  void RequireOperation(int32_t operation, const char* what) const;
  zorString CardPath(const zorString& name) const;
  void ReleaseCopy();

  int32_t m_operation;
  int32_t m_rawCardType;
  zorMemoryAlignedBlock m_entryBlock;  // one 64-byte directory entry, 64-aligned
  bqMemoryCardHandle m_handle;
  uint8_t* m_transferBuffer;
  uint32_t m_transferSize;
  int32_t m_step;
  uint8_t* m_iconRecord;
  bqFile* m_sourceFile;
  bqFile* m_destinationFile;
  zorString m_path;
  bqMemoryCardStatus m_status;
  bqMemoryCardType m_type;
  bool m_formatted;
  int32_t m_freeCount;
  bool m_create;
  int32_t m_pendingResult;  // the answer to report once a clean-up close has finished

  void CloseAfterWrite(int answer, const char* closeError);
};

class bqMemoryCardManager {
 public:
  static void Startup();
  static void Shutdown();
  static bqMemoryCardManager* s_instance;

  bqMemoryCard* GetCard(bqMemoryCardPort port) const;

 private:
  bqMemoryCardManager();
  ~bqMemoryCardManager();
  bqMemoryCard* m_cards[2];
};
