#pragma once
// A session recorded as the inputs of its human-driven cars and played back
// by feeding those inputs to the same cars while the rest of the race runs
// again from the same start. A recording opens with each recorded car's full
// state, then holds per car and tick the top three bytes of its packed input
// word, run-length coded on three byte channels, between custom-data chunks
// for the few things that are not inputs (steering peripheral, pit set-up,
// pit time). Replays loaded from outside are checked whole before they are
// accepted: a fault refuses them with its byte offset, never a fatal stop.
#include <cstdint>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "race/RE_CarSync.h"

class bqSerialiser;
class reCar;
class reCarController;
class reGhostCarController;

// Set when a player's pit set-up is replayed, as when the player leaves the
// pit menu.
extern bool g_pitMenuExited_Player1;
extern bool g_pitMenuExited_Player2;

class ReplayReadStream : public bqBinaryMemoryInputStream {
 public:
  ReplayReadStream(const void* buffer, int size) : bqBinaryMemoryInputStream(buffer, size), m_remaining(0) {}
  // Channel values still to read before the next custom-data chunk.
  uint32_t m_remaining;
};

struct WriteChunk {
  uint8_t m_runCount = 0;
  uint8_t m_value = 0;
  uint8_t m_newRun = 0;
  uint32_t m_slotPosition = 0;
};

class ReplayWriteStream : public bqBinaryMemoryOutputStream {
 public:
  ReplayWriteStream(void* buffer, int size)
      : bqBinaryMemoryOutputStream(buffer, size), m_count(0), m_countPosition(0), m_base(0) {}
  void PutNextData(WriteChunk& chunk, unsigned char value);
  // A chunk's type byte after the pending count word is filled in; EndChunk
  // after its payload opens the next count word.
  void BeginChunk(unsigned char type);
  void EndChunk();
  void PutWord(uint32_t word);

  uint32_t m_count;
  uint32_t m_countPosition;
  uint32_t m_base;
};

class ReplayWriteCar {
 public:
  void WriteCustomData(ReplayWriteStream& out, reCarController* controller, reCar* car, bool separator);
  // Whether a steering-wheel, set-up or pit-time chunk is due.
  bool HasCustomData(const reCarController* controller, const reCar* car) const;
  WriteChunk m_chunks[3];
  int32_t m_steeringWheel = 0;
};

struct ReplayReadChannel {
  uint8_t m_runCount = 0;
  uint8_t m_value = 0;
  uint8_t m_newRun = 0;
};

class ReplayReadCar {
 public:
  // False when the stream ends before the car's chunks do.
  bool RestoreCustomData(ReplayReadStream& in, int committed, reGhostCarController* controller, reCar* car);
  ReplayReadChannel m_channels[3];
};

class reReplayManager {
 public:
  static const int c_maxCars = 8;
  static const int c_maxSyncBlocks = 2796202;
  static const uint32_t c_lastCount = 0xFFFFFFFFu;

  reReplayManager(int size, bool checkSync);
  ~reReplayManager();
  reReplayManager(const reReplayManager&) = delete;
  reReplayManager& operator=(const reReplayManager&) = delete;

  void AddSourceCar(reCar* car);
  void ClearSourceCars();
  void AddTargetCar(reCar* car);
  void ClearTargetCars();
  int GetSourceCarCount() const;
  int GetTargetCarCount() const;

  void StartRecording();
  void Record();
  void StopRecording();
  void CommitRecording();
  bool IsRecording() const;

  void StartPlayback();
  void Playback();
  void StopPlayback();
  bool IsPlaying() const;
  bool CanPlayback() const;

  void UpdateCustomData();
  bool IsRecordingBufferFinished() const;
  bool IsPlaybackBufferFinished() const;
  bool IsMultiplayerAndAtLeastOneCarHasCustomData() const;
  bool CopyTo(reReplayManager* other) const;

  // The saved form. Reading checks it whole (see CheckStream); a refused
  // replay loads as none and the fault stays in GetLoadFault.
  void Serialise(bqSerialiser& s);
  struct Fault {
    std::string what;  // empty: none
    int offset = 0;    // byte offset in the serialiser's stream
  };
  const Fault& GetLoadFault() const;

  // Checks the committed stream before it is played onto cars whose state
  // chunks are stateSizes[i] bytes: the header, one state chunk per car,
  // every count word, run slot and custom-data chunk inside the committed
  // length. False names the first fault and its offset in the stream; the
  // committed replay is then dropped.
  bool CheckStream(const int* stateSizes, int cars, Fault* fault);
  // The bytes the car's state chunk takes (with its serialiser's magic).
  static int StateChunkSize(reCar& car);
  // The bytes a set-up chunk takes.
  static int SetupChunkSize();
  // The car count the committed stream's header names, 0 for none.
  int GetRecordedCarCount() const;

  // Sync blocks: count of them (at most c_maxSyncBlocks) allocated; 0 frees.
  void AllocateSyncBlocks(int count);
  bool IsSyncCheckEnabled() const;
  void UpdateCarSync();
  // The last comparison of target car i (7 agreeing).
  unsigned GetLastComparison(int i) const;
  int GetCommittedSyncBlocks() const;

  void FreeBuffer();

  int GetCapacity() const;
  int GetCommittedLength() const;
  const uint8_t* GetBuffer() const;

  struct State;

 private:
  State* m_state;
};
