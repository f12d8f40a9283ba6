/*
 * Holds the state shared by game modes and carries a mode from its list of races to a finished
 * field and its standings. Races are added to fixed slots, one is picked and finalised as the
 * current race, and PopulateGame then gets the chance to fill the field before the entrants are
 * validated. Finishing places go into a tally that breaks ties when UpdateStandings sorts entrants
 * by points. All state sits in one InternalData block. Serialise passes it through a stream with
 * the same code for reading and writing, so the order of its calls is the record's layout.
 */
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Utilities.h"

#include <algorithm>
#include <cctype>

#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "metagame/UT_Configuration.h"
#include "shell/SH_GameConfig.h"

mgMetaGame* mgMetaGame::s_instance = nullptr;

// Entrants, races and standings refer to each other by slot index or by pointer into these
// vectors. The vectors are therefore sized once to their slot counts, and raceCount and
// entrantCount say how many slots are in use.
struct mgMetaGame::InternalData {
  std::vector<mgRace> races;
  // Index into races, with -1 for no race chosen yet. GetMetaRace() and FinaliseCurrentMetaRace()
  // turn it into a usable index when needed.
  int32_t currentRace = -1;
  // The mode's own limit. GetEntrantLimit() may lower the result by the configured caps, but never
  // writes back here.
  int32_t entrantLimit = c_entrantSlots;
  int32_t raceCount = 0;
  bool locked = false;
  bool allowDevelopedCars = false;
  bool allowAceDifficulty = false;
  int32_t entrantCount = 0;
  std::vector<mgEntrant> entrants;
  // For each input port, the slot where its player was last found. It is only a hint:
  // GetPlayerEntrant() checks the slot before it trusts the entry.
  std::vector<int32_t> playerEntrantCache;
  int32_t playerEntrantCount = 0;
  // Entrants by type for types 0-3. Empty after Shutdown(), so readers must check the size first.
  std::vector<int32_t> entrantTypeCounts;
  std::vector<mgEntrant*> entrantStandings;
  std::vector<mgTeam*> teamStandings;
  int32_t playerCount = -1;
  bool link = false;
  int32_t ghostControllersPerPlayer = 1;
  zorString postRaceScreenName;
  // Owned here: SetRestrictions() stores a clone and the destructor deletes it.
  utObject* restrictions = nullptr;
  std::vector<mgRewardSet> rewardSets;
  // Indexed by entrant ID, then by zero-based place, so [4][0] counts the wins of entrant 4.
  int8_t placingTally[c_entrantSlots][c_places] = {};

  InternalData() {
    // Slots never move: the id table and mgRace::s_instance point into them.
    races.reserve(c_raceSlots);
    entrants.reserve(c_entrantSlots);
    entrantStandings.reserve(c_entrantSlots);
    teamStandings.reserve(16);
  }
  ~InternalData() { delete restrictions; }

  // Resets the field of entrants but keeps the races: resize() does nothing once the 17 slots
  // exist, and raceCount is left alone. Races loaded earlier therefore survive a restart of the
  // mode, as do the reward sets, the restrictions and the entrant limit.
  void Startup() {
    races.resize(c_raceSlots, mgRace(mgRace::Type_None));
    currentRace = -1;
    entrantCount = 0;
    // Also without effect on 22 existing slots. Old entrants go away only because Shutdown()
    // cleared the vector before.
    entrants.resize(c_entrantSlots);
    // Zero sends the first lookup of each port to slot 0, where the type and port check rejects a
    // wrong entrant.
    playerEntrantCache.assign(c_playerPorts, 0);
    playerEntrantCount = 0;
    entrantTypeCounts.assign(4, 0);
    playerCount = -1;
    link = false;
    ghostControllersPerPlayer = 1;
    postRaceScreenName = zorString("%PostRace");
    std::fill(&placingTally[0][0], &placingTally[0][0] + c_entrantSlots * c_places, int8_t(0));
    reEntrant::SetMaxID(c_entrantSlots);
  }

  // Empties the entrants and whatever is derived from them, and leaves races and settings for the
  // next Startup().
  void Shutdown() {
    entrants.clear();
    entrants.reserve(c_entrantSlots);
    entrantCount = 0;
    playerEntrantCache.clear();
    entrantTypeCounts.clear();
    // These pointers lead into the entrant slots just cleared, so they must not outlive them.
    entrantStandings.clear();
    teamStandings.clear();
  }
};

// Startup() is called on the data block and not through the virtual method, so the slots exist
// before a derived constructor runs.
mgMetaGame::mgMetaGame() : m_data(new InternalData()) { m_data->Startup(); }

mgMetaGame::~mgMetaGame() {
  if (s_instance == this) s_instance = nullptr;
  // The current race may be one of this mode's slots. It has to be unset before the slots are
  // deleted, or mgRace::s_instance would dangle.
  for (mgRace& r : m_data->races)
    if (mgRace::s_instance == &r) mgRace::UnsetInstance();
  m_data->Shutdown();
  delete m_data;
}

void mgMetaGame::Startup() { m_data->Startup(); }
void mgMetaGame::Shutdown() { m_data->Shutdown(); }

int32_t mgMetaGame::GetWeatherType() const { return mgOptions::GetWeatherType(); }
zorString mgMetaGame::GetPostRaceScreenName() const { return m_data->postRaceScreenName; }

// Marked noreturn so that callers can use the race pointer after their null check without another
// branch.
[[noreturn]] void mgMetaGame::NoAvailableRace(const char* where) const {
  zorFATAL("mgMetaGame::%s -- %s has no available race\n", where, mgMetaGameManager::GameTypeString(GetType()).c_str());
}

// ---------------------------------------------------------------------------
// Entrants

int32_t mgMetaGame::GetEntrantCount() const { return m_data->entrantCount; }

int32_t mgMetaGame::GetEntrantCount(reEntrant::Type type) const {
  const std::vector<int32_t>& c = m_data->entrantTypeCounts;
  // Gives 0 for a type outside the table, such as the unset type 4, and for every type after
  // Shutdown().
  return type >= 0 && static_cast<size_t>(type) < c.size() ? c[static_cast<size_t>(type)] : 0;
}

// The index is not checked. It may name any existing slot, including unused ones at or above
// entrantCount.
mgEntrant* mgMetaGame::GetEntrant(int32_t index) { return &m_data->entrants[static_cast<size_t>(index)]; }

// Matches the driver object itself and not its ID, and looks at the used slots only. With ghosts
// of the same driver in the field, the lowest slot wins.
mgEntrant* mgMetaGame::GetEntrant(const mgDriver* driver) {
  if (!driver) return nullptr;
  for (int32_t i = 0; i < m_data->entrantCount; ++i)
    if (m_data->entrants[static_cast<size_t>(i)].GetDriver() == driver) return &m_data->entrants[static_cast<size_t>(i)];
  return nullptr;
}

mgEntrant* mgMetaGame::BeginEntrants() { return m_data->entrants.data(); }
// One past the last used slot, not past the 22 slots, so a loop from BeginEntrants() skips unused
// ones.
mgEntrant* mgMetaGame::EndEntrants() { return m_data->entrants.data() + m_data->entrantCount; }

mgEntrant* mgMetaGame::GetPlayerEntrant(int32_t port) {
  // The cache has one entry per port 0-7.
  if (port < 0 || port >= c_playerPorts) return nullptr;
  std::vector<mgEntrant>& slots = m_data->entrants;
  std::vector<int32_t>& cache = m_data->playerEntrantCache;
  if (static_cast<size_t>(port) < cache.size()) {
    const int32_t cached = cache[static_cast<size_t>(port)];
    if (cached >= 0 && static_cast<size_t>(cached) < slots.size()) {
      mgEntrant& e = slots[static_cast<size_t>(cached)];
      // The slot may have been given to another entrant since the entry was cached. Both type and
      // port must still match, otherwise the full search below runs.
      if (e.GetType() == reEntrant::Type_Player && e.GetInputPortID() == port) return &e;
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    mgEntrant& e = slots[i];
    if (e.GetType() != reEntrant::Type_Player || e.GetInputPortID() != port) continue;
    // Stores the ID as a slot index, which holds because AddEntrant(), AllocateEntrantIDs() and
    // Serialise() all set an entrant's ID to its slot.
    if (static_cast<size_t>(port) < cache.size()) cache[static_cast<size_t>(port)] = e.GetID();
    return &e;
  }
  return nullptr;
}

// Copies the entrant into the next free slot, so later changes to the argument have no effect on
// the field. On a false result nothing has been added or counted.
bool mgMetaGame::AddEntrant(const mgEntrant& e) {
  InternalData& d = *m_data;
  // The slots hold 22 whatever limit a mode sets.
  if (d.entrantCount >= GetEntrantLimit() || d.entrantCount >= c_entrantSlots) return false;
  if (d.entrants.size() < c_entrantSlots) d.entrants.resize(c_entrantSlots);
  const mgDriver* driver = e.GetDriver();
  // Drivers with ID -1 cannot be told apart by ID, and ghosts may repeat a driver, so neither is
  // tested for duplicates. A ghost already in the field does not block its driver either.
  if (driver && driver->GetID() != -1 && e.GetType() != reEntrant::Type_Ghost) {
    for (int32_t i = 0; i < d.entrantCount; ++i) {
      const mgEntrant& o = d.entrants[static_cast<size_t>(i)];
      if (o.GetType() != reEntrant::Type_Ghost && o.GetDriver() && o.GetDriver()->GetID() == driver->GetID())
        return false;
    }
  }
  mgEntrant& slot = d.entrants[static_cast<size_t>(d.entrantCount)];
  slot = e;
  // The copy brought the ID of the source along; the slot index replaces it, since the tally and
  // the player cache index by ID.
  slot.SetID(d.entrantCount);
  ++d.entrantCount;
  // Unset entrants (type 4) have no count.
  if (e.GetType() >= 0 && e.GetType() < 4) {
    if (d.entrantTypeCounts.size() < 4) d.entrantTypeCounts.resize(4, 0);
    ++d.entrantTypeCounts[static_cast<size_t>(e.GetType())];
  }
  return true;
}

// The lowest of the mode's limit and the configured caps, where -1 means no cap. The wet cap
// counts only when the weather type is not 0. With a mode limit of 22, a general cap of 20 and a
// wet cap of 16, the result is 20 in weather type 0 and 16 otherwise.
int32_t mgMetaGame::GetEntrantLimit() const {
  const shGameConfig* config = shGameConfig::s_instance;
  const int32_t a = config ? config->m_activeSetting.m_entrantLimit : -1;
  const int32_t w = config ? config->m_activeSetting.m_wetWeatherEntrantLimit : -1;
  int32_t cap = a;
  if (mgOptions::GetWeatherType() != 0) {
    // std::min would pick -1 as the smaller value, so an unset cap has to be sorted out before the
    // two are compared.
    if (a == -1)
      cap = w;
    else if (w != -1)
      cap = std::min(a, w);
  }
  return cap == -1 ? m_data->entrantLimit : std::min(m_data->entrantLimit, cap);
}

void mgMetaGame::SetEntrantLimit(int32_t limit) { m_data->entrantLimit = limit; }

// Numbers all slots, used or not. IDs must have been released by the mode that held them before,
// which mgMetaGameManager::ActivateWithExistingState() sees to.
void mgMetaGame::AllocateEntrantIDs() {
  for (size_t i = 0; i < m_data->entrants.size(); ++i) m_data->entrants[i].SetID(static_cast<int32_t>(i));
}

void mgMetaGame::DeallocateEntrantIDs() {
  for (mgEntrant& e : m_data->entrants) e.ReleaseID();
}

// ---------------------------------------------------------------------------
// Meta-races

mgRace& mgMetaGame::AddMetaRace(const mgRace& race) {
  // Copies the race into the next slot and gives it that slot's index. The returned reference
  // stays valid while the mode lives because the slots do not move.
  InternalData& d = *m_data;
  if (d.raceCount >= c_raceSlots)
    zorFATAL("mgMetaGame::AddMetaRace -- %s has no room for an 18th race\n",
             mgMetaGameManager::GameTypeString(GetType()).c_str());
  mgRace& slot = d.races[static_cast<size_t>(d.raceCount)];
  slot = race;
  slot.SetIndex(d.raceCount);
  ++d.raceCount;
  return slot;
}

int32_t mgMetaGame::GetMetaRaceCount() const { return m_data->raceCount; }
// No range check: callers compare the index with GetMetaRaceCount() first.
mgRace* mgMetaGame::GetMetaRace(int32_t index) { return &m_data->races[static_cast<size_t>(index)]; }
int32_t mgMetaGame::GetCurrentMetaRaceIndex() const { return m_data->currentRace; }

mgRace* mgMetaGame::GetMetaRace() {
  InternalData& d = *m_data;
  const int32_t c = d.currentRace;
  // Only a missing race is replaced here. A current race that exists but is disabled is returned
  // as it is, unlike in FinaliseCurrentMetaRace().
  if (c < 0 || c >= static_cast<int32_t>(d.races.size()) || d.races[static_cast<size_t>(c)].GetType() == mgRace::Type_None) {
    mgRace* first = GetFirstAvailableMetaRace();
    if (!first) NoAvailableRace("GetMetaRace");
    d.currentRace = first->GetIndex();
  }
  return &d.races[static_cast<size_t>(d.currentRace)];
}

void mgMetaGame::SetCurrentMetaRace(int32_t index) { m_data->currentRace = index; }
// Takes the race's index, so the race must be one of this mode's own slots. Null clears the
// choice.
void mgMetaGame::SetCurrentMetaRace(const mgRace* race) { m_data->currentRace = race ? race->GetIndex() : -1; }

// Searches strictly after the index and does not wrap. From 3 it starts at 4; from -1 it starts at
// 0, which is how GetFirstAvailableMetaRace() works. Null means that no enabled race follows.
mgRace* mgMetaGame::GetNextAvailableMetaRace(int32_t index) {
  std::vector<mgRace>& races = m_data->races;
  for (int32_t i = std::max(index + 1, 0); i < static_cast<int32_t>(races.size()); ++i) {
    mgRace& r = races[static_cast<size_t>(i)];
    if (r.GetType() != mgRace::Type_None && r.IsEnabled()) return &r;
  }
  return nullptr;
}

mgRace* mgMetaGame::GetNextAvailableMetaRace() { return GetNextAvailableMetaRace(m_data->currentRace); }

// Makes the race current in the mode and as mgRace's instance before PopulateGame() runs, so that
// a mode's override can rely on both. Validation comes last to include the entrants which that
// call added. The index must be a valid slot.
void mgMetaGame::FinaliseMetaRace(int32_t index) {
  InternalData& d = *m_data;
  d.currentRace = index;
  mgRace::UnsetInstance();
  mgRace::SetInstance(&d.races[static_cast<size_t>(index)]);
  PopulateGame();
  for (int32_t i = 0; i < d.entrantCount; ++i) d.entrants[static_cast<size_t>(i)].Validate();
}

// Settles on an enabled race and then finalises it. If race 3 is current but disabled, slots 4 to
// 16 are tried first and then the search starts again from 0. Only a mode without any enabled race
// ends in the fatal error.
void mgMetaGame::FinaliseCurrentMetaRace() {
  InternalData& d = *m_data;
  const int32_t slots = static_cast<int32_t>(d.races.size());
  if (d.currentRace < 0) d.currentRace = 0;
  // A current race beyond the slots counts as an empty one.
  if (d.currentRace >= slots || d.races[static_cast<size_t>(d.currentRace)].GetType() == mgRace::Type_None) {
    mgRace* first = GetFirstAvailableMetaRace();
    if (!first) NoAvailableRace("FinaliseCurrentMetaRace");
    d.currentRace = first->GetIndex();
  }
  if (!d.races[static_cast<size_t>(d.currentRace)].IsEnabled()) {
    mgRace* next = GetNextAvailableMetaRace(d.currentRace);
    if (!next) next = GetFirstAvailableMetaRace();
    if (!next) NoAvailableRace("FinaliseCurrentMetaRace");
    d.currentRace = next->GetIndex();
  }
  FinaliseMetaRace(d.currentRace);
}

// ---------------------------------------------------------------------------
// Standings

namespace {

int32_t TeamPoints(const mgTeam* team) { return mgUtilities::GetPoints(team); }

}  // namespace

// Orders by points, then by countback: more wins first, then more second places, and so on. Two
// entrants with 40 points and three wins each are separated by their second places. A full tie
// returns false both ways, as a sort's comparator must.
bool mgMetaGame::EntrantPointComparator(const mgEntrant* a, const mgEntrant* b) {
  // Entries the list grew by are null: they go last.
  if (!a || !b) return a && !b;
  if (a->GetPoints() != b->GetPoints()) return a->GetPoints() > b->GetPoints();
  const mgMetaGame* game = s_instance;
  // The tallies are kept by the current mode; without one, equal points remain a tie.
  if (!game) return false;
  for (int32_t place = 0; place < c_places; ++place) {
    const int32_t ca = game->GetPlacingTally(a, place);
    const int32_t cb = game->GetPlacingTally(b, place);
    if (ca != cb) return ca > cb;
  }
  return false;
}

// Points alone decide, with null teams last. Equal teams return false both ways.
bool mgMetaGame::TeamPointComparator(const mgTeam* a, const mgTeam* b) {
  if (!a || !b) return a && !b;
  return TeamPoints(a) > TeamPoints(b);
}

// Must run after points or tallies change, because the standings lists are not sorted on access.
// Iterators taken earlier may be invalid afterwards, since the lists can be rebuilt or resized.
void mgMetaGame::UpdateStandings() {
  InternalData& d = *m_data;
  mgWorld* world = mgWorld::s_instance;
  const int32_t teamCount = world ? world->GetTeamCount() : 0;
  if (d.entrantCount > 0) {
    // Entrants added since the last update would otherwise stand as empty
    // places: the list is rebuilt in entrant order whenever the field changed.
    if (d.entrantStandings.size() != static_cast<size_t>(d.entrantCount)) {
      d.entrantStandings.clear();
      for (int32_t i = 0; i < d.entrantCount; ++i) d.entrantStandings.push_back(&d.entrants[static_cast<size_t>(i)]);
    }
    if (d.teamStandings.empty())
      for (int32_t id = 0; id < teamCount; ++id) d.teamStandings.push_back(world->GetTeam(id));
  }
  d.entrantStandings.resize(static_cast<size_t>(d.entrantCount), nullptr);
  d.teamStandings.resize(static_cast<size_t>(teamCount), nullptr);
  // Being stable, it leaves fully tied entrants in the order they already had, which is entrant
  // order after a rebuild.
  std::stable_sort(d.entrantStandings.begin(), d.entrantStandings.end(), EntrantPointComparator);
  std::sort(d.teamStandings.begin(), d.teamStandings.end(), TeamPointComparator);
}

std::vector<mgEntrant*>::iterator mgMetaGame::BeginEntrantStandings() { return m_data->entrantStandings.begin(); }
std::vector<mgEntrant*>::iterator mgMetaGame::EndEntrantStandings() { return m_data->entrantStandings.end(); }
std::vector<mgTeam*>::iterator mgMetaGame::BeginTeamStandings() { return m_data->teamStandings.begin(); }
std::vector<mgTeam*>::iterator mgMetaGame::EndTeamStandings() { return m_data->teamStandings.end(); }

// The place counts from 0, so a win is 0 and the last valid place is 21. A null entrant, or an ID
// or place out of range, is ignored.
void mgMetaGame::AddPlacingToTally(const mgEntrant* entrant, int32_t place) {
  const int32_t id = entrant ? entrant->GetID() : -1;
  if (id < 0 || id >= c_entrantSlots || place < 0 || place >= c_places) return;
  int8_t& count = m_data->placingTally[id][place];
  // The counter is an int8_t: stopping at 127 keeps it from turning negative and spoiling the
  // countback.
  if (count < 127) ++count;
}

int32_t mgMetaGame::GetPlacingTally(const mgEntrant* entrant, int32_t place) const {
  const int32_t id = entrant ? entrant->GetID() : -1;
  if (id < 0 || id >= c_entrantSlots || place < 0 || place >= c_places) return 0;
  return m_data->placingTally[id][place];
}

// ---------------------------------------------------------------------------
// Rewards, restrictions and settings

void mgMetaGame::AddRewardSet(const mgRewardSet& set) { m_data->rewardSets.push_back(set); }
// The pointer leads into a growing vector, so a later AddRewardSet() may invalidate it. The index
// is not checked.
mgRewardSet* mgMetaGame::GetRewardSet(int32_t index) { return &m_data->rewardSets[static_cast<size_t>(index)]; }
int32_t mgMetaGame::GetRewardSetCount() const { return static_cast<int32_t>(m_data->rewardSets.size()); }

// Stores a clone, so the argument stays with the caller. Null removes the restrictions.
void mgMetaGame::SetRestrictions(const utObject* restrictions) {
  delete m_data->restrictions;
  m_data->restrictions = restrictions ? restrictions->Clone() : nullptr;
}

// Still owned by the mode: callers must not delete it, and it is gone after the next
// SetRestrictions().
utObject* mgMetaGame::GetRestrictions() const { return m_data->restrictions; }

namespace {

// The first letter, lower-cased, of a string field given a value; 0 when
// left at its default.
char FirstLetter(const utObject& o, const char* key) {
  const utField* f = o.GetField(zorString(key));
  if (!f || f->IsDefault()) return 0;
  zorString v;
  f->GetValue(v);
  return v.empty() ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(v[0])));
}

// A missing field reads as false. Unlike FirstLetter(), it also accepts a field left at its
// default and returns that default.
bool BoolField(const utObject& o, const char* key) {
  const utField* f = o.GetField(zorString(key));
  bool v = false;
  if (f) f->GetValue(v);
  return v;
}

}  // namespace

// Turns the stored restrictions into option settings. Some fields force a value, some only raise a
// lower one, and some leave the player's choice alone when absent. Restrictions of any other
// object name are ignored as a whole.
void mgMetaGame::ApplyRestrictions() {
  const utObject* r = m_data->restrictions;
  if (!r || zorStringCompareNoCase(r->GetName().c_str(), "GameModeRestrictions") != 0) return;
  const utField* lap = r->GetField(zorString("LapLimit"));
  // A lap limit left at its default does not touch the player's setting.
  if (lap && !lap->IsDefault()) {
    int32_t laps = 0;
    lap->GetValue(laps);
    mgOptions::SetRaceLapLimit(laps);
  }
  const char handling = FirstLetter(*r, "Handling");
  reCarPhysicsWorkshopManager* workshops = reCarPhysicsWorkshopManager::s_instance;
  reCarPhysicsWorkshop* workshop =
      handling && workshops && workshops->GetPlayerCount() > 0 ? workshops->GetPlayerWorkshop(0) : nullptr;
  if (workshop && handling == 'e') workshop->SetCarHandling(2);
  // 'i' is a minimum: handling 0 becomes 1, while 1 and 2 stay. 'e' above sets 2 whatever the
  // player chose.
  if (workshop && handling == 'i' && workshop->m_handling == 0) workshop->SetCarHandling(1);
  const char ai = FirstLetter(*r, "AiDifficulty");
  if (ai == 'h') mgOptions::SetAIDifficulty(2);
  // The same minimum rule: 'm' or 'n' lifts difficulty 0 to 1 and leaves a higher one, while 'h'
  // sets 2 outright.
  if ((ai == 'm' || ai == 'n') && mgOptions::GetAIDifficulty() == 0) mgOptions::SetAIDifficulty(1);
  // These three are written in every case, so a restriction object that lacks the field switches
  // the option off.
  mgOptions::SetDamage(BoolField(*r, "Damage") ? 2 : 0);
  mgOptions::SetTyreWear(BoolField(*r, "TyreWear") ? 1 : 0);
  mgOptions::SetFuel(BoolField(*r, "Fuel") ? 1 : 0);
  // Any other letter, or a field left at its default, keeps the weather as it is.
  const char weather = FirstLetter(*r, "Weather");
  if (weather == 'v') mgOptions::SetWeatherType(2);
  if (weather == 'w') mgOptions::SetWeatherType(1);
  if (weather == 'd') mgOptions::SetWeatherType(0);
}

void mgMetaGame::SetPostRaceScreenName(const zorString& name) { m_data->postRaceScreenName = name; }
void mgMetaGame::SetGhostControllersPerPlayer(int32_t n) { m_data->ghostControllersPerPlayer = n; }
int32_t mgMetaGame::GetGhostControllersPerPlayer() const { return m_data->ghostControllersPerPlayer; }
void mgMetaGame::SetLink(bool link) { m_data->link = link; }
bool mgMetaGame::GetLink() const { return m_data->link; }
void mgMetaGame::SetLocked(bool locked) { m_data->locked = locked; }
bool mgMetaGame::IsLocked() const { return m_data->locked; }
void mgMetaGame::SetAllowAceDifficulty(bool allow) { m_data->allowAceDifficulty = allow; }
bool mgMetaGame::AllowAceDifficulty() const { return m_data->allowAceDifficulty; }
void mgMetaGame::SetAllowDevelopedCars(bool allow) { m_data->allowDevelopedCars = allow; }
bool mgMetaGame::AllowDevelopedCars() const { return m_data->allowDevelopedCars; }
void mgMetaGame::SetPlayerCount(int32_t n) { m_data->playerCount = n; }
int32_t mgMetaGame::GetPlayerCount() const { return m_data->playerCount; }
mgOptions* mgMetaGame::GetOptions() const { return mgOptions::s_instance; }

// ---------------------------------------------------------------------------
// Records

bool mgMetaGame::LoadNormalisedEntrantPlacements(const utConfiguration* configuration) {
  if (!configuration) return false;
  mgWorld* world = mgWorld::s_instance;
  for (const utObject* o : configuration->GetObjects()) {
    if (zorStringCompareNoCase(o->GetName().c_str(), "Entrant") != 0) continue;
    const utField* f = o->GetField(zorString("ShortName"));
    zorString shortName;
    if (f) f->GetValue(shortName);
    mgDriver* driver = world ? world->GetDriver(shortName) : nullptr;
    mgEntrant* entrant = GetEntrant(driver);
    if (!entrant) return false;
    entrant->SerialiseCustomPlacement(o);
  }
  return true;
}

bool mgMetaGame::SerialiseEntrantCustomPlacements(bqSerialiser& s) {
  s.BeginBlock("mgMetaGame::SerialiseEntrantCustomPlacements");
  int version = 1;
  qlSerialise(s, version, "Version");
  if (version != 1) zorFATAL("Attempted to load obsolete entrant data!");
  int count = m_data->entrantCount;
  qlSerialise(s, count, "EntrantCount");
  for (int i = 0; i < count; ++i) {
    // The test is against the slots and not entrantCount. Entries beyond them are read into a
    // scratch entrant so that the stream stays in step: of 25 entries, 22 go to slots and 3 are
    // dropped.
    if (i < static_cast<int>(m_data->entrants.size())) {
      m_data->entrants[static_cast<size_t>(i)].SerialiseCustomPlacement(s);
    } else {
      mgEntrant scratch;
      scratch.SerialiseCustomPlacement(s);
    }
    if (!s.Good()) break;
  }
  s.EndBlock();
  return true;
}

// Reads or writes depending on the stream, through the same statements. Any change to the order or
// number of calls changes the record's format.
bool mgMetaGame::Serialise(bqSerialiser& s) {
  InternalData& d = *m_data;
  const bool reading = s.IsInput();
  s.BeginBlock("mg");
  int version = 10;
  qlSerialise(s, version, "Version");
  qlSerialise(s, d.locked, "Locked");
  qlSerialise(s, d.allowDevelopedCars, "AllowDevelopedCars");
  qlSerialise(s, d.allowAceDifficulty, "AllowAceDifficulty");
  qlSerialise(s, d.entrantLimit, "EntrantLimit");
  int raceCount = d.raceCount;
  qlSerialise(s, raceCount, "RaceCount");
  // The count may come from the stream and is about to bound a loop over the slots, so it is
  // checked before it is stored.
  if (raceCount < 0 || raceCount > c_raceSlots) {
    const zorString mode = mgMetaGameManager::GameTypeString(GetType());
    zorFATAL("mgMetaGame::Serialise -- %s record holds %d races (at most %d)\n", mode.c_str(), raceCount, c_raceSlots);
  }
  d.raceCount = raceCount;
  if (d.races.size() < c_raceSlots) d.races.resize(c_raceSlots, mgRace(mgRace::Type_None));
  for (int32_t i = 0; i < d.raceCount; ++i) {
    d.races[static_cast<size_t>(i)].Serialise(s);
    d.races[static_cast<size_t>(i)].SetIndex(i);
  }

  mgWorld* world = mgWorld::s_instance;
  // A mode's own team list takes the place of the world's. The record is read with the teams that
  // exist at that moment, so they must match those present when it was written.
  std::vector<mgTeam*>* custom = GetCustomTeams();
  const int32_t worldTeams = custom ? static_cast<int32_t>(custom->size()) : world ? world->GetTeamCount() : 0;
  auto team = [&](int32_t id) -> mgTeam* {
    return custom ? (*custom)[static_cast<size_t>(id)] : world->GetTeam(id);
  };
  int teamCount = 0;
  for (int32_t id = 0; id < worldTeams; ++id) {
    const mgTeam* t = team(id);
    if (t && t->GetID() != -1) ++teamCount;
  }
  qlSerialise(s, teamCount, "TeamCount");

  int current = d.currentRace;
  // A series saved after its race session has started is recorded as being at the next race,
  // wrapping at the end. With 17 races and race 16 under way, (16 + 1) % 17 gives 0. Only the
  // written value moves on; the running mode keeps its current race. The raceCount test prevents a
  // division by zero.
  if (!reading && IsRaceSeries() && mgMetaGameHooks::s_racePhaseExists && mgMetaGameHooks::s_racePhaseExists() &&
      s_instance && s_instance->GetType() == GetType() && d.raceCount > 0) {
    const int32_t k = mgRaceHooks::RaceSessionStarted() ? 1 : 0;
    current = (d.currentRace + k) % d.raceCount;
  }
  qlSerialise(s, current, "CurrentRace");
  // A recorded -1 leaves the current race as it was.
  if (reading && current != -1) d.currentRace = current;

  for (int32_t id = 0; id < worldTeams; ++id) {
    mgTeam* t = team(id);
    if (t && t->GetID() != -1) t->Serialise(s);
  }

  int entrantCount = d.entrantCount;
  qlSerialise(s, entrantCount, "EntrantCount");
  if (entrantCount < 0 || entrantCount > c_entrantSlots) {
    const zorString mode = mgMetaGameManager::GameTypeString(GetType());
    zorFATAL("mgMetaGame::Serialise -- %s record holds %d entrants (at most %d)\n", mode.c_str(), entrantCount,
             c_entrantSlots);
  }
  d.entrantCount = entrantCount;
  if (d.entrants.size() < c_entrantSlots) d.entrants.resize(c_entrantSlots);
  for (int32_t i = 0; i < d.entrantCount; ++i) {
    mgEntrant& e = d.entrants[static_cast<size_t>(i)];
    e.Serialise(s);
    // The slot index must be the ID again after loading, whatever ID the entrant held before.
    e.ReleaseID();
    e.SetID(i);
  }

  // Shutdown() leaves this vector empty; the record has exactly four counts, so the size is
  // restored first.
  d.entrantTypeCounts.resize(4, 0);
  s.TextLabel("EntrantTypeCount");
  for (int32_t& c : d.entrantTypeCounts) s.Serialise(c);
  s.TextNewLine();
  qlSerialise(s, d.playerEntrantCount, "PlayerEntrantCount");
  qlSerialise(s, d.link, "Link");
  qlSerialise(s, d.playerCount, "PlayerCount");
  qlSerialise(s, d.ghostControllersPerPlayer, "GhostControllersPerPlayer");
  s.TextLabel("p");
  for (int32_t id = 0; id < c_entrantSlots; ++id) {
    for (int32_t place = 0; place < c_places; ++place) {
      // Passes through an int in both directions. The value fits back into int8_t because
      // AddPlacingToTally() stops at 127.
      int v = d.placingTally[id][place];
      s.Serialise(v);
      d.placingTally[id][place] = static_cast<int8_t>(v);
    }
    s.TextNewLine();
  }
  s.EndBlock();
  // Standings are not part of the record. They are worked out again from the points and tallies,
  // for the current mode.
  if (s_instance) s_instance->UpdateStandings();
  return true;
}
