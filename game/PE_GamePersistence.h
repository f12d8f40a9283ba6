#pragma once
// peGamePersistence: the one facade through which the front end, the
// memory-card screens, the race executor and the demo controller ask for
// auto-save and auto-load of the player's progress, ghost portions, card
// formatting, the two card slots' records and the overlays' message. It owns
// the load/save system, which starts the memory-card manager.
//
// This build carries no load or save task: requests are queued (at most three
// wait) and Update retires them unexecuted, so nothing touches a card, the
// slot records stay as they are, and FlushAllTasks always ends. A loaded save
// image (peReplayFiling) is read through hooks that the meta-game manager and
// the race install, as this library lies below both. Main thread only.
#include <cstdint>

#include "foundation/BQ_MemoryCardPS2.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;

// Save directory names on the card; saves are found by them.
extern const char* const METAGAME_DIRECTORY;      // "BXKTQW-80734 GPC%02d"
extern const char* const REPLAY_DIRECTORY;        // "BXKTQW-80734 REPL%02d"
extern const char* const GHOST_DIRECTORY;         // "BXKTQW-80734 GH %s"
extern const char* const CHAMPIONSHIP_DIRECTORY;  // "BXKTQW-80734 CHAMP"
extern const char* const GHOSTS_FILENAME;         // "Ghosts"

// Always false in this build.
bool peCheatsEnabled();

class reLoadSaveSystem {
 public:
  // The save task's description; it runs nowhere yet.
  struct Task_SaveGame {
    bqMemoryCardIconDataNative m_iconData;
    zorString m_replayBlockName;
    int32_t m_replayBlockCount = 0;
    int32_t m_replayBlockSize = 0;
  };

  // Starts the memory-card manager; the destructor shuts it down.
  reLoadSaveSystem();
  ~reLoadSaveSystem();

  static int32_t GetSlotCount() { return 2; }
  // "1", "2", or "not a slot".
  static const char* GetSlotToString(int32_t slot);

  void SetReplayBlockData(const zorString& name, int32_t count, int32_t size);
  const Task_SaveGame& GetSaveTask() const { return *m_saveTask; }

 private:
  reLoadSaveSystem(const reLoadSaveSystem&) = delete;
  reLoadSaveSystem& operator=(const reLoadSaveSystem&) = delete;
  Task_SaveGame* m_saveTask;
};

class peGamePersistence {
 public:
  // Which meta-game an auto-save carries.
  enum MetaGame : int32_t { MetaGame_Progress = 1 };

  // Auto-save states.
  enum : int32_t {
    AutoSave_SlotCannotTakeIt = 0,
    AutoSave_Initial = 1,
    AutoSave_Armed = 3,
    AutoSave_Off = 4,
  };

  // Task codes in the queue.
  enum : int32_t {
    Task_AutoLoadMetaGame = 1,
    Task_AutoSaveMetaGame = 2,
    Task_LoadGhostPortion = 3,
    Task_Format = 4,
  };

  static constexpr int32_t c_slotRecordSize = 10;
  static constexpr int32_t c_queueSize = 4;
  static constexpr const char* c_iconFile = "memcard/slime1.ico";

  // Starts the load/save system and preloads the save icon (fatal when the
  // icon file cannot be read).
  peGamePersistence();
  ~peGamePersistence();

  static peGamePersistence* GetInstance() { return s_instance; }
  static reLoadSaveSystem* GetLoadSaveSystem();

  void AutoSaveMetaGame();
  void AutoLoadMetaGame();
  void LoadGhostPortion(int32_t ghost);
  void Format(int32_t slot);
  void DisableMetaGameAutoSave();
  // Arms the auto-save from the slot's record; returns that record.
  const uint8_t* SetMetaGameAutoSaveParameters(int32_t slot, MetaGame metaGame);
  int32_t GetMetaGameAutoSaveState() const;
  int32_t GetStatus() const;
  // The slot's 10-byte record (byte 0: usable, byte 2: can take the
  // auto-save); a load task fills it. Fatal outside slots 0 and 1.
  uint8_t* GetSlotInfo(int32_t slot);
  // The pending message for the memory-card screens, once; then 0.
  int32_t GetUIMessage();
  void SetSlotUpdatesCheckForSaves(bool check);
  void SetSlotUpdatesActive(bool active);
  void Update();
  // Runs Update until no request waits and no task is busy.
  void FlushAllTasks();

  // What a load or save task posts for the screens.
  void SetUIMessage(int32_t message);

  // Inspection (tools, tests).
  int32_t GetQueuedCount() const;
  // The i-th waiting task code, oldest first.
  int32_t GetQueuedTask(int32_t i) const;
  int32_t GetQueueWriteIndex() const;
  int32_t GetQueueReadIndex() const;
  int32_t GetPendingUIMessage() const;
  bool IsArmedOnce() const;
  int32_t GetAutoSaveSlot() const;
  MetaGame GetAutoSaveMetaGame() const;
  int32_t GetFormatSlot() const;
  int32_t GetGhostIndex() const;
  bool IsCheckingForSaves() const;
  int32_t GetSlotsToCheck() const;
  const bqMemoryCardIconDataNative& GetIconData() const;
  const uint8_t* GetIconFile() const;
  int32_t GetIconFileSize() const;

 private:
  struct State;
  peGamePersistence(const peGamePersistence&) = delete;
  peGamePersistence& operator=(const peGamePersistence&) = delete;
  void Queue(int32_t task);

  State* m_state;
  static peGamePersistence* s_instance;
};

// A loaded save image: the meta-game portion, then the replay portion, each a
// binary serialiser stream read from the read position on.
class peReplayFiling {
 public:
  // Readers of the two portions. The meta-game manager installs the first
  // and the race the second; a missing reader is a fatal error.
  static bool (*s_readMetaGame)(bqSerialiser& s);
  static bool (*s_readReplay)(bqSerialiser& s);

  // Keeps a copy of the bytes.
  peReplayFiling(const void* bytes, int32_t size);
  ~peReplayFiling();

  void LoadMetaGamePortion();
  void LoadReplayPortion();

  int32_t GetSize() const { return m_size; }
  int32_t GetReadPosition() const { return m_readPosition; }

 private:
  peReplayFiling(const peReplayFiling&) = delete;
  peReplayFiling& operator=(const peReplayFiling&) = delete;
  void ReadPortion(bool (*reader)(bqSerialiser&), const char* what);

  uint8_t* m_buffer;
  int32_t m_size;
  int32_t m_readPosition;
};

class peLoadedReplayReceptacle {
 public:
  // The one loaded filing, or null.
  static peReplayFiling* s_replayFiling;
  static void DeleteReplayFiling();
};
