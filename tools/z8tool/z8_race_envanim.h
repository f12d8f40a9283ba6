#pragma once
// The race's moving scenery in the tools (race_envanim.cpp), made as the
// race's start-up makes it: the environment animations of the drawn track
// (its blimp, and its helicopter over a helicopter camera of its own that
// follows the leader), the crowd flags over the track's crowd points
// (after the effects have loaded them) and the knock-over signs. Each frame
// after the cars' post-collision step the signs, the animations and the
// flags step, counting flags waving and signs knocked since the session
// began. Without pictures there is
// no track scene: nothing is made and the counts stay 0.
#include <string>
#include <vector>

class reCar;
class reEnvironmentAnimationManager;
class z8RaceRender;
struct z8RaceEnvAnim;

struct z8RaceEnvAnimCounts {
  int flags = 0;  // visible flags
  int signs = 0;  // signs knocked (flying, settling or gone)
};

z8RaceEnvAnim* z8RaceEnvAnimStart(const std::string& track, const std::vector<reCar*>& field, z8RaceRender* render,
                                  float frameTime);
void z8RaceEnvAnimFrame(z8RaceEnvAnim* env, float frameTime);
z8RaceEnvAnimCounts z8RaceEnvAnimGetCounts(const z8RaceEnvAnim* env);
// The session's end: every sign stands again.
void z8RaceEnvAnimEndSession(z8RaceEnvAnim* env);
void z8RaceEnvAnimStop(z8RaceEnvAnim* env);
// The manager others add their controllers to; null without a track scene.
reEnvironmentAnimationManager* z8RaceEnvAnimManager(z8RaceEnvAnim* env);
