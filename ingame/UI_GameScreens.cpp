#include "ingame/UI_GameScreens.h"

#include "ingame/UI_ScreenInGamePits.h"
#include "ingame/UI_ScreenMenu.h"
#include "ingame/UI_ScreenOptionsMenu.h"
#include "ui/UI_System.h"

void uiAddGameScreens(zdFactory<zdScreen>& factory) {
  AddFactoryMethod_uiScreenMenu(factory);
  AddFactoryMethod_uiScreenOptionsMenu(factory);
  AddFactoryMethod_uiScreenInGamePits(factory);
}

void uiInstallGameScreens() { uiSystem::s_addGameScreens = &uiAddGameScreens; }
