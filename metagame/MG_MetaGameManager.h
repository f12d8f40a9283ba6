#pragma once
// The game-wide owner of the sixteen game modes, the options and the reward
// catalogue; it knows which mode is current.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/UT_Configuration.h"
#include "sound/SO_SoundHooks.h"

class bqSerialiser;
class mgMetaGame;
class mgOptions;
class mgOptionsManager;
class mgRace;
class mgRewardManager;

namespace mgUtilities {
// The type a name gives (any case); another name gives 0.
int32_t GameType(const zorString& name);
// The default race type of a game type; fatal from 15 on.
int32_t RaceType(int32_t gameType);
}  // namespace mgUtilities

// The sound's questions the meta-game answers. Owners of the other hooks
// derive from this object's class; the manager installs one.
class mgMetaGameSoundHooks : public soSoundHooks {
 public:
  int GetNextMusicTrack() const override;
  void SetNextMusicTrack(int track) override;
};

class mgMetaGameManager {
 public:
  static const int32_t c_gameTypeCount = 16;
  static const char* const c_defaultRecordsFile;

  mgMetaGameManager();
  ~mgMetaGameManager();

  void AddMetaGame(mgMetaGame* game);
  void StartupMetaGame(int32_t gameType);
  void ActivateWithExistingState(int32_t gameType);
  void ShutdownMetaGame();
  // 16: in the current mode, which must exist.
  mgRace* FindRace(const zorString& key, int32_t gameType);
  bool SerialiseGame(bqSerialiser& s);
  void LoadDefaultSettings();
  // The default records file's text from a serialiser into a table (the
  // world's when null).
  void LoadDefaultRecords(bqSerialiser& s, mgRecordManager* tables);
  // The type's first accepted name; "None" for 16.
  static zorString GameTypeString(int32_t gameType);

  mgMetaGame* GetMetaGame(int32_t gameType) const;
  const std::vector<mgMetaGame*>& GetMetaGames() const { return m_metaGames; }
  int32_t GetCurrentType() const { return m_currentType; }
  int32_t GetLastChallengeType() const { return m_lastChallengeType; }
  mgOptions* GetOptions() const { return m_options; }
  mgOptionsManager* GetOptionsManager() const { return m_optionsManager; }
  mgRewardManager* GetRewardManager() const { return m_rewardManager; }

  static mgMetaGameManager* s_instance;

 private:
  mgMetaGameManager(const mgMetaGameManager&) = delete;
  mgMetaGameManager& operator=(const mgMetaGameManager&) = delete;
  void MakeCurrent(int32_t slot);

  std::vector<mgMetaGame*> m_metaGames;  // owned
  int32_t m_currentType;
  mgOptions* m_options;
  mgOptionsManager* m_optionsManager;
  mgRewardManager* m_rewardManager;
  int32_t m_lastChallengeType;
  mgMetaGameSoundHooks m_soundHooks;
};
