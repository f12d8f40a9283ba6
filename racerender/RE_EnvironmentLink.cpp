/*
 * Holds the installed link, null at start, and one track record built on first use.
 */
#include "racerender/RE_EnvironmentLink.h"

#include "racerender/GX_TrackInfo.h"

reEnvironmentLink* reEnvironmentLink::s_installed = nullptr;

gxTrackInfo& reEnvironmentLink::TrackInfo() {
  static gxTrackInfo s_trackInfo;
  return s_trackInfo;
}
