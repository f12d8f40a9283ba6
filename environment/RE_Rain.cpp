/*
 * Simulates rain as streaks falling through the world and as drops on the camera lens. Once a
 * frame gxRainController::Update derives streak count, wind and fall rate. For the current view,
 * Render then moves its streaks and drops and leaves the streak arrays with the rain node. The
 * node draws them through the rain shader, whose vector unit program turns each patch and brush
 * point into lines, and RenderDropsOnLens draws the drops. Counts, colour and brush are static and
 * shared by the views, so a view has to be drawn before Render runs for the next.
 */
#include "environment/RE_Rain.h"

#include <cmath>
#include <cstring>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_WeatherScheduler.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VU1_Programs.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"

qlShaderGroup* g_effectsShaderGroup = nullptr;
bool g_enableRain = true;
gxRainViews* gxRainViews::s_instance = nullptr;
reRainNode* g_rainNode = nullptr;
gxRainController* gxRainController::s_instance = nullptr;

namespace {

constexpr float c_rnPi = 3.14159265f;
constexpr int c_rnBrushPoints = 42;

// Without the game's generator (tools, tests) the rain keeps a sequence of
// its own: a constant would stack every streak and drop in one place.
mlRandomGeneratorRange s_rnFallbackRandom;
float RnRandom() {
  return mlRandom::s_instance ? mlRandom::s_instance->GetRandomFloat() : s_rnFallbackRandom.GetRandomFloat();
}

// A frame time of zero or less is replaced too, because the drop update divides by the result.
float RnFrameTime() {
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  return region && region->m_frameTime > 0.0f ? region->m_frameTime : 1.0f / 50.0f;
}

qlRenderDeviceBase* RnDevice() { return qlRenderDeviceBase::s_instance; }

// Does nothing without a device, so callers need no test of their own.
void RnState(int state, int value) {
  if (qlRenderDeviceBase* d = RnDevice()) d->SetRenderState(qlRenderState(state), value);
}
void RnOption(int option, bool on) {
  if (qlRenderDeviceBase* d = RnDevice()) d->SetRenderOption(qlRenderOption(option), on);
}

}  // namespace

// ---------------------------------------------------------------- camera

reRainCamera reRainCamera::Current() {
  // With no rendering info the default camera goes back unchanged.
  reRainCamera c;
  const reRenderingInfo* info = reRenderingInfo::s_instance;
  if (!info) return c;
  c.position = info->GetCameraPosition();
  c.forward = info->GetCameraForward();
  const int view = info->GetViewID();
  // A view number out of range reads slot 0 instead of running past the table.
  const mlTransform& previous = reRenderingInfo::GetPrevCameraToWorld(view >= 0 && view < reRenderingInfo::c_viewCount ? view : 0);
  c.previousPosition = previous.GetTranslation();
  // The recorded placement's forward axis, read as the current one is.
  mlVector3D forward = previous.TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  // A forward axis too short to normalise leaves the default direction in place.
  if (forward.NormaliseSafe()) c.previousForward = forward;
  c.fieldOfView = info->GetFieldOfView();
  c.framesSinceCut = info->GetFramesSinceCameraJump();
  return c;
}

// ---------------------------------------------------------------- the rain context and program

reRainContext g_rainContext = {0, 120.267f, 32.0f, mlMatrix4x4Identity, nullptr, nullptr};
qlShaderContextSource<reRainContext> g_rainShaderSource(&g_rainContext, "reRainContext");
mlMatrix4x4 reShader_Rain::s_modelToClipViaCamera2 = mlMatrix4x4Identity;
mlMatrix4x4 reShader_Rain::s_modelToClipViaCamera2_last = mlMatrix4x4Identity;
mlMatrix4x4 reShader_Rain::s_modelToClipViaCamera2list[4] = {mlMatrix4x4Identity, mlMatrix4x4Identity,
                                                              mlMatrix4x4Identity, mlMatrix4x4Identity};

// Keeps only the pointers, so the arrays must stay alive until LoadContext has copied them.
// Marking the source as changed is what makes RenderRainPatches flush the contexts for the new
// batch.
void SetPatches(int count, const mlVector4D* previous, const mlVector4D* current) {
  if (count < 0) count = 0;
  if (count > c_reRainMaxPatches) count = c_reRainMaxPatches;
  g_rainContext.patchCount = count;
  g_rainContext.previous = previous;
  g_rainContext.current = current;
  g_rainShaderSource.MarkChanged();
}

// The full room comes back once LoadContext has sent a batch and set the count to 0.
int PatchesFree() { return c_reRainMaxPatches - g_rainContext.patchCount; }

reShader_Rain::reShader_Rain() {
  SetClassName("reShader_Rain");
  // 63 quadwords are 19 fixed ones followed by room for 22 patches of two quadwords each.
  SetContextSize(63);
  AddContextSource(&g_rainShaderSource);
}

void reShader_Rain::LoadContext() {
  LoadClipContext();
  const int count = g_rainContext.patchCount;
  // Unused patches are cut from the end of the transfer, 32 bytes for each, so a small batch sends
  // less.
  const int bytes = 63 * 16 - (c_reRainMaxPatches - count) * 32;
  uint32_t* q = qlPS2Internal_SetupContextTransferPacket(bytes, GetContextAddress());
  const uint32_t* setups[6] = {c_firstFieldRegisterSetup1,  c_firstFieldRegisterSetup2,  c_firstFieldRegisterSetup3,
                               c_secondFieldRegisterSetup1, c_secondFieldRegisterSetup2, c_secondFieldRegisterSetup3};
  for (int i = 0; i < 6; ++i) std::memcpy(q + 4 * i, setups[i], 16);
  qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
  // The camera matrices have to be brought up to date by the call above before they are multiplied
  // here.
  mlMatrixMultiply(s_modelToClipViaCamera2, g_ps2TransformState[4], g_model2ToCamera2);
  g_rainShaderSource.MarkChanged();
  g_rainContext.modelToClip = s_modelToClipViaCamera2;
  // q counts 32-bit words while the program counts quadwords: word 24 is its quadword 6, 40 is 10,
  // 56 is 14, 72 is 18 and 76 is 19. A change on one side needs the same change in the enum
  // further down.
  std::memcpy(q + 24, &s_modelToClipViaCamera2_last, 64);
  std::memcpy(q + 40, &s_modelToClipViaCamera2, 64);
  std::memcpy(q + 56, &g_modelToDeviceClipSpace, 64);
  std::memcpy(q + 72, &count, 4);
  std::memcpy(q + 73, &g_rainContext.fadeDistance, 4);
  std::memcpy(q + 74, &g_rainContext.alpha, 4);
  q[75] = 0;
  for (int i = 0; i < count; ++i) {
    std::memcpy(q + 76 + 8 * i, &g_rainContext.previous[i], 16);
    std::memcpy(q + 80 + 8 * i, &g_rainContext.current[i], 16);
  }
  // The batch is now in the packet. Setting the count to 0 makes PatchesFree report full room for
  // the next one.
  g_rainContext.patchCount = 0;
}

// Compiles the points into a client that the caller owns. The index list starts with its own
// length, followed by 0, 1, 2 and so on, because no vertex is shared.
qlMicrocodeClient* reShader_Rain::CreateRainPatch(const qlPrimitiveVertex* vertices, int count) {
  uint16_t* strip = new uint16_t[size_t(count) + 1];
  mlVector4D* positions = new mlVector4D[size_t(count)];
  qlColor* colours = new qlColor[size_t(count)];
  strip[0] = uint16_t(count);
  for (int i = 0; i < count; ++i) {
    strip[1 + i] = uint16_t(i);
    positions[i] = mlVector4D(vertices[i].x, vertices[i].y, vertices[i].z, 1.0f);
    const uint32_t c = vertices[i].colour;
    colours[i] = qlColor(float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                         float(c >> 24) / 255.0f);
  }
  // The flag is global, so it is set just for the construction of this client and put back
  // afterwards.
  const bool saved = g_ps2Use32BitVertexColour;
  g_ps2Use32BitVertexColour = true;
  // Points: the rain program reads each as a colour and a position.
  qlMicrocodeClient* client = new qlMicrocodeClientPermanent(0, false, false, true, false, strip, count + 1, count, 1,
                                                             positions, colours, nullptr, nullptr, nullptr);
  g_ps2Use32BitVertexColour = saved;
  // The arrays go as soon as the client is built, so the client must not hold on to them.
  delete[] strip;
  delete[] positions;
  delete[] colours;
  return client;
}

// Draws the brush once per batch of patches. Views take turns in the matrix slots, so it has to be
// called once per view and in the same order each frame, or a view would be paired with another
// view's old matrix.
void reShader_Rain::RenderRainPatches(int views, int count, const mlVector4D* previous, const mlVector4D* current,
                                      qlMicrocodeClient* brush, float fadeDistance, float alpha) {
  static int s_slot = 0;
  // With two views the slot runs 0, 1, then 2, which is turned back to 0 here.
  if (s_slot >= views) s_slot = 0;
  s_modelToClipViaCamera2_last = s_modelToClipViaCamera2list[s_slot];
  qlShader* rain = reGetShader("RainShader");
  if (qlRenderDeviceBase* d = RnDevice()) {
    d->SetShader(0, rain);
    d->SetShader(1, nullptr);
  } else {
    qlShaderManager::SetActiveShader(0, rain);
    qlShaderManager::SetActiveShader(1, nullptr);
  }
  g_rainContext.fadeDistance = fadeDistance;
  g_rainContext.alpha = alpha;
  for (int done = 0; done < count && brush && rain;) {
    // With room for 22, 50 patches go out as 22, 22 and 6.
    int batch = PatchesFree();
    if (batch > count - done) batch = count - done;
    // Ends the loop if a full batch was not taken up by LoadContext, where it would otherwise spin
    // for ever.
    if (batch <= 0) break;
    SetPatches(batch, previous + done, current + done);
    if (!qlShaderManagerState::g_isShaderJumpTableValid) qlShaderManager::FlushActiveShaderList();
    // SetPatches has just marked the rain source, and the flush loads the context before the brush
    // is drawn. Drawn earlier, the brush would use the patches of the previous batch.
    if ((qlShaderManagerState::g_activeShaderSources & g_shaderSourceChanges) ||
        qlShaderManagerState::g_forceContextLoadForAnyShaders)
      qlShaderManager::FlushActiveShaderContexts();
    brush->Render();
    done += batch;
  }
  // LoadContext computed this matrix during the loop. The same view reads it back next frame as
  // its previous one.
  s_modelToClipViaCamera2list[s_slot] = s_modelToClipViaCamera2;
  s_slot = (s_slot + 1) % 4;
}

namespace {

// The program's context (quadwords from VI03).
enum {
  // Offsets in quadwords. A matrix takes four, so previous, current and device follow one another
  // at 6, 10 and 14, and the patches come last because their number varies.
  c_rnFirstFieldSetups = 0,
  c_rnSecondFieldSetups = 3,
  c_rnPrevious = 6,
  c_rnCurrent = 10,
  c_rnDevice = 14,
  c_rnValues = 18,
  c_rnPatches = 19,
};
// The two flags share a value but go into different words: c_rnEop into a tag to end the packet,
// c_rnAdc into a vertex's last word to keep its line from being drawn.
constexpr uint32_t c_rnEop = 0x8000u, c_rnAdc = 0x8000u, c_rnInputBuffer = 272;
// Points of one transfer: two of them fit after the largest batch.
constexpr uint32_t c_rnChunk = 8;

// Standard clip test: a point is inside while x, y and z all lie between -w and w. The absolute
// value gives a negative w the same treatment.
bool RnOutside(const qlVU1Vec& c) {
  const float w = std::fabs(c.w);
  return std::fabs(c.x) > w || std::fabs(c.y) > w || std::fabs(c.z) > w;
}

struct RnScreen {
  qlVU1Vec s;
  bool outside;
};
// Projects in two steps and tests the clip-space point, before the screen matrix rescales it.
// clipOut may be null; it is there for the caller that needs the clip-space w.
RnScreen RnProject(const qlVU1Matrix& toClip, const qlVU1Matrix& toScreen, const qlVU1Vec& p, qlVU1Vec* clipOut) {
  const qlVU1Vec kc = qlVU1TransformPoint(toClip, p.x, p.y, p.z);
  if (clipOut) *clipOut = kc;
  const qlVU1Vec c = qlVU1Transform4(toScreen, kc);
  const float q = 1.0f / c.w;
  return {{c.x * q, c.y * q, c.z * q, q}, RnOutside(kc)};
}

// Writes two quadwords: colour with alpha, then the fixed-point position, whose last word carries
// the no-draw flag or 0.
void RnVertex(uint32_t o, const uint32_t rgb[3], uint32_t alpha, const qlVU1Vec& s, uint32_t fourth) {
  vu1SetWord(o, 0, rgb[0]);
  vu1SetWord(o, 1, rgb[1]);
  vu1SetWord(o, 2, rgb[2]);
  vu1SetWord(o, 3, alpha);
  vu1SetWord(o + 1, 0, qlVU1Fixed4(s.x));
  vu1SetWord(o + 1, 1, qlVU1Fixed4(s.y));
  vu1SetWord(o + 1, 2, qlVU1Fixed4(s.z));
  vu1SetWord(o + 1, 3, fourth);
}

// A field's packet at o: its set-ups, a line-list tag and one line a point.
uint32_t RnStartField(uint32_t o, uint32_t setups, uint32_t lines, bool last) {
  for (uint32_t i = 0; i < 3; ++i) qlVU1CopyQuad(o + i, setups + i);
  const uint32_t prim = 0x49u | (g_antiAliasLines ? 0x80u : 0u);  // line, gouraud, blended
  // A line has two vertices, so 8 lines give a loop count of 16. The end flag belongs on the last
  // field of a packet alone.
  vu1SetWord(o + 3, 0, 2 * lines | (last ? c_rnEop : 0u));
  vu1SetWord(o + 3, 1, prim << 15 | 0x20004000u);
  vu1SetWord(o + 3, 2, 0x41u);
  vu1SetWord(o + 3, 3, 0);
  // Vertices start after three set-up quadwords and the tag.
  return o + 4;
}

uint32_t RainProgram(uint32_t) {
  // Every brush point of every patch becomes one streak cut at its middle. The second field gets
  // the half from the old position to the midpoint, the first field the half from the midpoint to
  // the new position, so the two interlaced fields show successive moments.
  const vu1Registers& r = vu1Regs();
  const uint32_t b = vu1Itop();
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  const qlVU1Matrix previous = qlVU1LoadMatrix(ctx + c_rnPrevious);
  const qlVU1Matrix current = qlVU1LoadMatrix(ctx + c_rnCurrent);
  const qlVU1Matrix device = qlVU1LoadMatrix(ctx + c_rnDevice);
  const qlVU1Matrix toScreen = qlVU1LoadMatrix(c_qlVU1_ClipToScreen);
  const uint32_t patches = vu1GetWord(ctx + c_rnValues, 0);
  const float fade = vu1GetFloat(ctx + c_rnValues, 1);
  const float alphaCap = vu1GetFloat(ctx + c_rnValues, 2);
  // The input is one header quadword and three per point, of which the program reads the second as
  // colour and the third as position. Output is built behind it.
  const uint32_t base = b + 1 + 3 * n;
  // Two fields, each with 4 quadwords of set-up and tag plus 4 per line: for 8 points that makes
  // 72.
  const uint32_t bufferSize = 8 + 8 * c_rnChunk;
  // The largest batch fits: 1 + 96 quadwords of input and 2 * 72 of output make 241, below 272.
  if (n > 32 || base + 2 * bufferSize > b + c_rnInputBuffer) return 0;  // not a batch the compiler writes
  uint32_t buffer = 0;
  for (uint32_t i = 0; i < patches && i < uint32_t(c_reRainMaxPatches); ++i) {
    const qlVU1Vec p0 = qlVU1Load(ctx + c_rnPatches + 2 * i);
    const qlVU1Vec p1 = qlVU1Load(ctx + c_rnPatches + 2 * i + 1);
    // The brush points are offsets, so one midpoint per patch serves all of them.
    const qlVU1Vec m = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f, 1.0f};
    for (uint32_t first = 0; first < n; first += c_rnChunk) {
      const uint32_t count = n - first < c_rnChunk ? n - first : c_rnChunk;
      const uint32_t out = base + buffer * bufferSize;
      // Packets alternate between two buffers, so building one does not overwrite the one kicked
      // just before.
      buffer ^= 1u;
      uint32_t second = RnStartField(out, ctx + c_rnSecondFieldSetups, count, false);
      // Starts right behind the second field's lines, so one kick sends both fields. It comes last
      // and therefore carries the end flag.
      uint32_t firstField = RnStartField(second + 4 * count, ctx + c_rnFirstFieldSetups, count, true);
      for (uint32_t k = first; k < first + count; ++k) {
        const uint32_t v = b + 1 + 3 * k;
        const qlVU1Vec q = qlVU1Load(v + 2);
        uint32_t rgb[3];
        for (int f = 0; f < 3; ++f) rgb[f] = vu1GetWord(v + 1, f);
        const float pointAlpha = float(int32_t(vu1GetWord(v + 1, 3)));
        const RnScreen a = RnProject(previous, toScreen, {p0.x + q.x, p0.y + q.y, p0.z + q.z, 1.0f}, nullptr);
        qlVU1Vec bClip;
        const RnScreen bb = RnProject(current, toScreen, {m.x + q.x, m.y + q.y, m.z + q.z, 1.0f}, &bClip);
        const RnScreen d = RnProject(device, toScreen, {p1.x + q.x, p1.y + q.y, p1.z + q.z, 1.0f}, nullptr);
        // Streaks thin out with distance. With point alpha 128 and fade 120, a w of 960 gives 16,
        // while a w of 240 gives 64, which a cap of 32 cuts to 32. The negated test below also
        // sends NaN to the cap.
        float alpha = pointAlpha * fade / bClip.w;
        if (!(alpha < alphaCap)) alpha = alphaCap;
        const uint32_t al = uint32_t(qlVU1FloatToInt(alpha));
        RnVertex(second, rgb, al, bb.s, 0);
        // The old end gets alpha 0, so the line fades towards it. If either end lies outside the
        // clip volume the line is dropped whole, as nothing here cuts lines at the edge.
        RnVertex(second + 2, rgb, 0, a.s, bb.outside || a.outside ? c_rnAdc : 0u);
        second += 4;
        RnVertex(firstField, rgb, al, d.s, 0);
        RnVertex(firstField + 2, rgb, 0, bb.s, d.outside || bb.outside ? c_rnAdc : 0u);
        firstField += 4;
      }
      vu1Xgkick(out);
    }
  }
  return 0;
}

vu1ProgramRegistration s_rnRainProgram("reShaderAssembly_Rain", RainProgram);

}  // namespace

void reRegisterRainShader() {
  // A second call finds the shader by name and changes nothing.
  if (reGetShader("RainShader")) return;
  static const qlMicrocodeProgram c_program = {"reShaderAssembly_Rain", 105};
  reShader_Rain* shader = new reShader_Rain;
  qlPS2Internal_RegisterShaderProgram(c_program, "RainShader", shader);
  // Until the shell builds the effects group, the rain has one of its own.
  if (!g_effectsShaderGroup) {
    g_effectsShaderGroup = new qlShaderGroup;
    g_effectsShaderGroup->AddShader(shader);
  }
}

// ---------------------------------------------------------------- streaks

int reRainStreaks::s_maxStreaks = 200;
int reRainStreaks::s_streakCount = 0;
// How many camera steps ahead the rain is centred: a step of 0.5 moves the centre 9.44 units
// forward.
float reRainStreaks::s_predictionFactor = 18.882f;
float reRainStreaks::s_streakEmitterHeight = 25.0f;
float reRainStreaks::s_streakDeathHeight = 0.0f;
// This starting value is replaced by UpdateStreakFrequency; with the other defaults it becomes 25
// / 50 = 0.5 seconds.
float reRainStreaks::s_streakLifetime = 1.0f;
float reRainStreaks::s_streakMaxDistance = 120.0f;
float reRainStreaks::s_cameraVelocityWeight = 30.0f;
float reRainStreaks::s_fallSpeed = 50.0f;
float reRainStreaks::s_alphaClamp = 0.25f;
float reRainStreaks::s_fadeDistance = 120.267f;
int reRainStreaks::s_numViews = 1;
mlVector3D reRainStreaks::s_windVelocity(0.0f, 0.0f, 0.0f);
qlColor reRainStreaks::s_color(0.65f, 0.9f, 1.0f, 1.0f);
// The packed colour the brush was last built with. Render compares it with s_color to notice a
// change.
uint32_t reRainStreaks::s_prevColor = qlColorToPacked(qlColor(0.65f, 0.9f, 1.0f, 1.0f));
float reRainStreaks::s_streakFrequency = 0.0f;
float reRainStreaks::s_lastFrameDuration = 0.0f;
float reRainStreaks::s_defaultGroundHeight = 0.0f;
qlMicrocodeClient* reRainStreaks::s_brush = nullptr;
bool reRainStreaks::s_brushAntiAlias = false;

reRainStreaks::reRainStreaks(int views)
    : m_cameraStep(0.0f, 0.0f, 0.0f, 0.0f),
      m_newStreaks(0),
      m_groundHeight(0.0f),
      m_emitterHeight(s_streakEmitterHeight),
      m_deathHeight(s_streakDeathHeight),
      m_heightMapHint(0),
      m_arrays{nullptr, nullptr},
      m_current(nullptr),
      m_previous(nullptr),
      m_suppressed(false),
      m_capacity(0) {
  s_numViews = views;
  // The arrays have to exist before InitialiseSceneNode hands them to the node.
  InitialiseXForms();
  if (!s_brush) InitialiseBrush();
  InitialiseSceneNode();
}

reRainStreaks::~reRainStreaks() {
  delete[] m_arrays[0];
  delete[] m_arrays[1];
}

void reRainStreaks::InitialiseXForms() {
  // The capacity is fixed here. Raising s_maxStreaks later does not enlarge these arrays, so the
  // loops limit themselves to m_capacity.
  m_capacity = s_maxStreaks;
  for (int a = 0; a < 2; ++a) {
    m_arrays[a] = new mlVector4D[size_t(m_capacity)];
    for (int i = 0; i < m_capacity; ++i) m_arrays[a][i] = mlVector4D(0.0f, 0.0f, 0.0f, 1.0f);
  }
  m_current = m_arrays[0];
  m_previous = m_arrays[1];
}

void reRainStreaks::InitialiseSceneNode() {
  if (!g_rainNode) return;
  // The clamp is a fraction of 128, the GS value for full alpha: 0.25 becomes 32.
  g_rainNode->SetRainData(s_brush, s_numViews, s_fadeDistance, 128.0f * s_alphaClamp);
  g_rainNode->SetPatches(0, m_current, m_previous);
}

void reRainStreaks::DeleteBrush() {
  delete s_brush;
  s_brush = nullptr;
  // The node holds the same pointer and has to drop it, or it would draw a deleted brush.
  if (g_rainNode) g_rainNode->SetRainData(nullptr, s_numViews, s_fadeDistance, 128.0f * s_alphaClamp);
}

void reRainStreaks::InitialiseBrush() {
  DeleteBrush();
  const uint32_t colour = qlColorToPacked(s_color);
  qlPrimitiveVertex points[c_rnBrushPoints];
  for (qlPrimitiveVertex& p : points) {
    // The points fill a box 40 by 40 wide that reaches 10 below its origin. A patch position moves
    // the whole cluster, so 200 patches of 42 points show up to 8400 streaks.
    p.x = -20.0f + 40.0f * RnRandom();
    p.y = -20.0f + 40.0f * RnRandom();
    p.z = -10.0f + 10.0f * RnRandom();
    p.colour = colour;
    p.u = p.v = 0.0f;
  }
  // Colour and line mode are noted even if nothing can be compiled, so only the missing brush
  // makes Render try again.
  s_prevColor = colour;
  s_brushAntiAlias = g_antiAliasLines;
  // Without DMA memory (no device) there is nothing to compile into.
  if (qlMicrocodeClient::ms_DMAMemAllocator) s_brush = reShader_Rain::CreateRainPatch(points, c_rnBrushPoints);
}

void reRainStreaks::UpdateStreakFrequency() {
  // Wind blowing down has a negative z and adds to the fall: -5 gives 55. The result must stay
  // positive, as it divides the height below.
  const float fall = s_fallSpeed - s_windVelocity.z;
  s_streakLifetime = (s_streakEmitterHeight - s_streakDeathHeight) / fall;
  // Releases per second that replace the streaks as they land: 200 streaks living 0.5 seconds need
  // 201 / 0.5 = 402.
  s_streakFrequency = float(s_streakCount + 1) / s_streakLifetime;
}

// Works on static values alone, so one call a frame serves every view.
void reRainStreaks::Update() {
  // A scene without a height map keeps the ground it had.
  if (const plCollisionSceneHeightMapData* heights = plCollisionScene::GetHeightmapData())
    s_defaultGroundHeight = heights->GetDefaultHeight();
  s_lastFrameDuration = RnFrameTime();
  UpdateStreakFrequency();
}

void reRainStreaks::GenerateStreaks(int framesSinceCut) {
  reRainCamera camera = reRainCamera::Current();
  camera.framesSinceCut = framesSinceCut;
  GenerateStreaks(camera);
}

// Fills m_current by moving the positions in m_previous one frame on. Render must have swapped the
// arrays first, so that m_previous holds last frame's result.
void reRainStreaks::GenerateStreaks(const reRainCamera& camera) {
  mlVector3D c = camera.position;
  mlVector3D f = camera.forward;
  const int count = s_streakCount < m_capacity ? s_streakCount : m_capacity;
  // Shortly after a cut the last camera placement belongs to another shot, so no step is taken
  // from it and the whole volume is filled anew.
  const bool fresh = camera.framesSinceCut < 3;
  if (fresh) {
    m_cameraStep = mlVector4D(0.0f, 0.0f, 0.0f, 0.0f);
    m_newStreaks = s_streakCount;
    m_groundHeight = s_defaultGroundHeight;
  } else {
    const mlVector3D step = c - camera.previousPosition;
    m_cameraStep = mlVector4D(step.x, step.y, step.z, 0.0f);
    // Rain is placed around where the camera is heading, so that a fast camera does not outrun it.
    c = c + step * s_predictionFactor;
    f = f + (f - camera.previousForward) * s_predictionFactor;
    // At 402 releases per second and a frame of 1/50 this is 8 + 1 = 9. Adding one keeps a slow
    // rate from rounding down to none.
    m_newStreaks = int(s_streakFrequency * s_lastFrameDuration) + 1;
  }
  mlVector3D h(f.x, f.y, 0.0f);
  // A camera looking straight up or down has no level direction, so an arbitrary one is taken.
  if (!h.NormaliseSafe()) h = mlVector3D(1.0f, 0.0f, 0.0f);

  plHeightMapResult ground;
  ground.m_height = 0.0f;
  ground.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
  ground.m_material = nullptr;
  ground.m_surfaceType = 0;
  ground.m_areaHint = 0;
  if (plCollisionScene::GetHeightMapData(ground, c, m_heightMapHint)) {
    // The hint is kept for the next frame's lookup and changes only when a lookup succeeds. After
    // a failure m_groundHeight also keeps its value.
    m_heightMapHint = ground.m_areaHint;
    // m_height is used as the distance from the query point down to the ground, hence the
    // subtraction.
    m_groundHeight = c.z - ground.m_height;
  }
  m_deathHeight = m_groundHeight + s_streakDeathHeight;
  m_emitterHeight = m_groundHeight + s_streakEmitterHeight;
  // Streaks must start above the picture even when the camera is high. With ground at 0 and the
  // camera centre at 40, the emitter rises from 25 to 50.
  if (m_emitterHeight < c.z + 10.0f) m_emitterHeight = c.z + 10.0f;

  const float back = 0.2f * s_streakMaxDistance + 0.5f * std::fabs(f.z);
  // The fan starts at least 24 units behind the centre at the default distance of 120, so rain
  // also falls close to and beside the camera. h.z is 0, which leaves the apex at emitter height.
  const mlVector3D apex(c.x - h.x * back, c.y - h.y * back, m_emitterHeight - h.z * back);
  // The full field of view is used on either side: 60 degrees makes a fan of 120.
  const float phi = camera.fieldOfView * (c_rnPi / 180.0f);
  const float dt = s_lastFrameDuration;
  // One frame's movement. Streaks drift against the camera's motion: with weight 30 and 1/50
  // second they shift back by 0.6 of its step. Without vertical wind they fall 50 / 50 = 1 unit.
  const mlVector3D s((-m_cameraStep.x * s_cameraVelocityWeight + s_windVelocity.x) * dt,
                     (-m_cameraStep.y * s_cameraVelocityWeight + s_windVelocity.y) * dt,
                     (s_windVelocity.z - s_fallSpeed) * dt);
  for (int i = 0; i < count; ++i) {
    mlVector4D& p = m_previous[i];
    // A landed streak is reused only while the frame's allowance lasts. The others keep falling
    // until a later frame takes them.
    if (fresh || (m_newStreaks > 0 && p.z < m_deathHeight)) {
      // Distance is uniform along the radius, so streaks lie denser near the apex than far out.
      const float d = RnRandom() * s_streakMaxDistance;
      const float angle = -phi + 2.0f * phi * RnRandom();
      const float ca = std::cos(angle), sa = std::sin(angle);
      const float dx = h.x * d, dy = h.y * d;
      // The new place goes into m_previous, so both ends of the streak start from it. Changing
      // m_current alone would draw a line from the old spot to the new one.
      p.x = apex.x + dx * ca - dy * sa;
      p.y = apex.y + dx * sa + dy * ca;
      // After a cut the heights are spread over the whole fall, so that the rain does not begin as
      // one sheet at the top.
      p.z = fresh ? m_deathHeight + RnRandom() * (m_emitterHeight - m_deathHeight) : m_emitterHeight;
      p.w = 1.0f;
      --m_newStreaks;
    }
    m_current[i] = mlVector4D(p.x + s.x, p.y + s.y, p.z + s.z, 1.0f);
  }
}

void reRainStreaks::Render(int framesSinceCut) {
  reRainCamera camera = reRainCamera::Current();
  camera.framesSinceCut = framesSinceCut;
  Render(camera);
}

void reRainStreaks::Render(const reRainCamera& camera) {
  // Last frame's end positions become this frame's start. The swap has to come before
  // GenerateStreaks, which overwrites m_current.
  mlVector4D* t = m_current;
  m_current = m_previous;
  m_previous = t;
  const int count = s_streakCount < m_capacity ? s_streakCount : m_capacity;
  // The rebuild test sits inside this branch, so a new colour reaches the brush only when there
  // are streaks to draw. The first view to notice it rebuilds for all of them.
  if (count >= 1 && !m_suppressed) {
    // A brush the constructor could not compile (no device yet) is made now.
    if (!s_brush || qlColorToPacked(s_color) != s_prevColor || g_antiAliasLines != s_brushAntiAlias) InitialiseBrush();
    GenerateStreaks(camera);
    if (g_rainNode) {
      g_rainNode->SetRainData(s_brush, s_numViews, s_fadeDistance, 128.0f * s_alphaClamp);
      // The node holds one view's arrays at a time, and the next view's call replaces them.
      g_rainNode->SetPatches(count, m_previous, m_current);
    }
  } else if (g_rainNode) {
    // A count of 0 stops the node from drawing the patches of an earlier call.
    g_rainNode->SetPatches(0, m_previous, m_current);
  }
}

// ---------------------------------------------------------------- rain node

reRainNode::reRainNode()
    : m_brush(nullptr),
      m_patchCount(0),
      m_viewCount(1),
      m_fadeDistance(reRainStreaks::s_fadeDistance),
      m_alpha(0.0f),
      m_previous(nullptr),
      m_current(nullptr) {
  SetName("RainNode");
  g_rainNode = this;
}

reRainNode::~reRainNode() {
  if (g_rainNode == this) g_rainNode = nullptr;
  if (m_brush) {
    // The node frees the brush but streak objects share the pointer, so the static one is cleared
    // to avoid deleting it twice.
    if (reRainStreaks::s_brush == m_brush) reRainStreaks::s_brush = nullptr;
    delete m_brush;
  }
}

void reRainNode::SetRainData(qlMicrocodeClient* brush, int views, float fadeDistance, float alpha) {
  m_brush = brush;
  m_viewCount = views;
  m_fadeDistance = fadeDistance;
  m_alpha = alpha;
}

// The arrays remain the property of the streak object; the node only borrows them.
void reRainNode::SetPatches(int count, const mlVector4D* previous, const mlVector4D* current) {
  m_patchCount = count;
  m_previous = previous;
  m_current = current;
}

void reRainNode::Render() {
  if (m_patchCount < 1 || !g_enableRain || !m_brush) return;
  qlRenderDeviceBase* device = RnDevice();
  // The current shader group is remembered because other scene nodes expect it back after the
  // rain.
  qlShaderGroup* remembered = device ? device->GetShaderGroup() : qlShaderManagerState::g_currentShaderGroup;
  if (g_effectsShaderGroup) {
    if (device)
      device->LoadShaderGroup(*g_effectsShaderGroup);
    else
      qlShaderManager::LoadShaderGroup(*g_effectsShaderGroup);
  }
  // State 24 is forced to 0 for the rain and put back at the end, but only if it was something
  // else.
  const int stateBlockMode = device ? device->GetRenderState(qlRenderState(24)) : 0;
  if (stateBlockMode != 0) RnState(24, 0);
  if (device) {
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
  }
  RnState(8, 2);
  RnOption(6, true);
  RnOption(7, false);
  // The streaks are in world space: the model is the world.
  if (device) {
    // Patch positions are already in world space, so the world-to-camera matrix serves as
    // model-to-camera. This has to happen before the draw, where LoadContext builds the clip
    // matrices.
    mlMatrix4x4 worldToCamera;
    worldToCamera.SetIdentity();
    device->GetTransform(qlRenderTransformState(1), &worldToCamera);
    mlMatrix3x4 m;
    // The first three components of each of the four rows are kept, which is all the 3x4 form has
    // room for.
    for (int i = 0; i < 4; ++i) m[i] = mlVector3D(worldToCamera[i].x, worldToCamera[i].y, worldToCamera[i].z);
    device->SetTransformModelToCamera(m, 0);
  }
  reShader_Rain::RenderRainPatches(m_viewCount, m_patchCount, m_previous, m_current, m_brush, m_fadeDistance, m_alpha);
  RnOption(7, true);
  if (remembered && g_effectsShaderGroup) {
    if (device)
      device->LoadShaderGroup(*remembered);
    else
      qlShaderManager::LoadShaderGroup(*remembered);
  }
  if (stateBlockMode != 0) RnState(24, stateBlockMode);
}

// ---------------------------------------------------------------- drops on the lens

reRainDropsOnLens::AdjustableParams reRainDropsOnLens::s_adjustableParams = {0.5f, 2.0f, 2.0f, 5.0f, 0.0f, 0};
reRaindropRenderer_PS2* reRainDropsOnLens::s_dropRenderer = nullptr;
// Number of living lens objects. The first creates the shared drop renderer and the last deletes
// it.
int reRainDropsOnLens::s_dropRendererRefCount = 0;
uint8_t xxx_doLensDrops = 1;
uint8_t DoPreRender = 1;
uint8_t DoRender = 1;
// Off by default; when set, RenderTexture also shows the drop surface itself on the screen.
uint8_t DoRenderTexture = 0;
uint8_t DoRenderLines = 0;

reRainDropsOnLens::reRainDropsOnLens(const qlDeviceRect& rect)
    : m_rect(rect), m_drops(new DropParams[c_maxDrops]), m_cameraStyle(Style_None) {
  if (s_dropRendererRefCount++ == 0) s_dropRenderer = new reRaindropRenderer_PS2(16, 3);
  // All slots are filled, not just those in use, because the count can rise at any time and
  // uncover them.
  for (int i = 0; i < c_maxDrops; ++i) InitialiseDrop(i, true);
}

reRainDropsOnLens::~reRainDropsOnLens() {
  delete[] m_drops;
  if (--s_dropRendererRefCount == 0) {
    delete s_dropRenderer;
    s_dropRenderer = nullptr;
  }
  s_adjustableParams.dropCount = 0;
}

// A negative life means the drop is still waiting to appear. Fresh drops start anywhere from -2 to
// maxLife, so some show at once at varied stages. Replaced drops start between -4 and -0.05 and
// always wait a little.
void reRainDropsOnLens::InitialiseDrop(int i, bool fresh) {
  const AdjustableParams& a = s_adjustableParams;
  DropParams& d = m_drops[i];
  d.x = m_rect.x0 + RnRandom() * (m_rect.x1 - m_rect.x0);
  d.y = m_rect.y0 + RnRandom() * (m_rect.y1 - m_rect.y0);
  d.size = a.minSize + RnRandom() * (a.maxSize - a.minSize);
  d.maxLife = a.minLife + RnRandom() * (a.maxLife - a.minLife);
  d.life = fresh ? -2.0f + RnRandom() * (d.maxLife + 2.0f) : -4.0f + 3.95f * RnRandom();
}

void reRainDropsOnLens::InitialiseDrops(bool fresh) {
  const int n = s_adjustableParams.dropCount < c_maxDrops ? s_adjustableParams.dropCount : c_maxDrops;
  for (int i = 0; i < n; ++i) InitialiseDrop(i, fresh);
}

void reRainDropsOnLens::Update() { Update(reRainCamera::Current()); }

// Ages the drops and thins their number by how far the lens faces the rain. Expects
// s_adjustableParams.dropCount to have been set anew for this call.
void reRainDropsOnLens::Update(const reRainCamera& camera) {
  if (!xxx_doLensDrops || s_adjustableParams.dropCount <= 0) return;
  int n = s_adjustableParams.dropCount;
  if (n > c_maxDrops) n = c_maxDrops;
  s_adjustableParams.dropCount = n;
  const float frameTime = RnFrameTime();
  const float frameRate = 1.0f / frameTime;
  const mlVector3D w = (camera.position - camera.previousPosition) * frameRate;
  const float speed = w.Magnitude();
  // Velocity of the rain as the moving camera sees it: wind and fall less the camera's own
  // velocity.
  mlVector3D rain = reRainStreaks::s_windVelocity - w;
  rain.z -= reRainStreaks::s_fallSpeed;
  if (!rain.NormaliseSafe()) rain = mlVector3D(0.0f, 0.0f, -1.0f);
  // -1 means rain straight into the lens, 1 rain from behind.
  const float facing = camera.forward * rain;
  const bool intoRain = facing < 0.0f;
  if (camera.framesSinceCut == 1) InitialiseDrops(intoRain);
  // Facing -1 keeps all drops, 0 half and 1 none. For example, 40 drops at -0.5 become 30.
  n = int(float(n) * (0.5f + 0.5f * -facing));
  // The reduced count goes back into the shared value for Render to use. Calling Update again
  // without setting it would shrink it further.
  s_adjustableParams.dropCount = n;
  float dt = frameTime;
  // Speed shortens the drops' time on the lens: at 40 they age twice as fast.
  if (speed > 20.0f) dt *= speed / 20.0f;
  if (!intoRain) dt *= 0.333f;
  for (int i = 0; i < n; ++i) {
    DropParams& d = m_drops[i];
    // Facing away from the rain, drops already showing fade out but waiting ones do not start.
    if (intoRain || d.life >= 0.0f) d.life += dt;
    // With the lens turned away an expired drop stays hidden in its slot until the camera faces
    // the rain again.
    if (d.life > d.maxLife && intoRain) InitialiseDrop(i, false);
  }
}

void reRainDropsOnLens::Render(const qlDeviceRect& rect) {
  if (m_cameraStyle == Style_None || !s_dropRenderer) return;
  // Kept so that drops placed by a later Update land inside the viewport now in use.
  m_rect = rect;
  // PreRender refreshes the drop picture that Render then draws from, so the order matters.
  if (DoPreRender) s_dropRenderer->PreRender();
  if (DoRender) s_dropRenderer->Render(m_drops, s_adjustableParams.dropCount, m_cameraStyle);
  s_dropRenderer->PostRender();
}

void reRainDropsOnLens::RenderTexture() {
  qlRenderDeviceBase* device = RnDevice();
  if (!DoRenderTexture || !device || !s_dropRenderer || !s_dropRenderer->GetSurface()) return;
  RnOption(7, true);
  RnOption(6, false);
  qlRenderDeviceUtility::SetTransparencyEnabled(false);
  device->SetTexture(0, s_dropRenderer->GetSurface()->GetTexture());
  qlPrimitiveVertex corners[2] = {{50.0f, 100.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                  {178.0f, 228.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f}};
  device->RenderPrimitive(qlRenderPrimitiveType(7), corners, 2);
  device->SetTexture(0, nullptr);
  RnOption(7, true);
  RnOption(6, true);
}

reRaindropRenderer_PS2::reRaindropRenderer_PS2(int segments, int rings)
    : m_vertsPerStrip(2 * segments + 2),
      m_stripCount(rings),
      m_dropModel(new qlPrimitiveVertex[size_t(rings) * size_t(2 * segments + 2)]),
      m_surface(nullptr),
      m_dropList(new qlPrimitiveVertex[2 * reRainDropsOnLens::c_maxDrops]),
      m_drawList(new qlPrimitiveVertex[2 * reRainDropsOnLens::c_maxDrops]) {
  CreateRenderSurface();
  CreateDropModel(segments, rings);
  CreateDropList();
}

reRaindropRenderer_PS2::~reRaindropRenderer_PS2() {
  delete[] m_drawList;
  delete[] m_dropList;
  delete[] m_dropModel;
  if (m_surface && RnDevice()) RnDevice()->DeleteRenderSurface(m_surface);
}

void reRaindropRenderer_PS2::CreateRenderSurface() {
  qlRenderDeviceBase* device = RnDevice();
  // Without a device m_surface stays null, which PreRender and Render both check for.
  if (!device) return;
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlVideoObjectAllocationContext context(archive ? archive->GetTextureGroupRegion(2) : nullptr, 0, 4);
  m_surface = device->CreateRenderSurface(64, 64, 32, qlRenderSurfaceType_Texture, &context);
  if (m_surface) m_surface->SetName("RainDropsOnLensSurface");
}

// Builds rings from the rim inwards, plus one centre vertex at the end. The caller owns the array.
qlPrimitiveVertex* reRaindropRenderer_PS2::CreateDropModelVerts(int segments, int rings) {
  qlRenderDeviceBase* device = RnDevice();
  const qlDisplayModeInfo mode = device ? device->GetDisplayModeInfo(-1) : qlDisplayModeInfo();
  // Scales the texture coordinates to the part of a 1024 square that the display covers: a width
  // of 640 keeps u between 0 and 0.625.
  const float su = float(mode.width) / 1024.0f, sv = float(mode.height) / 1024.0f;
  const float k = std::pow(2.0f, reRainDropsOnLens::s_adjustableParams.lensPower);
  const float t = 0.75f * 14.0f / float(2 * rings);
  qlPrimitiveVertex* v = new qlPrimitiveVertex[size_t(segments) * size_t(rings) + 1];
  for (int j = 0; j < rings; ++j) {
    const float r = float(rings - j) / float(rings);
    // Every other ring is turned by half a segment, so the triangles between two rings interlock.
    const float o = (j % 2 == 0) ? c_rnPi / float(segments) : 0.0f;
    const float shift = t * float(j) / float(rings);
    // Bends the picture like a lens. With k = 1 the radii 1, 2/3 and 1/3 sample at 1, 0.87 and
    // 0.5, so the scene is squeezed towards the rim.
    const float d = std::sin(k * (c_rnPi / 2.0f) * r);
    for (int i = 0; i < segments; ++i) {
      const float a = mlAngleNormalise(-o + 2.0f * c_rnPi * float(i) / float(segments));
      const float c = 0.5f * std::cos(a), s = 0.5f * std::sin(a);
      qlPrimitiveVertex& p = v[segments * j + i];
      // The rim spans 1 to 15, inside the 16 by 16 corner of the surface that the drop list's
      // texture coordinates address.
      p.x = 1.0f + shift + 14.0f * (0.5f + r * c);
      p.y = 1.0f + shift + 14.0f * (0.5f + r * s);
      p.z = 0.0f;
      p.colour = 0xFFFFFFFFu;
      p.u = su * (0.5f + c * d);
      p.v = sv * (0.5f + s * d);
    }
  }
  qlPrimitiveVertex& centre = v[segments * rings];
  centre = {8.0f, 8.0f + t, 0.0f, 0xFFFFFFFFu, 0.5f * su, 0.5f * sv};
  return v;
}

// Joins neighbouring rings into strips, one per ring, the last of them running to the centre
// vertex.
void reRaindropRenderer_PS2::CreateDropModel(int segments, int rings) {
  qlPrimitiveVertex* v = CreateDropModelVerts(segments, rings);
  const int centre = segments * rings;
  for (int j = 0; j < rings; ++j) {
    qlPrimitiveVertex* strip = m_dropModel + size_t(j) * size_t(m_vertsPerStrip);
    const bool last = j == rings - 1;
    for (int i = 0; i < segments; ++i) {
      // Vertices count from the rim inwards, so despite its name this one lies farther from the
      // centre than the one called outer.
      const qlPrimitiveVertex& inner = v[segments * j + i];
      const qlPrimitiveVertex& outer = last ? v[centre] : v[segments * (j + 1) + i];
      // The order swaps on odd rings because there it is the other ring that is turned by half a
      // segment.
      if (j % 2 == 0) {
        strip[2 * i] = inner;
        strip[2 * i + 1] = outer;
      } else {
        strip[2 * i] = outer;
        strip[2 * i + 1] = inner;
      }
    }
    // The first pair is repeated to close the ring.
    strip[2 * segments] = strip[0];
    strip[2 * segments + 1] = strip[1];
  }
  delete[] v;
}

void reRaindropRenderer_PS2::CreateDropList() {
  for (int i = 0; i < reRainDropsOnLens::c_maxDrops; ++i) {
    // Only the texture coordinates last; Render rewrites the positions. 0.25 of the 64-pixel
    // surface is the 16 pixels the model covers. The first corner has the higher coordinates, so
    // the picture appears turned half round.
    m_dropList[2 * i] = {0.0f, 0.0f, 0.0f, 0xBFD8F2F2u, 0.25f, 0.25f};
    m_dropList[2 * i + 1] = {0.0f, 0.0f, 0.0f, 0xBFD8F2F2u, 0.0f, 0.0f};
  }
}

// Draws the lens-shaped mesh into the small surface with the frame as its texture, so that each
// drop shows a bent view of the scene.
void reRaindropRenderer_PS2::PreRender() {
  qlRenderDeviceBase* device = RnDevice();
  if (!device || !m_surface) return;
  qlRenderScheme* scheme = device->GetRenderScheme();
  qlFrameBuffer* frame = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus(1)) : nullptr;
  qlTexture* source = frame ? frame->GetTexture() : nullptr;
  m_surface->BeginFrame();
  const int mask = device->GetRenderState(qlRenderState(15));
  // The clear should reach every channel, so the mask is opened for it and then put back.
  RnState(15, -1);
  device->ClearViewport(1, 0x007F7F7Fu, 1.0f, 0);
  RnState(15, mask);
  RnOption(6, false);
  RnState(8, 0);
  RnState(6, 3);
  RnState(4, 3);
  device->SetTexture(0, source);
  // Every lens pixel gets the top bit of its alpha (the console device's register).
  const bool console = dynamic_cast<qlRenderDevice_PlayStation2*>(device) != nullptr;
  if (console) qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FBA_1, 1);
  for (int j = 0; j < m_stripCount; ++j)
    device->RenderPrimitive(qlRenderPrimitiveType(DoRenderLines ? 11 : 10),
                            m_dropModel + size_t(j) * size_t(m_vertsPerStrip), m_vertsPerStrip);
  // The register would go on affecting later drawing, so it is cleared straight after the strips.
  if (console) qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FBA_1, 0);
  device->SetTexture(0, nullptr);
  RnOption(6, true);
  m_surface->EndFrame();
}

void reRaindropRenderer_PS2::Render(const reRainDropsOnLens::DropParams* drops, int count, int style) {
  qlRenderDeviceBase* device = RnDevice();
  if (!xxx_doLensDrops || count <= 0) return;
  if (count > reRainDropsOnLens::c_maxDrops) count = reRainDropsOnLens::c_maxDrops;
  const float m = style == reRainDropsOnLens::Style_Dimmed ? 0.75f : 1.0f;
  int drawn = 0;
  for (int i = 0; i < count; ++i) {
    const reRainDropsOnLens::DropParams& d = drops[i];
    qlPrimitiveVertex& a = m_dropList[2 * i];
    qlPrimitiveVertex& b = m_dropList[2 * i + 1];
    a.x = d.x - d.size;
    a.y = d.y - d.size;
    b.x = d.x + d.size;
    b.y = d.y + d.size;
    if (d.life >= 0.0f && d.life <= d.maxLife) {
      // The drop fades as it ages: life 1 of 4 gives 191, or 143 in the dimmed style.
      const int alpha = int(255.0f * m * (1.0f - d.life / d.maxLife));
      a.colour = uint32_t(alpha) << 24 | 0x00FFFFFFu;
    } else {
      a.colour = 0;
    }
    // The GS draws a sprite in its second vertex's colour: the drawn copy
    // carries the fade on both, and a drop that shows nothing is left out
    // (a full lens of hidden drops would fill the frame's list).
    if (a.colour >> 24) {
      // Visible drops are packed without gaps: the old value of drawn picks the pair, then the
      // count goes up.
      qlPrimitiveVertex* out = m_drawList + 2 * drawn++;
      out[0] = a;
      out[1] = b;
      out[1].colour = a.colour;
    }
  }
  // Leaves before any state is touched, so nothing needs restoring.
  if (!device || drawn == 0) return;
  device->SetTexture(0, m_surface ? m_surface->GetTexture() : nullptr);
  RnState(7, 1);
  RnState(8, 2);
  RnOption(6, false);
  RnOption(7, false);
  device->RenderPrimitive(qlRenderPrimitiveType(7), m_drawList, 2 * drawn);
  RnOption(6, true);
  RnOption(7, true);
  device->SetTexture(0, nullptr);
  reRainDropsOnLens::RenderTexture();
}

// ---------------------------------------------------------------- controller

gxRainController::gxRainController()
    : m_paused(false), m_viewCount(1), m_streaks{}, m_drops{}, m_streaksPerView(200) {
  SetName("RainController");
  s_instance = this;
  AddAttributes(qlSceneNodeAttribute_Visible);
  int views = gxRainViews::s_instance ? gxRainViews::s_instance->GetViewCount() : 1;
  // The count is held between 1 and c_maxViews because it indexes the fixed arrays below.
  if (views < 1) views = 1;
  if (views > c_maxViews) views = c_maxViews;
  m_viewCount = views;
  // The views share one budget of 200 streaks: four views get 50 each.
  m_streaksPerView = 200 / views;
  // Must be set before the streak objects are built, since their constructors take their capacity
  // from it.
  reRainStreaks::s_maxStreaks =
      reRainStreaks::s_streakCount > m_streaksPerView ? reRainStreaks::s_streakCount : m_streaksPerView;
  reRainStreaks::s_streakCount = m_streaksPerView < 1000 ? m_streaksPerView : 1000;
  // Set ahead of the streak objects too, so that a brush built by the first of them already has
  // this colour.
  reRainStreaks::s_color = qlColor(0.6f, 0.71f, 0.76f, 0.85f);
  qlRenderDeviceBase* device = RnDevice();
  const qlDisplayModeInfo mode = device ? device->GetDisplayModeInfo(-1) : qlDisplayModeInfo();
  for (int v = 0; v < views; ++v) {
    m_streaks[v] = new reRainStreaks(views);
    const qlDeviceRect rect = gxRainViews::s_instance ? gxRainViews::s_instance->GetView(v).viewport
                                                      : qlDeviceRect(0.0f, 0.0f, float(mode.width), float(mode.height));
    m_drops[v] = new reRainDropsOnLens(rect);
  }
}

gxRainController::~gxRainController() {
  if (s_instance == this) s_instance = nullptr;
  // Slots beyond the view count are null from the constructor, and deleting null is harmless.
  for (int v = 0; v < c_maxViews; ++v) {
    delete m_streaks[v];
    delete m_drops[v];
    m_streaks[v] = nullptr;
    m_drops[v] = nullptr;
  }
}

int gxRainController::StreakCountFor(float s, int perView) {
  if (!(s > 0.5f)) return 0;
  float n = float(perView) * (1.333f * s - 0.06667f);
  if (n < 0.0f) n = 0.0f;
  if (n > float(perView)) n = float(perView);
  float alpha = 0.5f * s - 0.05f;
  alpha = alpha < 0.2f ? 0.2f : (alpha > 0.25f ? 0.25f : alpha);
  reRainStreaks::s_alphaClamp = alpha;
  return int(n);
}

// The result goes to SetCameraStyle, and Render adds drops for speed under style 1 alone.
int gxRainController::CameraStyleFor(gxRainViews::CameraKind kind, int groupCamera) {
  switch (kind) {
    case gxRainViews::Camera_Slew: return 1;
    case gxRainViews::Camera_Player: return groupCamera == 0 || groupCamera == 1 ? 0 : 1;
    case gxRainViews::Camera_Targeting: return 0;
    case gxRainViews::Camera_Replay: return groupCamera == 1 ? 0 : 2;
    case gxRainViews::Camera_Blimp: return 0;
    case gxRainViews::Camera_TrackIntro:
    case gxRainViews::Camera_Pit:
    case gxRainViews::Camera_PreRace: return 2;
    default: return 0;
  }
}

void gxRainController::Update() {
  if (m_paused) return;
  const gxWorldEnvironment* env = gxWorldEnvironment::s_instance;
  const mlVector3D wind = env ? env->GetWindDirection() * 10.0f : mlVector3D(0.0f, 0.0f, 0.0f);
  // With no environment the sky state counts as 0, which gives no streaks.
  const int n = StreakCountFor(env ? env->GetSkyState() : 0.0f, m_streaksPerView);
  reRainStreaks::s_streakCount = n < 1000 ? n : 1000;
  // Wind has to be stored before the static update, which takes its vertical part into the fall
  // speed.
  reRainStreaks::s_windVelocity = wind;
  reRainStreaks::Update();
}

void gxRainController::Render() {
  gxRainViews::View view;
  int index = 0;
  if (gxRainViews* views = gxRainViews::s_instance) {
    index = views->GetCurrentView();
    // The arrays were sized by the view count at construction, so a view beyond that falls back to
    // the first.
    if (index < 0 || index >= m_viewCount) index = 0;
    view = views->GetView(index);
  }
  float exposure = 1.0f;
  if (view.viewedCar) {
    // The cover check has to run for this car first, since s_returnLevel is static and may still
    // hold another car's result.
    gxCoverChecker::Update(*view.viewedCar);
    exposure = 1.0f - gxCoverChecker::s_returnLevel;
  }
  const reRainCamera camera = reRainCamera::Current();
  reRainStreaks* streaks = m_streaks[index];
  if (exposure > 0.5f) {
    // Render is called even when suppressed, because that call sets the node's patch count to 0
    // and clears the rain from the picture.
    streaks->SetSuppressed(m_paused);
    streaks->Render(camera);
    if (m_paused) return;
  } else {
    streaks->SetSuppressed(true);
    streaks->Render(camera);
  }
  reRainDropsOnLens* drops = m_drops[index];
  const int style = CameraStyleFor(view.kind, view.groupCamera);
  drops->SetCameraStyle(style);
  const gxWorldEnvironment* env = gxWorldEnvironment::s_instance;
  const float intensity = env ? env->GetRainIntensity() : 0.0f;
  const float wetness = env ? env->GroundWetness() : 0.0f;
  // Rainfall can fill a quarter of the lens drops; the rest is reserved for speed on a wet road.
  // If the maximum were 200, intensity 0.5 would give 25, and speed 0.5 with wetness 0.8 would add
  // 60.
  const int q = reRainDropsOnLens::GetMaxNumDrops() / 4;
  int n = int(intensity * float(q));
  // Cover takes away the falling share, yet the share from speed and wetness below still applies.
  if (exposure <= 0.5f) n = 0;
  if (style == 1 && view.subjectSpeed > 0.0f)
    n = int(float(n) + float(reRainDropsOnLens::GetMaxNumDrops() - q) * view.subjectSpeed * wetness);
  // Set anew for each view just before Update, which reduces it. As it is shared,
  // RenderDropsOnLens has to follow for this view before another view's Render.
  reRainDropsOnLens::s_adjustableParams.dropCount = n;
  drops->Update(camera);
}

void gxRainController::RenderDropsOnLens() {
  if (m_paused) return;
  int index = 0;
  qlDeviceRect rect = m_drops[0]->GetRect();
  if (gxRainViews* views = gxRainViews::s_instance) {
    index = views->GetCurrentView();
    if (index < 0 || index >= m_viewCount) index = 0;
    // The viewport is read afresh, so a layout that changed since construction is followed.
    rect = views->GetView(index).viewport;
  } else {
    rect = m_drops[index]->GetRect();
  }
  m_drops[index]->Render(rect);
}
