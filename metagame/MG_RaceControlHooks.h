#pragma once
// The meta-game's answers to race control: the game type, the player's
// handling mode, the current track's shortcut values, the entrants' pit-stop
// plans and who the human players are. The manager installs them while it
// lives.
void mgInstallRaceControlHooks();
void mgRemoveRaceControlHooks();
