#include "ingame/UI_GameScreens.h"

#include "ingame/UI_ScreenInGameFuel.h"
#include "ingame/UI_ScreenInGamePauseAndOptions.h"
#include "ingame/UI_ScreenInGamePits.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "ingame/UI_ScreenInGameSession.h"
#include "ingame/UI_ScreenMenu.h"
#include "ingame/UI_ScreenOptionsMenu.h"
#include "ui/UI_System.h"

void uiAddGameScreens(zdFactory<zdScreen>& factory) {
  AddFactoryMethod_uiScreenMenu(factory);
  AddFactoryMethod_uiScreenOptionsMenu(factory);
  AddFactoryMethod_uiScreenPauseMenu(factory);
  AddFactoryMethod_uiScreenPostRaceMenu(factory);
  AddFactoryMethod_uiScreenNameEntry(factory);
  AddFactoryMethod_uiScreenSessionMenu(factory);
  AddFactoryMethod_uiScreenSessionShow(factory);
  AddFactoryMethod_uiScreenFuelAndTyreMenu(factory);
  AddFactoryMethod_uiScreenFuelAndTyreMenu2P(factory);
  AddFactoryMethod_uiScreenInGamePits(factory);
}

void uiInstallGameScreens() { uiSystem::s_addGameScreens = &uiAddGameScreens; }
