/*
 * Plays movies inside UI screens, as a small track preview or over the full screen. The preview
 * shows a still at once; SetTrackImage starts a countdown, Update runs it down and calls
 * ChangeVideo, and Render switches from the still to the movie once the stream has a texture. The
 * full-screen item creates its stream on moving in, and its m_finished flag, set by Update or
 * ProcessInput, makes ProcessInput answer with the command that leaves the screen. Both place
 * their rectangle lazily in Render, and wait for the disc around creating and deleting streams.
 */
#include "ui/UI_ItemFMV.h"

#include <string>

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"
#include "shell/SH_BootStrapDemo.h"
#include "sound/RE_MusicManager.h"
#include "sound/SO_MusicManager.h"
#include "ui/FMV_System.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_System.h"

const char* const uiItemFMV::Type = "UIItemFMV";
const char* const uiItemFMV::TrackImageDir = "ui/pregame/tracks/";
const char* const uiItemFMV::c_TrackFMVDir = "ui/pregame/fmv/";
const char* const uiItemFMV::c_TrackFMVSuffex = ".m2v";
// Indexed by track number like the codes below; only track 8 has a movie, so its path becomes
// "ui/pregame/fmv/8.m2v".
const uint8_t uiItemFMV::c_TrackHasFMV[18] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Entries 1 and 9 hold the same code, so both tracks ask the archive for the same still.
const char* const uiItemFMV::c_TrackCodes[18] = {"ITA", "MAL", "AUS", "AUT", "BEL", "SPA", "JPN", "MON", "RSM",
                                                 "MAL", "BRA", "CAN", "EUR", "FRA", "GBR", "GER", "HUN", "USA"};

const char* const uiItemFullScreenFMV::Type = "uiItemFullScreenFMV";
const char* const uiItemFullScreenFMV::c_FMVDir = "ui/intro/fmv/";
const char* const uiItemFullScreenFMV::c_FMVRegionPalDir = "p";
const char* const uiItemFullScreenFMV::c_FMVRegionNtscDir = "n";
const char* const uiItemFullScreenFMV::c_TrackFMVSuffix = ".pss";

void AddFactoryMethod_uiItemFMV(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemFMV>(factory); }
void AddFactoryMethod_uiItemFullScreenFMV(zdFactory<zdItem>& factory) {
  zdAddFactoryMethod<uiItemFullScreenFMV>(factory);
}

namespace {
const uint32_t c_fmvOpaqueWhite = 0xFFFFFFFFu;
const qlRenderState c_fmvTextureFilter = qlRenderState(7);
const qlRenderState c_fmvDitherMode = qlRenderState(23);

// The parameter w is the vertical texture coordinate, since v already names the vertex.
void FmvCorner(qlScreenVertex& v, float x, float y, float u, float w) {
  v.x = x;
  v.y = y;
  v.colour = c_fmvOpaqueWhite;
  v.u = u;
  v.v = w;
}

bool FmvDemoEnding() { return shBootStrapDemo::GetInstance()->IsDemoEnded(); }

// Without the region object the answer is false, so callers fall to the 60 Hz side.
bool FmvPal() { return reRegionAndBroadcast::s_instance && reRegionAndBroadcast::s_instance->m_broadcast == 1; }

// 50 Hz output: PAL without its 60 Hz mode.
bool Fmv50Hz() { return FmvPal() && !reRegionAndBroadcast::s_instance->m_pal60Hz; }

qlDisplayModeInfo FmvDisplay(const zdItem& item) {
  qlRenderDeviceBase* device = item.GetParentScreen() ? item.GetParentScreen()->GetDevice() : nullptr;
  if (!device) return qlDisplayModeInfo();
  return device->GetDisplayModeInfo(device->GetDisplayMode());
}

mlVector2D FmvVideoOffset(const zdItem& item) {
  mlVector2D offset(0.0f, 0.0f);
  if (item.GetParentScreen() && item.GetParentScreen()->GetParentSystem())
    item.GetParentScreen()->GetParentSystem()->GetVideoModeOffset(offset);
  return offset;
}

// The render state that makes the device send its dither settings again.
void FmvResendDither(const zdItem& item) {
  qlRenderDeviceBase* device = item.GetParentScreen() ? item.GetParentScreen()->GetDevice() : nullptr;
  if (!device) return;
  // Whatever was set before, writing 2 first makes the write of 3 a change of value; 3 is what
  // stays set.
  device->SetRenderState(c_fmvDitherMode, 2);
  device->SetRenderState(c_fmvDitherMode, 3);
}
}  // namespace

// ---------------------------------------------------------------- preview

uiItemFMV::uiItemFMV() {}

uiItemFMV::~uiItemFMV() {
  // A stream can still be here after the move out, which keeps it while the demo is ending.
  if (m_stream) fmvSystem::DeleteStream(m_stream);
}

void uiItemFMV::ExecTransition_MoveIn() {
  // The still is laid out with y pointing up: its lower edge, at y - 256, takes v = 1 and its
  // upper edge v = 0.
  const float y = uiLayouts::GetYPoint(1);
  FmvCorner(m_stillCorner[0], uiLayouts::GetXPoint(0), y - 256.0f, 0.0f, 1.0f);
  FmvCorner(m_stillCorner[1], uiLayouts::GetXPoint(3), y, 1.0f, 0.0f);
}

void uiItemFMV::SetTrackImage(int track) {
  // The track indexes the 18-entry tables and m_stills without further checks, so the range is
  // enforced here.
  if (track < 0 || track >= 18) zorFATAL("uiItemFMV::SetTrackImage: track %d is not one of 0 to 17", track);
  m_track = track;
  // Render goes back to the still at once, even while an older stream exists; for a track with a
  // movie, ChangeVideo replaces that stream when the delay ends.
  m_movieOn = false;
  if (c_TrackHasFMV[track]) {
    m_delay = 1.0f;
    m_moviePath = zorString(c_TrackFMVDir) + std::to_string(track).c_str() + c_TrackFMVSuffex;
  } else {
    m_delay = -1.0f;
    m_moviePath.clear();
    if (m_stream && !FmvDemoEnding()) {
      fmvSystem::DeleteStream(m_stream);
      m_stream = nullptr;
    }
  }
}

void uiItemFMV::Update(float seconds) {
  g_waitForEvenVsync = false;
  if (m_delay > 0.0f) {
    // A delay of zero or less means nothing is pending, so the movie starts once per
    // SetTrackImage: from 1.0, two steps of 0.5 reach 0 and start it, and the next step skips this
    // block.
    m_delay -= seconds;
    // A delay that runs down to exactly zero starts the movie too.
    if (m_delay <= 0.0f) {
      ChangeVideo(m_moviePath);
      m_moviePlaced = false;
    }
  }
  fmvSystem::Update();
}

void uiItemFMV::ChangeVideo(const zorString& path) {
  // The old stream has to go first, because fmvSystem allows only one at a time.
  if (m_stream) {
    fmvSystem::DeleteStream(m_stream);
    m_stream = nullptr;
  }
  utWaitUntilCDIsAvailableForEE();
  m_moviePath = path;
  m_stream = fmvSystem::CreateStream(path, FmvPal() ? 50.0f : 60.0f, 327680, 0);
  m_movieOn = true;
  m_stream->Play(true);
}

void uiItemFMV::SetLayOut() {
  fmvStreamProperties p;
  // Returning here leaves m_moviePlaced false, so Render tries the layout again on its next call.
  if (!m_stream || !m_stream->GetProperties(p)) return;
  const float h = float(FmvDisplay(*this).height);
  // The movie is drawn with y pointing down, so the layout point is flipped to cover the still.
  // With a height of 448 and a layout y of 300, the still spans 44 to 300 upwards and the movie
  // 148 to 404 downwards, which is the same area.
  const float y = h - uiLayouts::GetYPoint(1);
  FmvCorner(m_movieCorner[0], uiLayouts::GetXPoint(0), y, 0.0f, 0.0f);
  FmvCorner(m_movieCorner[1], uiLayouts::GetXPoint(3), y + 256.0f, p.uExtent, p.vExtent);
  m_moviePlaced = true;
}

void uiItemFMV::Render() {
  qlRenderDeviceBase* device = GetParentScreen() ? GetParentScreen()->GetDevice() : nullptr;
  qlTexture* movie = m_stream ? m_stream->GetTexture() : nullptr;
  if (movie && m_movieOn && device) {
    if (!m_moviePlaced) SetLayOut();
    device->SetTexture(0, movie);
    const mlVector2D offset = FmvVideoOffset(*this);
    // The offset is taken from copies; subtracting it from m_movieCorner itself would shift the
    // movie further on every frame.
    qlScreenVertex tl = m_movieCorner[0], br = m_movieCorner[1];
    tl.x -= offset.x, tl.y -= offset.y, br.x -= offset.x, br.y -= offset.y;
    // The filter is saved and put back so that the preview's setting doesn't reach whatever is
    // drawn next.
    const int filter = device->GetRenderState(c_fmvTextureFilter);
    device->SetRenderState(c_fmvTextureFilter, 0);
    qlRenderScheme* scheme = device->GetRenderScheme();
    if (scheme && scheme->GetDisplayFieldType() == 1) tl.y -= 1.0f, br.y -= 1.0f;
    device->RenderRect(tl, br);
    device->SetRenderState(c_fmvTextureFilter, filter);
  } else if (qlImmediate::GetDevice()) {
    qlImmediate::SetTexture(m_stills[m_track]);
    m_stillCorner[0].v = 1.0f;
    m_stillCorner[1].v = 0.0f;
    qlImmediate::RenderRect(m_stillCorner[0], m_stillCorner[1]);
    qlImmediate::SetTexture(nullptr);
  }
  if (qlImmediate::GetDevice()) {
    qlImmediate::SetLineColor(qlColorGrey);
    // Runs along the lower edge of the still's rectangle, whether the still or the movie was
    // drawn.
    qlImmediate::RenderLine(m_stillCorner[0].x, m_stillCorner[0].y, m_stillCorner[1].x, m_stillCorner[0].y - 1.0f);
  }
}

void uiItemFMV::ExecTransition_MoveOut() {
  if (m_stream && !FmvDemoEnding()) {
    fmvSystem::DeleteStream(m_stream);
    m_stream = nullptr;
  }
  utWaitUntilCDIsAvailableForEE();
  // Cancels a countdown that is still running, so a later Update can't start a movie for a screen
  // that has moved out.
  m_delay = -1.0f;
  FmvResendDither(*this);
}

bool uiItemFMV::LoadResources() {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiItemFMV::LoadResources -- Invalid texture archive.");
  for (int i = 0; i < 18; ++i) m_stills[i] = archive->GetTexture((zorString(TrackImageDir) + c_TrackCodes[i]).c_str());
  return zdItem::LoadResources();
}

bool uiItemFMV::UnloadResources() {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiItemFMV::UnloadResources -- Invalid texture archive.");
  for (int i = 0; i < 18; ++i) {
    // Stills are removed from the archive by name, so the names must be built exactly as in
    // LoadResources.
    archive->DeleteTexture((zorString(TrackImageDir) + c_TrackCodes[i]).c_str());
    m_stills[i] = nullptr;
  }
  return zdItem::UnloadResources();
}

// ---------------------------------------------------------------- full screen

uiItemFullScreenFMV::uiItemFullScreenFMV() {}

uiItemFullScreenFMV::~uiItemFullScreenFMV() {
  if (m_stream) fmvSystem::DeleteStream(m_stream);
}

void uiItemFullScreenFMV::TrumelToZandor() {
  zdItemActive::TrumelToZandor();
  // A layout type without the field is a data error naming the item.
  m_movieFilename = GetTjData(m_tjObject, "m_movieFilename").GetDataString();
}

void uiItemFullScreenFMV::serialiseData(bqSerialiser& s) {
  zdItemActive::serialiseData(s);
  s.StringData(m_movieFilename);
  // The line break only matters when writing; reading skips it.
  if (!s.IsInput()) s.TextNewLine();
}

void uiItemFullScreenFMV::GetVersion(zorString& version) const {
  zdItem::GetVersion(version);
  addVersionNumberToString(version, c_version);
}

bool uiItemFullScreenFMV::serialiseCheck(zorString& version) {
  return serialiseCheckTest(version, c_version) && zdItem::serialiseCheck(version);
}

bool uiItemFullScreenFMV::LoadResources() { return zdItem::LoadResources(); }
bool uiItemFullScreenFMV::UnloadResources() { return zdItem::UnloadResources(); }

void uiItemFullScreenFMV::ExecTransition_MoveIn() {
  LoadResources();
  // Both music players are shut down before the wait, so that the movie doesn't have to share the
  // disc with them.
  reMusicManager::Stop();
  if (soMusicManager::s_instance) soMusicManager::s_instance->Close();
  utWaitUntilCDIsAvailableForEE();
  const bool fifty = Fmv50Hz();
  // PAL in its 60 Hz mode counts as 60 Hz here and takes the "n" files. The prefix goes in front
  // of the name without a slash: a movie "intro" at 50 Hz is "ui/intro/fmv/pintro.pss".
  m_regionPrefix = fifty ? c_FMVRegionPalDir : c_FMVRegionNtscDir;
  m_path = zorString(c_FMVDir) + m_regionPrefix + m_movieFilename + c_TrackFMVSuffix;
  // While the demo is ending no stream is made; Render then draws nothing, and Update can't see an
  // end of the movie.
  if (!FmvDemoEnding()) {
    m_stream = fmvSystem::CreateStream(m_path, fifty ? 50.0f : 60.0f, 512000, 0);
    m_placed = false;
    m_stream->Play(false);
  }
  m_finished = false;
}

void uiItemFullScreenFMV::Update(float) {
  // On the screen with this name the item counts as finished from its first update, without
  // waiting for the movie.
  if (GetParentScreen() && GetParentScreen()->GetName() == "IntroFMV") {
    m_finished = true;
    return;
  }
  if (m_stream) {
    fmvSystem::Update();
    if (!m_stream->IsPlaying()) m_finished = true;
  }
}

// Input 5 skips the movie, and so does bit 0x40 on any port of any player, read directly from the
// ports, whose numbers start at 1. A movie that ended by itself is also reported here, so the
// screen moves on only when this is called after Update has set m_finished.
const char* uiItemFullScreenFMV::ProcessInput(zdInput input, zdPlayer) {
  if (input == 5) {
    m_finished = true;
  } else if (reInputSystem* in = reInputSystem::GetInstance()) {
    for (int player = 1; player <= in->GetNumPlayers(); ++player)
      for (int port = 1; port <= in->GetNumPorts(player); ++port) {
        ilPort* p = in->GetPort(player, port);
        if (p && (p->ButtonDown() & 0x40u)) m_finished = true;
      }
  }
  if (!m_finished) return nullptr;
  if (m_stream) m_stream->Stop();
  // The response to input 5 is given whatever ended the movie, so the layout needs just that one
  // command. The flag stays set until the next move in, so later calls answer the same.
  return GetResponse(zdInput(5));
}

void uiItemFullScreenFMV::setScreenVertices(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight) {
  m_corner[0] = topLeft;
  m_corner[1] = bottomRight;
}

void uiItemFullScreenFMV::Render() {
  qlTexture* movie = m_stream ? m_stream->GetTexture() : nullptr;
  if (!movie) return;
  // Placed once per movie, with the video offset already subtracted; a change of display mode or
  // offset is picked up only after the next move in clears m_placed.
  if (!m_placed) {
    m_displayMode = FmvDisplay(*this);
    fmvStreamProperties p;
    m_stream->GetProperties(p);
    const mlVector2D o = FmvVideoOffset(*this);
    qlScreenVertex tl, br;
    FmvCorner(tl, -o.x, -o.y, 0.0f, 0.001f);
    FmvCorner(br, float(m_displayMode.width) - o.x, float(m_displayMode.height) - o.y, p.uExtent, p.vExtent);
    setScreenVertices(tl, br);
    m_placed = true;
  }
  qlRenderDeviceBase* device = qlImmediate::GetDevice();
  if (!device) return;
  device->SetTexture(0, movie);
  device->RenderRect(m_corner[0], m_corner[1]);
}

void uiItemFullScreenFMV::ExecTransition_MoveOut() {
  // Unlike the preview, this deletes the stream even while the demo is ending.
  if (m_stream) {
    fmvSystem::DeleteStream(m_stream);
    m_stream = nullptr;
  }
  utWaitUntilCDIsAvailableForEE();
  FmvResendDither(*this);
}

// Balances the LoadResources call made on moving in.
void uiItemFullScreenFMV::ExecTransition_Inactive() { UnloadResources(); }
