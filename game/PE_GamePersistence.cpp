/*
 * Takes requests to save, load or format, keeps them in a small ring and retires them with a trace
 * line, as no task here carries them out. Callers first arm auto-saving through a slot's record;
 * until then the auto-save, auto-load and ghost requests are ignored, while a format request is
 * queued regardless. The facade's state sits behind one pointer, together with the slot records
 * and the preloaded icon file. Separately, a replay filing copies a block of bytes and hands it
 * out portion by portion, in order, to reader functions set from outside.
 */
#include "game/PE_GamePersistence.h"

#include <cstring>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Debug.h"
#include "platform/ee/ee_kernel.h"

// The folder names are printf patterns: %02d pads to two digits, so number 3 ends in "GPC03",
// while the ghost folder takes a string.
const char* const METAGAME_DIRECTORY = "BXKTQW-80734 GPC%02d";
const char* const REPLAY_DIRECTORY = "BXKTQW-80734 REPL%02d";
const char* const GHOST_DIRECTORY = "BXKTQW-80734 GH %s";
const char* const CHAMPIONSHIP_DIRECTORY = "BXKTQW-80734 CHAMP";
const char* const GHOSTS_FILENAME = "Ghosts";

// Constantly false, so the early return in AutoSaveMetaGame is not taken.
bool peCheatsEnabled() { return false; }

// ---------------------------------------------------------------- load/save system

reLoadSaveSystem::reLoadSaveSystem() : m_saveTask(new Task_SaveGame) { bqMemoryCardManager::Startup(); }

// Undoes the constructor: the card manager started there is shut down before the save task is
// freed.
reLoadSaveSystem::~reLoadSaveSystem() {
  bqMemoryCardManager::Shutdown();
  delete m_saveTask;
}

// Slots count from 0 but their labels from 1. Other values give a text instead of an error, and
// the results are literals that the caller must not free.
const char* reLoadSaveSystem::GetSlotToString(int32_t slot) {
  if (slot == 0) return "1";
  if (slot == 1) return "2";
  return "not a slot";
}

// Only records the values in the save task; nothing is written to a card here.
void reLoadSaveSystem::SetReplayBlockData(const zorString& name, int32_t count, int32_t size) {
  m_saveTask->m_replayBlockName = name;
  m_saveTask->m_replayBlockCount = count;
  m_saveTask->m_replayBlockSize = size;
}

// ---------------------------------------------------------------- facade

peGamePersistence* peGamePersistence::s_instance = nullptr;

// Everything the facade remembers between calls. It is created with the facade and freed by its
// destructor, so references and pointers handed out by the getters end with it.
struct peGamePersistence::State {
  reLoadSaveSystem loadSave;
  int32_t busy = 0;
  int32_t status = 0;
  bqMemoryCardIconDataNative iconData;
  bool checkForSaves = false;
  int32_t slotsToCheck = 0;
  uint8_t* slotRecords = nullptr;
  int32_t autoSaveState = AutoSave_Initial;
  // 2 stands for no slot chosen yet: GetSlotToString knows only 0 and 1. formatSlot starts the
  // same way.
  int32_t autoSaveSlot = 2;
  MetaGame autoSaveMetaGame = MetaGame_Progress;
  int32_t queue[c_queueSize] = {0, 0, 0, 0};
  // Next entry to fill; readIndex is the oldest entry waiting. Equal indices mean an empty ring.
  int32_t writeIndex = 0;
  int32_t readIndex = 0;
  int32_t uiMessage = 0;
  // Starts true and is cleared when a slot is armed or auto-saving is disabled.
  bool armedOnce = true;
  int32_t formatSlot = 2;
  int32_t ghostIndex = -1;
  uint8_t* iconFile = nullptr;
  int32_t iconFileSize = 0;
};

namespace {

// The order is alpha first, then red, green and blue, for the lights and the ambient colour alike.
void SetColour(float* c, float alpha, float red, float green, float blue) {
  c[0] = alpha;
  c[1] = red;
  c[2] = green;
  c[3] = blue;
}

void SetDirection(float* d, float x, float y, float z) {
  d[0] = x;
  d[1] = y;
  d[2] = z;
  d[3] = 0.0f;  // never written to the card
}

const char* TaskName(int32_t task) {
  switch (task) {
    case peGamePersistence::Task_AutoLoadMetaGame: return "auto-load the meta game";
    case peGamePersistence::Task_AutoSaveMetaGame: return "auto-save the meta game";
    case peGamePersistence::Task_LoadGhostPortion: return "load a ghost portion";
    case peGamePersistence::Task_Format: return "format a card";
    default: return "unknown";
  }
}

}  // namespace

peGamePersistence::peGamePersistence() : m_state(new State) {
  bqMemoryCardIconDataNative& icon = m_state->iconData;
  icon.m_backgroundTransparency = 0.5f;
  icon.m_unused = 1.0f;
  icon.m_backgroundRed = 0.6953125f;
  icon.m_backgroundGreen = 0.7109375f;
  icon.m_backgroundBlue = 1.09375f;
  SetDirection(icon.m_lightDirections[0], 5.0f, 15.0f, 5.0f);
  SetDirection(icon.m_lightDirections[1], -5.0f, 15.0f, 5.0f);
  SetDirection(icon.m_lightDirections[2], 0.0f, 0.0f, 0.0f);
  SetColour(icon.m_lightColours[0], 1.0f, 0.5f, 0.5f, 0.5f);
  SetColour(icon.m_lightColours[1], 1.0f, 0.5f, 0.5f, 0.5f);
  SetColour(icon.m_lightColours[2], 1.0f, 0.0f, 0.0f, 0.0f);
  SetColour(icon.m_ambientColour, 1.0f, 32.0f, 32.0f, 32.0f);
  // Our own title, in the characters the card's record can hold; the icon
  // file is the one the save task puts beside it.
  icon.m_title = "Grand PrixDemo Season";
  // "Grand Prix" is ten characters long, so the title breaks before "Demo Season"; that is why the
  // string has no space there.
  icon.m_titleLineBreak = 10;
  icon.m_listIconFileName = "hello.ico";
  icon.m_copyIconFileName = "hello.ico";
  icon.m_deleteIconFileName = "hello.ico";

  const int32_t records = reLoadSaveSystem::GetSlotCount() * c_slotRecordSize;
  m_state->slotRecords = new uint8_t[size_t(records)];
  // Zeroed because SetMetaGameAutoSaveParameters reads a first byte of 0 as a reason to change
  // nothing, which is what an unfilled record must give.
  std::memset(m_state->slotRecords, 0, size_t(records));

  bqBinaryFileInputStream stream{zorString(c_iconFile)};
  if (!stream.Good()) zorFATAL("peGamePersistence - couldn't preload \"memcard/slime1.ico\"");
  const int size = stream.Size();
  if (size < 0) zorFATAL("peGamePersistence - couldn't preload \"memcard/slime1.ico\"");
  m_state->iconFileSize = size;
  // At least one byte is allocated, so an empty icon file still gives a valid pointer, with a size
  // of 0.
  m_state->iconFile = new uint8_t[size_t(size > 0 ? size : 1)];
  if (size > 0) stream.SerialiseData(m_state->iconFile, size);
  // The stream is checked again after the read, since opening it successfully does not prove that
  // the bytes arrived.
  if (!stream.Good()) zorFATAL("peGamePersistence - couldn't preload \"memcard/slime1.ico\"");

  m_state->loadSave.SetReplayBlockData(zorString(GHOSTS_FILENAME), 18, 10240);
  // Published last, once the buffers and the icon file are in place, so GetLoadSaveSystem can't
  // reach a half-built object.
  s_instance = this;
}

// The buffers go before the state that points to them. The static replay filing is deleted as
// well, and the instance pointer is cleared only if it still names this object.
peGamePersistence::~peGamePersistence() {
  delete[] m_state->iconFile;
  delete[] m_state->slotRecords;
  delete m_state;
  m_state = nullptr;
  peLoadedReplayReceptacle::DeleteReplayFiling();
  if (s_instance == this) s_instance = nullptr;
}

// Null when no facade exists, so callers must check. The system belongs to the facade and must not
// be deleted.
reLoadSaveSystem* peGamePersistence::GetLoadSaveSystem() {
  return s_instance ? &s_instance->m_state->loadSave : nullptr;
}

void peGamePersistence::Queue(int32_t task) {
  // Four entries, and equal indices read as empty: a fourth waiting request
  // would empty the ring, so it is refused.
  if (GetQueuedCount() >= c_queueSize - 1) {
    zorTraceOutput("peGamePersistence -- warning: request %d (%s) dropped, %d already waiting\n", int(task),
                   TaskName(task), int(GetQueuedCount()));
    return;
  }
  // The entry is stored before the index moves on; after entry 3 the index wraps to 0.
  m_state->queue[m_state->writeIndex] = task;
  if (++m_state->writeIndex == c_queueSize) m_state->writeIndex = 0;
}

void peGamePersistence::AutoSaveMetaGame() {
  if (peCheatsEnabled()) return;
  if (m_state->autoSaveState == AutoSave_Armed) Queue(Task_AutoSaveMetaGame);
}

void peGamePersistence::AutoLoadMetaGame() {
  if (m_state->autoSaveState == AutoSave_Armed) Queue(Task_AutoLoadMetaGame);
}

// The ghost's number is kept in one field and not in the queue entry, so the latest call decides
// it for any ghost request still waiting.
void peGamePersistence::LoadGhostPortion(int32_t ghost) {
  if (m_state->autoSaveState != AutoSave_Armed) return;
  m_state->ghostIndex = ghost;
  Queue(Task_LoadGhostPortion);
}

void peGamePersistence::Format(int32_t slot) {
  m_state->formatSlot = slot;
  Queue(Task_Format);
}

void peGamePersistence::DisableMetaGameAutoSave() {
  m_state->autoSaveState = AutoSave_Off;
  m_state->armedOnce = false;
}

// Returns a writable pointer into the shared block: slot 1 starts c_slotRecordSize bytes in. A
// slot out of range is a fatal error.
uint8_t* peGamePersistence::GetSlotInfo(int32_t slot) {
  if (slot < 0 || slot >= reLoadSaveSystem::GetSlotCount())
    zorFATAL("peGamePersistence::GetSlotInfo -- no slot %d", int(slot));
  return m_state->slotRecords + slot * c_slotRecordSize;
}

// Decides auto-saving from the slot's record. If byte 0 is zero, the earlier state stays as it
// was. Otherwise a nonzero byte 2 arms auto-saving with this slot and meta game, and a zero byte 2
// sets AutoSave_SlotCannotTakeIt while the slot and meta game chosen before are kept.
const uint8_t* peGamePersistence::SetMetaGameAutoSaveParameters(int32_t slot, MetaGame metaGame) {
  if (slot < 0 || slot >= reLoadSaveSystem::GetSlotCount())
    zorFATAL("peGamePersistence::SetMetaGameAutoSaveParameters -- no slot %d", int(slot));
  const uint8_t* record = GetSlotInfo(slot);
  if (record[0] == 0) return record;
  if (record[2] != 0) {
    m_state->autoSaveState = AutoSave_Armed;
    m_state->autoSaveSlot = slot;
    m_state->autoSaveMetaGame = metaGame;
    m_state->armedOnce = false;
  } else {
    m_state->autoSaveState = AutoSave_SlotCannotTakeIt;
  }
  return record;
}

int32_t peGamePersistence::GetMetaGameAutoSaveState() const { return m_state->autoSaveState; }
int32_t peGamePersistence::GetStatus() const { return m_state->status; }

// Reading takes the message: a second call returns 0 until SetUIMessage stores another. There is
// room for one, so a newer message replaces an unread one.
int32_t peGamePersistence::GetUIMessage() {
  const int32_t message = m_state->uiMessage;
  m_state->uiMessage = 0;
  return message;
}

void peGamePersistence::SetUIMessage(int32_t message) { m_state->uiMessage = message; }

void peGamePersistence::SetSlotUpdatesCheckForSaves(bool check) {
  // The count is loaded only on the change from off to on; repeating true does not restart it, and
  // switching off leaves it as it stands.
  if (check && !m_state->checkForSaves) m_state->slotsToCheck = reLoadSaveSystem::GetSlotCount();
  m_state->checkForSaves = check;
}

void peGamePersistence::SetSlotUpdatesActive(bool) {}

void peGamePersistence::Update() {
  // No task can carry a request out: each is retired, so none waits for ever.
  while (m_state->readIndex != m_state->writeIndex) {
    const int32_t task = m_state->queue[m_state->readIndex];
    zorTraceOutput("peGamePersistence::Update -- request %d (%s) retired: no load or save task\n", int(task),
                   TaskName(task));
    if (++m_state->readIndex == c_queueSize) m_state->readIndex = 0;
  }
}

// Returns at once when nothing is waiting. Otherwise each pass updates and then waits at least a
// millisecond in the kernel's wait hook, with a new time mark per pass.
void peGamePersistence::FlushAllTasks() {
  while (GetQueuedCount() != 0 || m_state->busy != 0) {
    Update();
    zorTimeMark mark;
    while (mark.SecondsPast() < 0.001f) eeWaitHook("peGamePersistence::FlushAllTasks");
    eeWaitDone();
  }
}

int32_t peGamePersistence::GetQueuedCount() const {
  // The ring's size is added before the remainder, because C++ would give a negative one once the
  // write index has wrapped: write 1 and read 3 give (1 - 3 + 4) % 4 = 2.
  return (m_state->writeIndex - m_state->readIndex + c_queueSize) % c_queueSize;
}

// Counts from the oldest request, 0 being the next to be retired, and removes nothing. With the
// read index at 3, request 1 is in entry 0. An index outside the waiting ones gives 0.
int32_t peGamePersistence::GetQueuedTask(int32_t i) const {
  if (i < 0 || i >= GetQueuedCount()) return 0;
  return m_state->queue[(m_state->readIndex + i) % c_queueSize];
}

int32_t peGamePersistence::GetQueueWriteIndex() const { return m_state->writeIndex; }
int32_t peGamePersistence::GetQueueReadIndex() const { return m_state->readIndex; }
int32_t peGamePersistence::GetPendingUIMessage() const { return m_state->uiMessage; }
bool peGamePersistence::IsArmedOnce() const { return m_state->armedOnce; }
int32_t peGamePersistence::GetAutoSaveSlot() const { return m_state->autoSaveSlot; }
peGamePersistence::MetaGame peGamePersistence::GetAutoSaveMetaGame() const { return m_state->autoSaveMetaGame; }
int32_t peGamePersistence::GetFormatSlot() const { return m_state->formatSlot; }
int32_t peGamePersistence::GetGhostIndex() const { return m_state->ghostIndex; }
bool peGamePersistence::IsCheckingForSaves() const { return m_state->checkForSaves; }
int32_t peGamePersistence::GetSlotsToCheck() const { return m_state->slotsToCheck; }
const bqMemoryCardIconDataNative& peGamePersistence::GetIconData() const { return m_state->iconData; }
const uint8_t* peGamePersistence::GetIconFile() const { return m_state->iconFile; }
int32_t peGamePersistence::GetIconFileSize() const { return m_state->iconFileSize; }

// ---------------------------------------------------------------- filings

bool (*peReplayFiling::s_readMetaGame)(bqSerialiser&) = nullptr;
// Both readers are shared by all filings and must be set before a portion is loaded; a null one is
// a fatal error in ReadPortion.
bool (*peReplayFiling::s_readReplay)(bqSerialiser&) = nullptr;
// Owned here: DeleteReplayFiling frees it, and so does the facade's destructor through that call.
peReplayFiling* peLoadedReplayReceptacle::s_replayFiling = nullptr;

peReplayFiling::peReplayFiling(const void* bytes, int32_t size)
    : m_buffer(new uint8_t[size_t(size > 0 ? size : 1)]), m_size(size > 0 ? size : 0), m_readPosition(0) {
  if (m_size > 0) std::memcpy(m_buffer, bytes, size_t(m_size));
}

peReplayFiling::~peReplayFiling() { delete[] m_buffer; }

// Gives the reader a stream over the bytes not yet read, then moves on by what it consumed. In a
// filing of 100 bytes, a first portion of 40 leaves the position at 40, and the next reader sees
// 60.
void peReplayFiling::ReadPortion(bool (*reader)(bqSerialiser&), const char* what) {
  if (!reader) zorFATAL("peReplayFiling::%s -- nothing to read the portion into", what);
  // Every portion has at least its stream header: nothing is left to read at the end.
  if (m_readPosition < 0 || m_readPosition >= m_size)
    zorFATAL("peReplayFiling::%s -- read position %d past the filing of %d bytes", what, int(m_readPosition),
             int(m_size));
  bqBinaryMemoryInputStream stream(m_buffer + m_readPosition, m_size - m_readPosition);
  bqSerialiser s(stream);
  reader(s);
  const int32_t position = m_readPosition + s.Tell();
  // Ending exactly at the end of the filing is allowed; it is the next load that then fails at the
  // check above. The position is stored only after this test.
  if (s.Tell() < 0 || position > m_size)
    zorFATAL("peReplayFiling::%s -- read position %d past the filing of %d bytes", what, int(position),
             int(m_size));
  m_readPosition = position;
}

// Both loads advance the same read position, so they must be called in the order in which the
// portions lie in the filing.
void peReplayFiling::LoadMetaGamePortion() { ReadPortion(s_readMetaGame, "LoadMetaGamePortion"); }
void peReplayFiling::LoadReplayPortion() { ReadPortion(s_readReplay, "LoadReplayPortion"); }

void peLoadedReplayReceptacle::DeleteReplayFiling() {
  delete s_replayFiling;
  // Cleared so that a second call deletes null, which does nothing.
  s_replayFiling = nullptr;
}
