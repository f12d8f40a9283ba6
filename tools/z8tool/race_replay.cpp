/*
 * Records the player's car during a race into a file, or plays such a file back through a ghost
 * controller on that car. The options fill file-wide settings first; Prepare then builds the
 * replay and, for playback, loads the file and hands its seed back, so it has to run before the
 * seed is used. Start binds the car, Frame and AfterPhysics drive the replay manager through each
 * frame, and Stop frees everything and writes a recording. A file holds the serialiser's header,
 * the session id, the manager's data and the seed, and loading reads them in the order Stop writes
 * them.
 */
#include <cstdio>
#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CarSync.h"
#include "race/RE_ReplayManager.h"
#include "tools/z8tool/z8_race_replay.h"

namespace {

const int c_raceReplaySize = 131072;
const int c_replaySession = 20;
// The saved form's header before the stream: magic, session id, length.
const int c_streamInFile = 12;

std::string s_recordFile, s_replayFile;
bool s_sync = false, s_hashes = false;
// Lets the two state queries, which take no replay argument, find the running one. Start sets it
// and Stop clears it.
struct z8RaceReplay* s_current = nullptr;  // the race's, while it runs

}  // namespace

struct z8RaceReplay {
  reReplayManager manager{c_raceReplaySize, false};
  reGhostCarController ghost;
  std::vector<reCar*> field;
  reCar* player = nullptr;
  // The mode chosen in Prepare. It stays true after playback has run out, unlike
  // manager.IsPlaying().
  bool playing = false;
  bool started = false;
  bool wasRecording = false;
  unsigned seed = 0;
};

// Returns true when the word was taken, moving *i onto the value of --record or --replay. If
// either stands last, with no value, it falls through to false and *ok is untouched.
bool z8RaceReplayOption(const std::string& a, const std::vector<std::string>& args, size_t* i, bool* ok) {
  const bool value = *i + 1 < args.size();
  if ((a == "--record" || a == "--replay") && value) {
    (a == "--record" ? s_recordFile : s_replayFile) = args[++*i];
    *ok = true;
    return true;
  }
  if (a == "--sync" || a == "--state-hashes") {
    (a == "--sync" ? s_sync : s_hashes) = true;
    *ok = true;
    return true;
  }
  return false;
}

// Null with *failed false means no replay was asked for; null with *failed true means a refusal,
// already printed. Otherwise the caller owns the result until it passes it to Stop.
z8RaceReplay* z8RaceReplayPrepare(long* seed, bool* failed) {
  *failed = false;
  if (s_recordFile.empty() && s_replayFile.empty()) return nullptr;
  if (!s_recordFile.empty() && !s_replayFile.empty()) {
    std::fprintf(stderr, "race: --record and --replay exclude each other\n");
    *failed = true;
    return nullptr;
  }
  std::unique_ptr<z8RaceReplay> r(new z8RaceReplay());
  r->seed = unsigned(*seed);
  // Done before the file is loaded, so the blocks already exist when the manager is serialised.
  if (s_sync) r->manager.AllocateSyncBlocks(reReplayManager::c_maxSyncBlocks);
  if (s_replayFile.empty()) return r.release();
  std::string bytes;
  if (FILE* f = std::fopen(s_replayFile.c_str(), "rb")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
  } else {
    std::printf("replay refused: %s: no such file at byte 0\n", s_replayFile.c_str());
    *failed = true;
    return nullptr;
  }
  // Returns a null pointer so that each check below can report and leave in one statement; the
  // unique_ptr frees the half-loaded replay.
  const auto refuse = [&](const std::string& what, int at) {
    std::printf("replay refused: %s: %s at byte %d\n", s_replayFile.c_str(), what.c_str(), at);
    *failed = true;
    return nullptr;
  };
  if (bytes.size() < 4 || bytes.compare(0, 4, "BREM") != 0) return refuse("no serialiser header", 0);
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  int session = 0;
  s.Serialise(session);
  if (!s.Good()) return refuse("session id cut", 4);
  if (session != c_replaySession) return refuse("session " + std::to_string(session) + ", not the race", 4);
  r->manager.Serialise(s);
  if (!r->manager.GetLoadFault().what.empty())
    return refuse(r->manager.GetLoadFault().what, r->manager.GetLoadFault().offset);
  // Taken before the read, so a cut seed is reported at the byte where it should begin.
  const int at = s.Tell();
  unsigned recordedSeed = 0;
  s.Serialise(recordedSeed);
  if (!s.Good()) return refuse("seed cut", at);
  // The seed must end exactly at the end of the file; a single extra byte is refused.
  if (s.Tell() != int(bytes.size())) return refuse("bytes after the seed", s.Tell());
  // The offset is 12 - 4 = 8, where the length field of the header starts.
  if (!r->manager.CanPlayback()) return refuse("no replay", c_streamInFile - 4);
  r->seed = recordedSeed;
  *seed = long(recordedSeed);
  r->playing = true;
  return r.release();
}

// A false result still leaves the replay registered in s_current and owned by the caller, so Stop
// is needed then too.
bool z8RaceReplayStart(z8RaceReplay* r, const std::vector<reCar*>& field, reCar* player, long /*frames*/) {
  if (!r) return true;
  s_current = r;
  r->field = field;
  r->player = player;
  if (!player) {
    std::fprintf(stderr, "race: a replay records and plays the player's car: --player is needed\n");
    return false;
  }
  if (!r->playing) {
    r->manager.AddSourceCar(player);
    return true;
  }
  const int recorded = r->manager.GetRecordedCarCount();
  if (recorded != 1) {
    std::printf("replay refused: %s: %d cars recorded, 1 player to play at byte %d\n", s_replayFile.c_str(),
                recorded, c_streamInFile + 6);
    return false;
  }
  // A player entrant per recorded car, driven by a ghost controller.
  player->SetController(&r->ghost);
  r->manager.AddTargetCar(player);
  const int size = reReplayManager::StateChunkSize(*player);
  reReplayManager::Fault fault;
  // Fault offsets count from the start of the stream, so the header's 12 bytes are added for the
  // message: a fault at 100 is printed as byte 112.
  if (!r->manager.CheckStream(&size, 1, &fault)) {
    std::printf("replay refused: %s: %s at byte %d\n", s_replayFile.c_str(), fault.what.c_str(),
                c_streamInFile + fault.offset);
    return false;
  }
  return true;
}

void z8RaceReplayFrame(z8RaceReplay* r, long frame) {
  if (!r) return;
  reReplayManager& m = r->manager;
  // Recording or playback begins with the first frame call, not in Start.
  if (!r->started) {
    r->started = true;
    if (r->playing) {
      m.StartPlayback();
      std::printf("replay %ld %s\n", frame, m.IsPlaying() ? "play" : "end");
    } else {
      m.StartRecording();
      r->wasRecording = m.IsRecording();
      if (r->wasRecording) std::printf("replay %ld record\n", frame);
    }
  }
  // Sampled before the manager advances, so that the end of playback is printed in the frame where
  // it happens.
  const bool playing = m.IsPlaying();
  m.Record();
  // Record can end the recording by itself; wasRecording catches that change once, and Stop then
  // finds nothing left to commit.
  if (r->wasRecording && !m.IsRecording()) {
    // The buffer is full: the race stops and commits what it holds.
    std::printf("replay %ld stop\n", frame);
    m.CommitRecording();
    std::printf("replay %ld commit\n", frame);
    r->wasRecording = false;
  }
  m.Playback();
  if (playing && !m.IsPlaying()) std::printf("replay %ld end\n", frame);
  m.UpdateCarSync();
  if (s_sync && m.IsPlaying())
    std::printf("sync %ld 0 %u\n", frame, m.GetLastComparison(0));
}

void z8RaceReplayAfterPhysics(z8RaceReplay* r, long frame) {
  if (!r) return;
  // Playback can also run out in these updates, so the state is compared again here.
  const bool playing = r->manager.IsPlaying();
  // Once after physics and once after the pit crew, as the race does.
  r->manager.UpdateCustomData();
  r->manager.UpdateCustomData();
  if (playing && !r->manager.IsPlaying()) std::printf("replay %ld end\n", frame);
  if (s_hashes)
    for (size_t i = 0; i < r->field.size(); ++i)
      std::printf("hash %ld %d %016llx\n", frame, int(i), (unsigned long long)reCarSync::StateHash(*r->field[i]));
}

bool z8RaceReplayIsPlaying() { return s_current && s_current->manager.IsPlaying(); }

bool z8RaceReplayIsRecording() { return s_current && s_current->manager.IsRecording(); }

bool z8RaceReplayStop(z8RaceReplay* r, long frame, bool write) {
  if (!r) return true;
  std::unique_ptr<z8RaceReplay> owned(r);
  if (s_current == r) s_current = nullptr;
  // The ghost controller is a member of the replay and dies with it, so the car must let go of it
  // first, unless it has another controller by now.
  if (r->player && r->player->GetController() == &r->ghost) r->player->SetController(nullptr);
  // A playback run never writes a file, and write=false drops the recording; both count as
  // success.
  if (r->playing || !write) return true;
  reReplayManager& m = r->manager;
  if (m.IsRecording()) {
    m.StopRecording();
    std::printf("replay %ld stop\n", frame);
    m.CommitRecording();
    std::printf("replay %ld commit\n", frame);
  }
  bqBinaryGrowingOutputStream out;
  {
    // The write order must match Prepare's read order. The inner scope ends the serialiser before
    // the stream's bytes are taken.
    bqSerialiser s(out);
    int session = c_replaySession;
    s.Serialise(session);
    m.Serialise(s);
    s.Serialise(r->seed);
  }
  FILE* f = std::fopen(s_recordFile.c_str(), "wb");
  if (!f || std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), f) != out.Bytes().size()) {
    if (f) std::fclose(f);
    std::fprintf(stderr, "race: cannot write %s\n", s_recordFile.c_str());
    return false;
  }
  // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed write.
  return std::fclose(f) == 0;
}
