#pragma once
// The script language of `z8tool sound-script` (docs/sound-script.md), read
// apart from the sound system it drives: z8ParseSoundScript checks each
// line's call and arguments against the calls the command knows and touches
// nothing else, so a script can be read without a disc or a started system.

#include <string>
#include <vector>

// Which part of the sound system a line calls: it says which checks of the
// system's state the command makes before the call.
enum class z8SoundOwner { Frames, Function, Facade, Interface, Music, Themes, Radio, Other };

struct z8SoundCall {
  int line = 0;      // its number in the script, from 1
  std::string text;  // its words one space apart, as the command echoes it
  z8SoundOwner owner = z8SoundOwner::Other;
  int call = -1;  // the known call it names (the command's table); -1 when refused or `frames`
  // The arguments, as the call reads them.
  float number = 0;        // seconds, a loudness, a frame rate or a delay
  int integer = 0;         // a count, switch, listener, event, tune part or buffer size
  std::string name;        // a tone, album, stream or tone library
  bool hasNumber = false;  // `Startup` and `frames` were given their optional number
  // Why the line is refused (null when it is understood), and whether that is
  // said before the command looks at the sound system's state.
  const char* error = nullptr;
  bool errorFirst = false;
  bool needsStarted = true;  // refused until soSoundSystem::Startup has run
};

// The lines of a script that hold a call (comments and blank lines dropped),
// each checked; true when every line is understood.
bool z8ParseSoundScript(const std::string& text, std::vector<z8SoundCall>* calls);
