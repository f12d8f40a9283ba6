#pragma once
// The race harness's race rules: the rules, the car-event listeners and the
// console listener subscribed and switched as the race session will
// (--race quick|weekend), updated where the race runs its scripts, over a
// small stand-in for the race object and the game. It prints what the
// rules decide ('rule F C WHAT') and every message the viewed car's console
// receives ('console F V "TEXT"'), and hands the messages on to the HUD.
#include <functional>
#include <string>
#include <vector>

class coStateManager;
class mgRaceStandings;
class reCar;
class reEntrant;
struct z8RaceHud;
struct z8RaceStartLights;

struct z8RaceRules;
// "quick" or "weekend"; false for another word.
bool z8RaceRulesParse(const std::string& race, bool* quick);
// After the timing's start (its car events and standings); subject: the car
// the view follows.
// The race object, made before the cars: it makes them (null: no car events
// to register them with). ANSWERS: it answers the layers below as the race
// (with --race); else it only makes and registers the cars.
z8RaceRules* z8RaceRulesCreate(bool quick, bool answers);
// Entrant INDEX's car, made and registered by the race (its race status, the
// race's standings, the car events).
reCar* z8RaceRulesAddEntrant(z8RaceRules* rules, int index);
mgRaceStandings* z8RaceRulesStandings(z8RaceRules* rules);
// The field as the harness drives it: the subject, the laps, the frame.
bool z8RaceRulesStart(z8RaceRules* rules, const std::vector<reCar*>& cars, reCar* subject, int laps, float frameTime);
// Where the race runs its scripts: after the standings and the state
// managers, before the car events' update.
void z8RaceRulesScripts(z8RaceRules* rules, long frame);
// After the frame's simulation: the console's new messages printed and
// handed to the subject car's HUD (null: none).
void z8RaceRulesFrame(z8RaceRules* rules, long frame, z8RaceHud* hud);
void z8RaceRulesStop(z8RaceRules* rules);
// The race object itself, once its cars are gone: their race statuses are
// its own.
void z8RaceRulesDelete(z8RaceRules* rules);

// The race's sessions over the timing's session states: registered, the
// first used one at or after firstSession begun ('session F ID start', the
// sessions it simulates 'session F ID simulated', each placement 'grid P C'
// a car then placeOnGrid, the start lights 'lights F N'). gameplay: the
// demo's game-play time-out in seconds, which times the race session.
// afterEventsInitialise: the harness's own car-event logs, subscribed again
// each time a session start empties the lists.
bool z8RaceRulesBeginSessions(z8RaceRules* rules, coStateManager* states, int firstSession, float gameplay,
                              std::function<void()> placeOnGrid, std::function<void()> afterEventsInitialise);
// The start script's lights go to the track's sets and the HUD's gantry
// (null: printed only).
// The general generator's seed for the race's start-up (--seed).
void z8RaceRulesSetSeed(z8RaceRules* rules, long seed);
void z8RaceRulesSetStartLights(z8RaceRules* rules, z8RaceStartLights* lights);
// GoToSession (id, true), as the session menu asks it.
void z8RaceRulesGoTo(z8RaceRules* rules, int session);
// The end of the frame: a session change asked for while the scripts ran.
void z8RaceRulesEndFrame(z8RaceRules* rules);
// The current session's id (-1 without the race's sessions).
int z8RaceRulesSessionID(const z8RaceRules* rules);
// The run's end: the current session ends ('session F ID stop', then
// 'result P C BEST' a place).
void z8RaceRulesEnd(z8RaceRules* rules);

// What the in-race standings screen asks for.
constexpr float c_standingsAcceleration = 1700.0f;
// Time accelerates at the frame (-1: never), as the standings screen asks.
void z8RaceRulesAccelerateAt(z8RaceRules* rules, long frame);
// At the start of the timing's frame, after its clock: while time is
// accelerated the real-time simulator's tick replaces the frame's timing
// (true), and a line 'sim F C LAP TIME' shows each simulated lap.
bool z8RaceRulesAcceleratedStep(z8RaceRules* rules, long frame);
// Whether the cars stand this frame.
bool z8RaceRulesAccelerated(const z8RaceRules* rules);

// "qualifying"; false for another word.
bool z8RaceRulesParseSimulate(const std::string& session);
// A simulated qualifying over the meta-game's first cars entrants on the
// world's track (its reference lap from the folder when not loaded): their
// starting places from the generated best laps, a line 'grid P C BEST' for
// each place (C: the entrant index, which is the car's). False when the
// track has no reference lap.
bool z8RaceRulesSimulateQualifying(const std::string& folder, const std::string& track, int cars);
