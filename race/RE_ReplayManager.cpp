/*
 * Records the source cars' controller inputs and plays them back through the target cars' ghost
 * controllers, using one byte buffer. A stream is a header, a full state per car, then run-length
 * coded input bytes broken by chunks of custom data; the count word ahead of a chunk says how many
 * input values precede it. A recording is written behind the committed replay and replaces it when
 * StopRecording and then CommitRecording are called. Playback mirrors the writer step for step, so
 * a change to the format must also reach CheckStream, which walks a loaded stream before it is
 * first played.
 */
#include "race/RE_ReplayManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"

bool g_pitMenuExited_Player1 = false;
bool g_pitMenuExited_Player2 = false;

namespace {

enum : uint8_t {
  Chunk_Header = 0,
  Chunk_FullState = 1,
  Chunk_SteeringWheel = 2,
  Chunk_Setup = 3,
  Chunk_PitTime = 4,
  Chunk_EndOfCar = 5,
};
const uint8_t c_headerLetter = 0x68;  // "h"

// Least significant byte first, and byte by byte so that p need not be aligned: E8 03 00 00 gives
// 1000.
uint32_t ReadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

reGhostCarController* GhostOf(reCar* car) {
  return car ? dynamic_cast<reGhostCarController*>(car->GetController()) : nullptr;
}

// Bytes left to read before the committed length.
int Left(ReplayReadStream& in, int committed) { return committed - in.Tell(); }

bool ReadCount(ReplayReadStream& in, int committed) {
  if (Left(in, committed) < 4) return false;
  uint32_t count = 0;
  in.Serialise(count);
  in.m_remaining = count;
  return true;
}

}  // namespace

// Bytes from 0 to committed hold the kept replay and a new recording grows behind them, so both
// share the capacity. Sync blocks follow the same scheme: those below syncEnd are kept, syncWrite
// runs on from there while recording, and syncRead runs from 0 during playback.
struct reReplayManager::State {
  uint8_t* buffer = nullptr;
  int capacity = 0;
  reCar* sources[c_maxCars] = {};
  int sourceCount = 0;
  reCar* targets[c_maxCars] = {};
  int targetCount = 0;
  uint32_t bits = 0;  // 0x1 recording, 0x2 playing
  int committed = 0;
  // A stream loaded from outside, not yet checked against the target cars.
  bool unchecked = false;
  bool exhausted = false;  // playback found the stream's end mid-tick
  reCarSync* syncBase = nullptr;
  int syncCapacity = 0;
  int syncWrite = 0;
  int syncRead = 0;
  int syncEnd = 0;
  unsigned lastComparison[c_maxCars] = {7, 7, 7, 7, 7, 7, 7, 7};
  ReplayReadStream* reader = nullptr;
  ReplayWriteStream* writer = nullptr;
  ReplayReadCar readCars[c_maxCars];
  ReplayWriteCar writeCars[c_maxCars];
  // Filled by StartPlayback and used by Playback without another look-up, so the target cars must
  // keep their controllers while playing.
  reGhostCarController* ghosts[c_maxCars] = {};
  Fault loadFault;
};

// ---------------------------------------------------------------------------
// The write stream

void ReplayWriteStream::PutWord(uint32_t word) { Serialise(word); }

// A slot of two bytes, repeats and value, is reserved when a run begins and filled in when it
// ends. The values 5, 5, 5, 7 reserve a slot for 5, count two repeats, then write 2 and 5 into it
// and reserve the next slot for 7. Reserving at the start puts the slots of all channels in the
// order in which playback asks for them.
void ReplayWriteStream::PutNextData(WriteChunk& chunk, unsigned char value) {
  if (chunk.m_newRun) {
    chunk.m_newRun = 0;
    chunk.m_slotPosition = uint32_t(Tell());
    uint8_t slot[2] = {0, 0};
    SerialiseData(slot, 2);
    chunk.m_runCount = 0;
    chunk.m_value = value;
  } else if (value == chunk.m_value && chunk.m_runCount < 255) {
    // Holds the repeats after the first value, so one slot covers up to 256 equal values; the next
    // equal one begins a new slot.
    ++chunk.m_runCount;
  } else {
    const int end = Tell();
    Seek(int(chunk.m_slotPosition));
    uint8_t slot[2] = {chunk.m_runCount, chunk.m_value};
    SerialiseData(slot, 2);
    Seek(end);
    chunk.m_slotPosition = uint32_t(end);
    uint8_t fresh[2] = {0, 0};
    SerialiseData(fresh, 2);
    chunk.m_runCount = 0;
    chunk.m_value = value;
  }
  // Counts values, not bytes: a repeat adds nothing to the stream but is still a value that
  // playback must pass before the next chunk.
  ++m_count;
}

// Goes back to the count word left open by EndChunk or StartRecording and fills in the number of
// values written since. One car recorded for 100 ticks between two chunks gives 300.
void ReplayWriteStream::BeginChunk(unsigned char type) {
  const int at = Tell();
  Seek(int(m_countPosition));
  PutWord(m_count);
  Seek(at);
  Serialise(type);
}

void ReplayWriteStream::EndChunk() {
  m_count = 0;
  m_countPosition = uint32_t(Tell());
  // Stands until the next BeginChunk overwrites it. If none comes it stays and marks the last
  // stretch of inputs, without which CheckStream does not accept the stream's end.
  PutWord(reReplayManager::c_lastCount);
}

// ---------------------------------------------------------------------------
// Per-car custom data

bool ReplayWriteCar::HasCustomData(const reCarController* controller, const reCar* car) const {
  // These are the marks that WriteCustomData acts on. A new kind of chunk there needs its test
  // here too, or several cars' chunks would go out without separators.
  if (controller && controller->m_steeringWheel != m_steeringWheel) return true;
  return car->m_setupChanged || car->m_pitTime != reCar::c_PitTime_NotSet;
}

void ReplayWriteCar::WriteCustomData(ReplayWriteStream& out, reCarController* controller, reCar* car,
                                     bool separator) {
  if (controller && controller->m_steeringWheel != m_steeringWheel) {
    out.BeginChunk(Chunk_SteeringWheel);
    uint8_t flag = uint8_t(controller->m_steeringWheel);
    out.Serialise(flag);
    out.EndChunk();
    m_steeringWheel = controller->m_steeringWheel;
  }
  if (car->m_setupChanged) {
    // A car without a set-up of its own has none to replay.
    if (reCarPhysicsWorkshop* setup = car->GetPhysics() ? car->GetPhysics()->m_workshop : nullptr) {
      out.BeginChunk(Chunk_Setup);
      {
        bqSerialiser s(out);
        setup->SerialiseSmall(s);
      }
      out.EndChunk();
    }
    // Cleared even when no chunk was written; otherwise a car without a workshop would report
    // custom data on every tick.
    car->m_setupChanged = false;
  }
  if (car->m_pitTime != reCar::c_PitTime_NotSet) {
    out.BeginChunk(Chunk_PitTime);
    float t = car->m_pitTime;
    out.Serialise(t);
    out.EndChunk();
    car->m_pitTime = reCar::c_PitTime_NotSet;
  }
  if (separator) {
    // Written even for a car that had no chunks this time, so that playback can tell whose chunks
    // follow. Without it car 0 would take car 1's chunk whenever no input values lie between them.
    out.BeginChunk(Chunk_EndOfCar);
    out.EndChunk();
  }
}

bool ReplayReadCar::RestoreCustomData(ReplayReadStream& in, int committed, reGhostCarController* controller,
                                      reCar* car) {
  // While input values are still due, nothing is read and the call succeeds. At 0 it takes chunk
  // after chunk until a count above 0 or a separator ends this car's share. False means that the
  // stream ran out or a set-up could not be read, and the callers then stop the playback.
  while (in.m_remaining == 0) {
    if (Left(in, committed) < 1) return false;
    uint8_t type = 0;
    in.Serialise(type);
    switch (type) {
      case Chunk_EndOfCar:
        // Returns whatever the new count is, even 0, because chunks after a separator belong to
        // the next car.
        return ReadCount(in, committed);
      case Chunk_PitTime: {
        if (Left(in, committed) < 4) return false;
        float t = 0.0f;
        in.Serialise(t);
        car->m_pitTime = t;
        break;
      }
      case Chunk_Setup: {
        if (Left(in, committed) < reReplayManager::SetupChunkSize()) return false;
        reCarPhysicsWorkshop* setup = car->GetPhysics() ? car->GetPhysics()->m_workshop : nullptr;
        // The set-up's bytes are still unread here, and going on would take them for a count word.
        if (!setup) return false;
        bqSerialiser s(in);
        setup->SerialiseSmall(s);
        if (!s.Good()) return false;
        if (reEntrant* e = coRaceControlHooks::GetEntrant(car)) {
          if (e->GetInputPortID() == 1) g_pitMenuExited_Player1 = true;
          if (e->GetInputPortID() == 2) g_pitMenuExited_Player2 = true;
        }
        break;
      }
      case Chunk_SteeringWheel: {
        if (Left(in, committed) < 1) return false;
        uint8_t flag = 0;
        in.Serialise(flag);
        if (controller) controller->m_steeringWheel = flag;
        break;
      }
      default:
        zorFATAL("ReplayReadCar::RestoreCustomData : unexpected custom data %d in replay stream\n", int(type));
    }
    if (!ReadCount(in, committed)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The manager

reReplayManager::reReplayManager(int size, bool /*checkSync: the check stays off*/) : m_state(new State()) {
  State& st = *m_state;
  // A size of 4 or less gives capacity 0. One byte is still allocated, so the buffer is not null
  // and it is the capacity test in StartRecording that turns the call back.
  st.capacity = size > 4 ? size - 4 : 0;
  st.buffer = new uint8_t[size_t(st.capacity > 0 ? st.capacity : 1)]();
  st.reader = new ReplayReadStream(st.buffer, 0);
  st.writer = new ReplayWriteStream(st.buffer, st.capacity);
}

reReplayManager::~reReplayManager() {
  delete[] m_state->syncBase;
  delete[] m_state->buffer;
  delete m_state->reader;
  delete m_state->writer;
  delete m_state;
}

void reReplayManager::AddSourceCar(reCar* car) {
  if (m_state->sourceCount >= c_maxCars) zorFATAL("reReplayManager::AddSourceCar : more than %d cars\n", c_maxCars);
  m_state->sources[m_state->sourceCount++] = car;
}
void reReplayManager::ClearSourceCars() { m_state->sourceCount = 0; }
void reReplayManager::AddTargetCar(reCar* car) {
  if (m_state->targetCount >= c_maxCars) zorFATAL("reReplayManager::AddTargetCar : more than %d cars\n", c_maxCars);
  m_state->targets[m_state->targetCount++] = car;
}
void reReplayManager::ClearTargetCars() { m_state->targetCount = 0; }
int reReplayManager::GetSourceCarCount() const { return m_state->sourceCount; }
int reReplayManager::GetTargetCarCount() const { return m_state->targetCount; }
bool reReplayManager::IsRecording() const { return m_state->bits & 0x1u; }
bool reReplayManager::IsPlaying() const { return m_state->bits & 0x2u; }
bool reReplayManager::CanPlayback() const { return m_state->committed > 0; }
int reReplayManager::GetCapacity() const { return m_state->capacity; }
int reReplayManager::GetCommittedLength() const { return m_state->committed; }
const uint8_t* reReplayManager::GetBuffer() const { return m_state->buffer; }
const reReplayManager::Fault& reReplayManager::GetLoadFault() const { return m_state->loadFault; }
bool reReplayManager::IsSyncCheckEnabled() const { return m_state->syncBase != nullptr; }
int reReplayManager::GetCommittedSyncBlocks() const { return m_state->syncEnd; }
unsigned reReplayManager::GetLastComparison(int i) const {
  return i >= 0 && i < c_maxCars ? m_state->lastComparison[i] : 0u;
}

void reReplayManager::StartRecording() {
  State& st = *m_state;
  if (st.sourceCount == 0 || !st.buffer || st.capacity == 0) return;
  st.bits |= 0x1u;
  ReplayWriteStream& w = *st.writer;
  // An earlier recording that outran the buffer can leave the writer not good, and CommitRecording
  // would then refuse this one as well.
  w.SetGood(true);
  w.m_base = uint32_t(st.committed);
  w.Seek(st.committed);
  w.m_count = 0;
  w.m_countPosition = uint32_t(w.Tell());
  // No values have been counted yet, so BeginChunk turns this word into 0. GetRecordedCarCount,
  // StartPlayback and CheckStream all expect a stream to begin with a zero word.
  w.PutWord(c_lastCount);
  w.BeginChunk(Chunk_Header);
  uint8_t header[2] = {c_headerLetter, uint8_t(st.sourceCount)};
  w.SerialiseData(header, 2);
  w.EndChunk();
  for (int i = 0; i < st.sourceCount; ++i) {
    w.BeginChunk(Chunk_FullState);
    {
      bqSerialiser s(w);
      st.sources[i]->Serialise(s);
    }
    w.EndChunk();
    ReplayWriteCar& car = st.writeCars[i];
    for (WriteChunk& c : car.m_chunks) c.m_newRun = 1;
    // StartPlayback sets the ghost's steering wheel to 0 as well; from that common start a chunk
    // is needed only when the value changes.
    car.m_steeringWheel = 0;
  }
  if (st.syncBase) st.syncWrite = st.syncEnd;
}

bool reReplayManager::IsMultiplayerAndAtLeastOneCarHasCustomData() const {
  const State& st = *m_state;
  if (st.sourceCount < 2) return false;
  for (int i = 0; i < st.sourceCount; ++i)
    if (st.writeCars[i].HasCustomData(st.sources[i]->GetController(), st.sources[i])) return true;
  return false;
}

void reReplayManager::Record() {
  State& st = *m_state;
  if (!(st.bits & 0x1u)) return;
  // Decided once for all cars before any is written: WriteCustomData clears the marks as it goes,
  // so asking again for a later car could give another answer and leave the separators incomplete.
  const bool separator = IsMultiplayerAndAtLeastOneCarHasCustomData();
  ReplayWriteStream& w = *st.writer;
  for (int i = 0; i < st.sourceCount; ++i) {
    reCar* car = st.sources[i];
    reCarController* controller = car->GetController();
    ReplayWriteCar& rc = st.writeCars[i];
    // Custom data goes ahead of the car's three values, so a chunk never splits them; CheckStream
    // refuses counts that are not a multiple of 3.
    rc.WriteCustomData(w, controller, car, separator);
    const uint32_t word = controller ? controller->GetControllerInputs() : 0u;
    // The lowest byte of the word is not recorded: 0x12345678 comes back from Playback as
    // 0x12345600.
    w.PutNextData(rc.m_chunks[0], uint8_t(word >> 24));
    w.PutNextData(rc.m_chunks[1], uint8_t(word >> 16));
    w.PutNextData(rc.m_chunks[2], uint8_t(word >> 8));
    // Tested after each car, so a recording may end partway through a tick. Playback gives the
    // cars left over the neutral word.
    if (IsRecordingBufferFinished()) {
      StopRecording();
      return;
    }
  }
}

// Fills in the slots of runs that are still open, which hold zeros until now. The writer goes back
// to the end after each one because CommitRecording takes the length from its position, so this
// must come before the commit.
void reReplayManager::StopRecording() {
  State& st = *m_state;
  if (!(st.bits & 0x1u)) return;
  ReplayWriteStream& w = *st.writer;
  const int end = w.Tell();
  for (int i = 0; i < st.sourceCount; ++i) {
    for (WriteChunk& c : st.writeCars[i].m_chunks) {
      if (c.m_newRun) continue;
      w.Seek(int(c.m_slotPosition));
      uint8_t slot[2] = {c.m_runCount, c.m_value};
      w.SerialiseData(slot, 2);
      w.Seek(end);
    }
  }
  st.bits &= ~0x1u;
}

void reReplayManager::CommitRecording() {
  State& st = *m_state;
  if (!st.buffer) return;
  ReplayWriteStream& w = *st.writer;
  // A recording the buffer could not hold whole (its start did not fit) is
  // cut mid-chunk: the replay before it stays.
  if (!w.Good()) return;
  const int base = int(w.m_base);
  const int length = w.Tell() - base;
  if (length < 1) return;
  // With 1000 bytes committed and 3000 new ones, bytes 1000-3999 move to 0-2999. The two ranges
  // can overlap, hence memmove.
  if (base > 0) std::memmove(st.buffer, st.buffer + base, size_t(length));
  st.committed = length;
  st.unchecked = false;
  if (st.syncBase) {
    const int blocks = st.syncWrite - st.syncEnd;
    // With syncEnd 10 and syncWrite 25, blocks 10-24 move to 0-14 and syncEnd becomes 15. Copying
    // upwards is right for the overlap, and with syncEnd 0 the blocks already lie in place.
    for (int i = 0; i < blocks && st.syncEnd > 0; ++i) st.syncBase[i] = st.syncBase[st.syncEnd + i];
    st.syncEnd = blocks > 0 ? blocks : 0;
    st.syncWrite = st.syncEnd;
  }
  w.m_base = 0;
  w.Seek(st.committed);
}

bool reReplayManager::IsRecordingBufferFinished() const {
  const State& st = *m_state;
  // While recording, m_base equals committed, so this asks whether the writer is within 1024 bytes
  // of the buffer's end. With a capacity of 8188 it turns true at position 7164.
  return st.committed + (st.writer->Tell() - int(st.writer->m_base)) + 1024 >= st.capacity;
}

bool reReplayManager::IsPlaybackBufferFinished() const {
  // Standing exactly at the committed end is not yet finished, since runs already read may have
  // repeats left to give; exhausted is set once data is really missing.
  return m_state->exhausted || m_state->reader->Tell() > m_state->committed;
}

int reReplayManager::GetRecordedCarCount() const {
  const State& st = *m_state;
  // Bytes 0-3 are the zero count word, 4 the chunk type, 5 the letter and 6 the number of cars,
  // hence the minimum of 7.
  if (st.committed < 7 || ReadWord(st.buffer) != 0 || st.buffer[4] != Chunk_Header || st.buffer[5] != c_headerLetter)
    return 0;
  return st.buffer[6];
}

void reReplayManager::StartPlayback() {
  State& st = *m_state;
  if (st.targetCount == 0 || !st.buffer) return;
  if (st.unchecked) {
    std::vector<int> sizes;
    // The stream does not carry the length of a car's state, so it is measured on the target cars.
    // That is why the full check waits until playback instead of running on load.
    for (int i = 0; i < st.targetCount; ++i) sizes.push_back(StateChunkSize(*st.targets[i]));
    Fault fault;
    if (GetRecordedCarCount() != st.targetCount) return;  // not ours to play: a mismatch is idle
    if (!CheckStream(sizes.data(), st.targetCount, &fault)) {
      st.loadFault = fault;
      return;
    }
  }
  // The reader ends at the committed length: nothing past it is ever read.
  delete st.reader;
  st.reader = new ReplayReadStream(st.buffer, st.committed);
  ReplayReadStream& r = *st.reader;
  st.exhausted = false;
  if (!ReadCount(r, st.committed) || r.m_remaining != 0 || Left(r, st.committed) < 3) return;
  uint8_t header[3] = {0, 0, 0};
  r.SerialiseData(header, 3);
  if (header[0] != Chunk_Header || header[1] != c_headerLetter || header[2] != st.targetCount) return;
  if (!ReadCount(r, st.committed)) return;
  st.bits |= 0x2u;
  for (int i = 0; i < st.targetCount; ++i) {
    uint8_t type = 0xFF;
    if (Left(r, st.committed) >= 1) r.Serialise(type);
    if (type != Chunk_FullState)
      zorFATAL("reReplayManager::StartPlayback : expected full physics custom data for target car %d\n", i);
    reCar* car = st.targets[i];
    car->Reset();
    {
      bqSerialiser s(r);
      car->Serialise(s);
    }
    // Gives 0 ahead of another car's state and, after the last one, the number of values before
    // the first chunk. If the word is cut, the first Playback hands out neutral words and stops.
    if (!ReadCount(r, st.committed)) st.exhausted = true;
    reGhostCarController* ghost = GhostOf(car);
    if (!ghost)
      zorFATAL("reReplayManager::StartPlayback : cannot play replay to target car %d without ghost car controller\n",
               i);
    st.ghosts[i] = ghost;
    // Makes each channel fetch a slot for its first value, whatever run count an earlier playback
    // left behind.
    for (ReplayReadChannel& c : st.readCars[i].m_channels) c.m_newRun = 1;
    ghost->m_steeringWheel = 0;
  }
  if (st.syncBase) st.syncRead = 0;
}

void reReplayManager::Playback() {
  State& st = *m_state;
  if (!(st.bits & 0x2u)) return;
  ReplayReadStream& r = *st.reader;
  for (int i = 0; i < st.targetCount; ++i) {
    ReplayReadCar& rc = st.readCars[i];
    bool ok = !st.exhausted && rc.RestoreCustomData(r, st.committed, st.ghosts[i], st.targets[i]);
    for (int c = 0; c < 3 && ok; ++c) {
      ReplayReadChannel& ch = rc.m_channels[c];
      // Here m_runCount is the number of repeats left: a slot of 2 and 5 gives 5 when it is read
      // and twice more from memory, and then the next slot is fetched. The writer reserved a slot
      // at exactly that value, so slots need no channel number.
      if (!ch.m_newRun && ch.m_runCount > 0) {
        --ch.m_runCount;
      } else if (Left(r, st.committed) >= 2) {
        ch.m_newRun = 0;
        uint8_t slot[2];
        r.SerialiseData(slot, 2);
        ch.m_runCount = slot[0];
        ch.m_value = slot[1];
      } else {
        ok = false;
      }
      --r.m_remaining;
    }
    if (!ok) {
      // The recording ended before this car's values (a full buffer stops
      // mid-tick): it and the cars after it get the neutral word.
      st.exhausted = true;
      for (int k = i; k < st.targetCount; ++k) st.ghosts[k]->SetControllerInputs(reCarInput_NeutralWord);
      StopPlayback();
      return;
    }
    st.ghosts[i]->SetControllerInputs(uint32_t(rc.m_channels[0].m_value) << 24 |
                                      uint32_t(rc.m_channels[1].m_value) << 16 |
                                      uint32_t(rc.m_channels[2].m_value) << 8);
    if (IsPlaybackBufferFinished()) {
      StopPlayback();
      return;
    }
  }
}

void reReplayManager::StopPlayback() { m_state->bits &= ~0x2u; }

// Carries custom data without a tick of inputs. Playback must call it at the points where the
// recording did: with several cars, separators written here can have a zero count between them,
// and Playback in its place would stop at the first and read the next chunk's bytes as a run slot.
void reReplayManager::UpdateCustomData() {
  State& st = *m_state;
  if (st.bits & 0x1u) {
    const bool separator = IsMultiplayerAndAtLeastOneCarHasCustomData();
    for (int i = 0; i < st.sourceCount; ++i) {
      st.writeCars[i].WriteCustomData(*st.writer, st.sources[i]->GetController(), st.sources[i], separator);
      if (IsRecordingBufferFinished()) {
        StopRecording();
        break;
      }
    }
  }
  if (st.bits & 0x2u) {
    for (int i = 0; i < st.targetCount; ++i) {
      if (!st.readCars[i].RestoreCustomData(*st.reader, st.committed, st.ghosts[i], st.targets[i])) {
        st.exhausted = true;
        StopPlayback();
        break;
      }
      if (IsPlaybackBufferFinished()) {
        StopPlayback();
        break;
      }
    }
  }
}

// Takes over the committed bytes and whether they still await CheckStream; the sync blocks are not
// copied. On false the other manager is unchanged.
bool reReplayManager::CopyTo(reReplayManager* other) const {
  const State& st = *m_state;
  State& o = *other->m_state;
  if (!o.buffer || o.capacity < st.committed) return false;
  if (st.committed > 0) std::memmove(o.buffer, st.buffer, size_t(st.committed));
  o.committed = st.committed;
  o.unchecked = st.unchecked;
  o.writer->m_base = uint32_t(o.committed);
  return true;
}

void reReplayManager::FreeBuffer() {
  State& st = *m_state;
  // Comes before the buffer is freed because closing the open runs writes into it.
  StopRecording();
  StopPlayback();
  delete[] st.buffer;
  st.buffer = nullptr;
  st.capacity = 0;
  st.committed = 0;
  delete st.reader;
  delete st.writer;
  // Empty streams stand in because methods such as IsPlaybackBufferFinished go through these
  // pointers without a null test.
  st.reader = new ReplayReadStream(nullptr, 0);
  st.writer = new ReplayWriteStream(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Sync blocks

void reReplayManager::AllocateSyncBlocks(int count) {
  State& st = *m_state;
  // The old blocks go in any case, so a count of 0 or less turns sync checking off;
  // IsSyncCheckEnabled looks at this pointer.
  delete[] st.syncBase;
  st.syncBase = nullptr;
  st.syncCapacity = st.syncWrite = st.syncRead = st.syncEnd = 0;
  if (count <= 0) return;
  if (count > c_maxSyncBlocks) count = c_maxSyncBlocks;
  st.syncBase = new reCarSync[size_t(count)];
  st.syncCapacity = count;
}

void reReplayManager::UpdateCarSync() {
  State& st = *m_state;
  if (!st.syncBase) return;
  if (st.bits & 0x1u) {
    for (int i = 0; i < st.sourceCount; ++i) {
      // A call takes one block per source car, starting behind the committed ones: 600 calls with
      // two cars need 1200 blocks free beyond syncEnd.
      if (st.syncWrite >= st.syncCapacity) zorFATAL("reReplayManager::UpdateCarSync : ran out of sync blocks!\n");
      st.syncBase[st.syncWrite++].Generate(*st.sources[i]);
    }
    const int used = st.syncWrite;
    if (used < 1) zorFATAL("reReplayManager::UpdateCarSync : bizarre blocksUsed count!\n");
    if (used > c_maxSyncBlocks) zorFATAL("reReplayManager::UpdateCarSync : ran out of sync blocks!\n");
  }
  if (st.bits & 0x2u) {
    // Blocks carry no car number and are matched by order alone, so the target cars must be added
    // in the order of the source cars. Past syncEnd the last results stay.
    for (int i = 0; i < st.targetCount && st.syncRead < st.syncEnd; ++i) {
      reCarSync now;
      now.Generate(*st.targets[i]);
      st.lastComparison[i] = now.Compare(st.syncBase[st.syncRead++]);
    }
  }
}

// ---------------------------------------------------------------------------
// Sizes and checks

int reReplayManager::StateChunkSize(reCar& car) {
  static uint8_t scratch[reCarSync::c_stateBufferSize];
  bqBinaryMemoryOutputStream out(scratch, sizeof scratch);
  // Writing a wheel drops its ground-query hint and rounds its slip angle:
  // both are put back, so measuring a car leaves it as it was.
  reCarPhysics& physics = *car.GetPhysics();
  int32_t hints[4];
  mlAngleVector slips[4];
  for (int i = 0; i < 4; ++i) {
    hints[i] = physics.GetWheel(i)->m_heightCache;
    slips[i] = physics.GetWheel(i)->m_slipAngle;
  }
  int size = 0;
  {
    bqSerialiser s(out);
    car.Serialise(s);
    // A state that did not fit gives -1, which StreamWalk::Magic refuses as a size below 4.
    size = s.Good() ? s.Tell() : -1;
  }
  for (int i = 0; i < 4; ++i) {
    physics.GetWheel(i)->m_heightCache = hints[i];
    physics.GetWheel(i)->m_slipAngle = slips[i];
  }
  return size;
}

int reReplayManager::SetupChunkSize() {
  // Measured once on a fresh set-up and kept, which relies on set-ups serialising to the same
  // number of bytes. RestoreCustomData and CheckStream both build on this size.
  static int s_size = -1;
  if (s_size < 0) {
    reCarPhysicsWorkshop fresh;
    fresh.CreatePlayerHandlingSettings();
    uint8_t buffer[2048];
    bqBinaryMemoryOutputStream out(buffer, sizeof buffer);
    bqSerialiser s(out);
    fresh.SerialiseSmall(s);
    s_size = s.Tell();
  }
  return s_size;
}

namespace {

// Walks a stream as playback reads it, touching no car.
class StreamWalk {
 public:
  StreamWalk(const uint8_t* data, int length, reReplayManager::Fault* fault)
      : m_data(data), m_length(length), m_at(0), m_fault(fault) {}

  // Returns false so that a caller can report and leave in one statement. The attribute's numbers
  // are 3 and 4 because the hidden this counts as the first argument. Text beyond 159 characters
  // is cut.
  bool Fail(int at, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_fault->what = text;
    m_fault->offset = at;
    return false;
  }
  bool Has(int n) const { return m_length - m_at >= n; }
  bool Count(const char* where, uint32_t* count) {
    if (!Has(4)) return Fail(m_at, "count word %s cut", where);
    *count = ReadWord(m_data + m_at);
    m_at += 4;
    return true;
  }
  // Steps over a serialised block by its expected size after comparing just its first four bytes;
  // the contents are left for the serialiser to read at playback.
  bool Magic(int size, const char* what) {
    if (size < 4 || !Has(size)) return Fail(m_at, "%s of %d bytes cut", what, size);
    if (std::memcmp(m_data + m_at, "BREM", 4) != 0) return Fail(m_at, "%s without its serialiser header", what);
    m_at += size;
    return true;
  }

  const uint8_t* m_data;
  int m_length;
  int m_at;
  reReplayManager::Fault* m_fault;
};

}  // namespace

bool reReplayManager::CheckStream(const int* stateSizes, int cars, Fault* fault) {
  State& st = *m_state;
  Fault scratch;
  Fault* f = fault ? fault : &scratch;
  StreamWalk w(st.buffer, st.committed, f);
  const bool ok = [&] {
    if (st.committed == 0) return true;
    uint32_t count = 0;
    if (!w.Count("at the start", &count)) return false;
    if (count != 0) return w.Fail(0, "first count word %u, not 0", count);
    if (!w.Has(3)) return w.Fail(w.m_at, "header chunk cut");
    if (w.m_data[w.m_at] != Chunk_Header) return w.Fail(w.m_at, "chunk type %d, not the header", w.m_data[w.m_at]);
    if (w.m_data[w.m_at + 1] != c_headerLetter) return w.Fail(w.m_at + 1, "header letter %d, not 'h'", w.m_data[w.m_at + 1]);
    const int recorded = w.m_data[w.m_at + 2];
    if (recorded < 1 || recorded > c_maxCars) return w.Fail(w.m_at + 2, "%d cars, not 1-%d", recorded, c_maxCars);
    if (recorded != cars) return w.Fail(w.m_at + 2, "%d cars recorded, %d to play", recorded, cars);
    w.m_at += 3;
    for (int i = 0; i < cars; ++i) {
      if (!w.Count("before a car state", &count)) return false;
      if (count != 0) return w.Fail(w.m_at - 4, "count word %u before car %d's state, not 0", count, i);
      if (!w.Has(1)) return w.Fail(w.m_at, "car %d's state missing", i);
      if (w.m_data[w.m_at] != Chunk_FullState)
        return w.Fail(w.m_at, "chunk type %d, not car %d's state", w.m_data[w.m_at], i);
      ++w.m_at;
      if (!w.Magic(stateSizes[i], "car state")) return false;
    }
    uint32_t remaining = 0;
    if (!w.Count("after the car states", &remaining)) return false;
    bool last = remaining == c_lastCount;
    // A car adds three values a tick and its chunks stand before them. With two cars a count of 3
    // is valid, when car 1 has the next chunk, but 4 is not.
    if (!last && remaining % 3 != 0) return w.Fail(w.m_at - 4, "count word %u not whole ticks", remaining);
    const int setupSize = SetupChunkSize();
    ReplayReadChannel channels[c_maxCars][3];
    for (auto& car : channels)
      for (ReplayReadChannel& c : car) c.m_newRun = 1;
    // Each pass is one tick. The loop comes to an end because a run gives at most 255 repeats
    // before its channel needs two more bytes, and the bytes run out.
    for (;;) {
      for (int i = 0; i < cars; ++i) {
        // The car's chunks.
        while (remaining == 0) {
          if (!w.Has(1)) return w.Fail(w.m_at, "stream ends before a chunk");
          const int at = w.m_at;
          const uint8_t type = w.m_data[w.m_at++];
          if (type == Chunk_SteeringWheel || type == Chunk_PitTime) {
            const int n = type == Chunk_PitTime ? 4 : 1;
            if (!w.Has(n)) return w.Fail(at, "chunk type %d cut", type);
            w.m_at += n;
          } else if (type == Chunk_Setup) {
            if (!w.Magic(setupSize, "set-up")) return false;
          } else if (type != Chunk_EndOfCar) {
            return w.Fail(at, "unexpected chunk type %d", type);
          }
          if (!w.Count("after a chunk", &remaining)) return false;
          last = remaining == c_lastCount;
          if (!last && remaining % 3 != 0) return w.Fail(w.m_at - 4, "count word %u not whole ticks", remaining);
          if (type == Chunk_EndOfCar) break;
        }
        for (ReplayReadChannel& c : channels[i]) {
          if (!c.m_newRun && c.m_runCount > 0) {
            --c.m_runCount;
          } else if (w.Has(2)) {
            c.m_newRun = 0;
            // The repeat count alone steers the walk; the value beside it may be any byte and is
            // passed over.
            c.m_runCount = w.m_data[w.m_at];
            w.m_at += 2;
          } else if (w.Has(1)) {
            return w.Fail(w.m_at, "run slot cut");
          } else {
            // The recording's end: a full buffer may stop mid-tick, a
            // stopped one at a tick's end; no chunk may still be counted.
            if (!last) return w.Fail(w.m_at, "stream ends %u values before its next chunk", remaining);
            return true;
          }
          --remaining;
        }
      }
    }
  }();
  if (!ok) {
    // The bytes stay in the buffer, but with length 0 CanPlayback is false and the next recording
    // starts at the front.
    st.committed = 0;
    st.unchecked = false;
    return false;
  }
  st.unchecked = false;
  return true;
}

// ---------------------------------------------------------------------------
// The saved form

void reReplayManager::Serialise(bqSerialiser& s) {
  State& st = *m_state;
  if (s.IsOutput()) {
    int length = st.committed;
    s.TextLabel("bytes = ");
    s.Serialise(length);
    s.TextNewLine();
    s.TextLabel("data =");
    s.TextNewLine();
    if (length > 0) s.BinaryData(st.buffer, length);
    s.TextLabel("end");
    s.TextNewLine();
    bool sync = st.syncBase != nullptr;
    s.Serialise(sync);
    if (sync) {
      unsigned size = sizeof(reCarSync), count = unsigned(st.syncEnd);
      s.Serialise(size);
      s.Serialise(count);
      for (int i = 0; i < st.syncEnd; ++i) {
        s.Serialise(st.syncBase[i].m_position);
        s.Serialise(st.syncBase[i].m_orientation);
        s.Serialise(st.syncBase[i].m_state);
      }
    }
    return;
  }
  // Both work in the buffer that is about to be overwritten, and stopping a recording still writes
  // its open slots there, so this has to come before the new data is read.
  StopRecording();
  StopPlayback();
  st.loadFault = Fault();
  st.committed = 0;
  st.unchecked = false;
  // Leaves neither a replay nor sync blocks, notes what failed and where, and marks the serialiser
  // bad so that the caller notices. The offset is taken before each read, so it names the place
  // where the faulty item begins.
  const auto refuse = [&](int at, const std::string& what) {
    st.committed = 0;
    if (st.syncBase) st.syncEnd = st.syncWrite = 0;
    st.loadFault.what = what;
    st.loadFault.offset = at;
    s.SetGood(false);
  };
  int at = s.Tell();
  int length = 0;
  s.Serialise(length);
  if (!s.Good()) return refuse(at, "replay length cut");
  // Tested before BinaryData, which puts that many bytes into a buffer of capacity bytes.
  if (length < 0 || length > st.capacity)
    return refuse(at, "replay length " + std::to_string(length) + " outside 0-" + std::to_string(st.capacity));
  at = s.Tell();
  const int data = at;
  if (length > 0) s.BinaryData(st.buffer, length);
  if (!s.Good()) return refuse(at, "replay data of " + std::to_string(length) + " bytes cut");
  at = s.Tell();
  bool sync = false;
  s.Serialise(sync);
  if (!s.Good()) return refuse(at, "sync flag cut");
  int blocks = 0;
  if (sync) {
    at = s.Tell();
    unsigned size = 0, count = 0;
    s.Serialise(size);
    if (!s.Good()) return refuse(at, "sync block size cut");
    if (size != sizeof(reCarSync)) return refuse(at, "sync block size " + std::to_string(size) + ", not 12");
    at = s.Tell();
    s.Serialise(count);
    if (!s.Good()) return refuse(at, "sync block count cut");
    // The limit is the manager's own capacity when it has sync blocks, and c_maxSyncBlocks when
    // the blocks are merely read past.
    if (count > unsigned(c_maxSyncBlocks) || (st.syncBase && int(count) > st.syncCapacity))
      return refuse(at, "sync block count " + std::to_string(count) + " beyond " +
                            std::to_string(st.syncBase ? st.syncCapacity : c_maxSyncBlocks));
    at = s.Tell();
    // Without blocks of its own the manager skips them, so what follows
    // them is read where it lies.
    for (unsigned i = 0; i < count; ++i) {
      reCarSync b;
      s.Serialise(b.m_position);
      s.Serialise(b.m_orientation);
      s.Serialise(b.m_state);
      if (!s.Good())
        return refuse(at, "sync section of " + std::to_string(count) + " blocks cut");
      if (st.syncBase) st.syncBase[i] = b;
    }
    blocks = int(count);
  }
  if (length > 0) {
    // The header needs no cars to check: a stream that cannot be a replay is
    // refused on loading, the rest before it is played.
    const uint8_t* b = st.buffer;
    // Offsets count from where the data begins in the outer stream, so a wrong header letter is
    // reported at data + 5.
    if (length < 7) return refuse(data, "replay header cut");
    if (ReadWord(b) != 0) return refuse(data, "first count word " + std::to_string(ReadWord(b)) + ", not 0");
    if (b[4] != Chunk_Header) return refuse(data + 4, "chunk type " + std::to_string(b[4]) + ", not the header");
    if (b[5] != c_headerLetter) return refuse(data + 5, "header letter " + std::to_string(b[5]) + ", not 'h'");
    if (b[6] < 1 || b[6] > c_maxCars) return refuse(data + 6, std::to_string(b[6]) + " cars, not 1-8");
  }
  // Until here committed was 0, so a load that failed at any earlier step left nothing to play.
  // The unchecked mark makes StartPlayback walk the stream first; an empty one needs no walk.
  st.committed = length;
  st.unchecked = length > 0;
  if (st.syncBase) st.syncEnd = st.syncWrite = blocks;
  st.writer->m_base = uint32_t(st.committed);
}
