#pragma once
// Applies scenario files to the game modes: each top-level object of a text
// scenario (".scn") or a data-dictionary one (".tdb") goes to the aspect
// registered for its type name. Outside a race the aspects fill a game
// mode's races and entrants; during one they set up the running race.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "game/RE_Time.h"

class mgMetaGame;
class tjObject;
class utObject;

class mgScenarioAspect {
 public:
  virtual ~mgScenarioAspect() {}
  virtual zorString GetTypeName() const = 0;
  virtual void Initialise() {}
  virtual void Apply(const tjObject* /*object*/) {}
  virtual void ApplyPreGame(const utObject* /*object*/, mgMetaGame* /*game*/) {}
  virtual void ApplyInGame(const utObject* /*object*/) {}

  // The file being applied, for messages ("" between loads).
  static zorString s_fileName;
};

class mgScenarioLoader {
 public:
  mgScenarioLoader() { m_aspects.reserve(30); }
  virtual ~mgScenarioLoader();

  // A null game is the running one. Initialise is called on every aspect
  // before and after the file when asked. Fatal for a name with neither
  // ".tdb" nor ".scn" in it.
  void Load(const zorString& fileName, mgMetaGame* game, bool initialise);
  void LoadConfiguration(const zorString& fileName, mgMetaGame* game);
  void LoadTrumel(const zorString& fileName);
  void RegisterScenarioAspect(mgScenarioAspect* aspect) { m_aspects.push_back(aspect); }
  // By type name, any case; null when none.
  mgScenarioAspect* FindAspect(const zorString& typeName) const;
  static bool InGame();

 private:
  mgScenarioLoader(const mgScenarioLoader&) = delete;
  mgScenarioLoader& operator=(const mgScenarioLoader&) = delete;
  std::vector<mgScenarioAspect*> m_aspects;  // owned
};

class mgScenarioAspectGeneral : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("General"); }
  void ApplyPreGame(const utObject* object, mgMetaGame* game) override;
};

class mgScenarioAspectCreateGame : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("CreateGame"); }
  void ApplyPreGame(const utObject* object, mgMetaGame* game) override;
};

class mgScenarioAspectRace : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("Race"); }
  void Initialise() override { m_raceCounter = -1; }
  // Fatal for a RaceType letter other than Q, A, C, R, G, W, T and for a
  // Track the world lacks.
  void ApplyPreGame(const utObject* object, mgMetaGame* game) override;
  int32_t m_raceCounter = -1;
};

class mgScenarioAspectEntrant : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("Entrant"); }
  void Initialise() override { m_entrantCounter = -1; }
  void Apply(const tjObject* object) override;
  void ApplyPreGame(const utObject* object, mgMetaGame* game) override;
  // Objects beyond the running game's entrants are passed over.
  void ApplyInGame(const utObject* object) override;
  int32_t m_entrantCounter = -1;
};

class mgScenarioAspectTimetrialRace : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("TimetrialRace"); }
  void Apply(const tjObject* object) override;
};

class mgScenarioAspectSimpleRace : public mgScenarioAspect {
 public:
  zorString GetTypeName() const override { return zorString("SimpleRace"); }
  void Apply(const tjObject* object) override;
};

// The loader the world owns: the seven aspects.
class mgGameScenarioLoader : public mgScenarioLoader {
 public:
  mgGameScenarioLoader();
};
