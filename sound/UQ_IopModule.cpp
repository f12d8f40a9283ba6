/*
 * Loads the sound modules, binds to their RPC server and carries calls to it through SendCommand.
 * Constructing uqIopModule loads the modules, registers the two callbacks, binds and checks the
 * version; Startup then hands over the fatal-error buffer and the trace options. The callbacks
 * only record what the module reports, and WaitForCommand acts on it, by raising the fatal error
 * or holding off the timeout. The archive proxy at the end reaches the same link through the audio
 * device.
 */
#include "sound/UQ_IopModule.h"

#include <cstdio>
#include <cstring>

#include "foundation/BQ_Directory.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/ee/ee_kernel.h"
#include "platform/mem/pf_arena.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"

// While this is clear no module file is loaded, but the RPC set-up, the binding and the version
// check still run.
bool g_loadIRX = true;
int g_uq3IopHeapSize = 400;
bool g_uqUseModMidi = false;
bool g_uqUseModHSyn = false;
// Set by the first uqIopModule constructed, so that a later one skips LoadModules.
bool g_isIrxLoaded = false;

void uqLoadUlmarisIRX(const char* fileName, const char* searchPath) {
  if (!g_loadIRX) return;
  // The path is pushed for this one load and popped after it, so later loads do not search it.
  const bool pushed = searchPath != nullptr;
  if (pushed) osIRXManager_PS2::PushSearchPath(searchPath);
  zorString arguments = "RETAIL=1;";
  arguments += zorFormatString("HEAPSIZE=%d;", g_uq3IopHeapSize);
  osIRXManager_PS2::LoadModule(fileName, arguments);
  if (pushed) osIRXManager_PS2::PopSearchPath();
}

// Splits the word from the top into 4, 4, 8 and 16 bits: 0x31120076 gives 3, 1, 0x12 = 18 and
// 0x0076 = 118. The largest fields print as 15.15.255.65535, which fits 24 characters with its
// NUL.
void uqIopVersionToString(char* buffer, unsigned version) {
  // The minor field unpadded, so the required version reads 3.1.18.0118.
  std::snprintf(buffer, 24, "%d.%d.%02d.%04d", int(version >> 28), int((version >> 24) & 15),
                int((version >> 16) & 255), int(version & 0xFFFF));
}

void uqPutSendString(uint8_t* buffer, unsigned bufferSize, unsigned offset, const zorString& text,
                     int call) {
  // The offset is tested first, because the unsigned subtraction would wrap if it lay past the
  // end. One byte is kept for the NUL: 192 bytes with offset 4 leave 188, so the longest text is
  // 187 characters.
  if (offset >= bufferSize || text.size() + 1 > bufferSize - offset)
    zorFATAL("String of %u characters too long for call %d", unsigned(text.size()), call);
  std::memcpy(buffer + offset, text.c_str(), text.size() + 1);
}

// --- Module commands ---------------------------------------------------------------

char uqIOPCallbacks::g_fatalErrorMessage[512];
std::atomic<bool> uqIOPCallbacks::g_hasFatalErrorOccurred{false};
std::atomic<bool> uqIOPCallbacks::g_isCDTrayOpen{false};
SifCmdHandlerData uqIOPCallbacks::s_commandBuffer[10];

namespace {
char* s_fatalErrorBuffer = nullptr;

SifCmdHeader ReadHeader(const void* command) {
  SifCmdHeader h;
  std::memcpy(&h, command, sizeof h);
  return h;
}
}  // namespace

// Made once and then reused, because the module keeps writing to the address that call 16 gave it.
char* uqIOPCallbacks::GetFatalErrorBuffer() {
  if (!s_fatalErrorBuffer) {
    // The module writes here by its main-memory address: it must lie in the arena.
    if (!pfArenaBase()) pfArenaInit(pfArenaConfiguredBytes());
    s_fatalErrorBuffer = static_cast<char*>(pfArenaTake(512, 64));
    if (!s_fatalErrorBuffer) zorFATAL("uqIOPCallbacks: no main memory for the fatal-error buffer");
    std::memset(s_fatalErrorBuffer, 0, 512);
  }
  return s_fatalErrorBuffer;
}

uint32_t uqIOPCallbacks::GetFatalErrorBufferAddress() { return pfArenaOffset(GetFatalErrorBuffer()); }

void uqIOPCallbacks::Startup() {
  // The buffer exists before the handlers do, since FatalErrorCallback recognises a report by
  // comparing its address with this buffer's.
  GetFatalErrorBuffer();
  sceSifSetCmdBuffer(s_commandBuffer, 10);
  sceSifAddCmdHandler(0, FatalErrorCallback, nullptr);
  sceSifAddCmdHandler(1, CDTrayNotificationCallback, nullptr);
}

void uqIOPCallbacks::Shutdown() {
  sceSifRemoveCmdHandler(0);
  sceSifRemoveCmdHandler(1);
}

void uqIOPCallbacks::FatalErrorCallback(void* command, void*) {
  const SifCmdHeader h = ReadHeader(command);
  // The address word is only compared: the message always comes from our buffer.
  if (s_fatalErrorBuffer && h.destination == pfArenaOffset(s_fatalErrorBuffer)) {
    // Stopping at 511 leaves room for the NUL even when the module's text fills the buffer without
    // one.
    size_t n = 0;
    while (n < 511 && s_fatalErrorBuffer[n]) ++n;
    std::memcpy(g_fatalErrorMessage, s_fatalErrorBuffer, n);
    g_fatalErrorMessage[n] = 0;
  } else {
    std::snprintf(g_fatalErrorMessage, sizeof g_fatalErrorMessage,
                  "module error reported at unknown address 0x%x", h.destination);
  }
  // Set last: WaitForCommand prints the message as soon as it sees this flag, so the text must be
  // complete by then.
  g_hasFatalErrorOccurred = true;
}

void uqIOPCallbacks::CDTrayNotificationCallback(void* command, void*) {
  // Option 1 means open and any other value closed. While it is open, WaitForCommand keeps its
  // poll count at zero.
  g_isCDTrayOpen = ReadHeader(command).option == 1;
}

void uqIOPCallbacks::ResetForTesting() {
  g_hasFatalErrorOccurred = false;
  g_isCDTrayOpen = false;
  g_fatalErrorMessage[0] = 0;
  if (s_fatalErrorBuffer) std::memset(s_fatalErrorBuffer, 0, 512);
}

// --- The link -------------------------------------------------------------------------

uqIopModule::uqIopModule() : m_client(), m_inUse(false), m_lastCommand(0) {
  m_commandProfile.assign(c_uqCommandCount, CommandStatistic{0, 0.0f});
  if (!g_isIrxLoaded) {
    LoadModules();
    g_isIrxLoaded = true;
  }
  // The handlers go in before the first call, so a fatal error reported during the version check
  // is noticed by its wait.
  uqIOPCallbacks::Startup();
  if (sceSifBindRpc(&m_client, c_uqServerId, 0) < 0) zorFATAL("Unable to bind primary RPC\n");
  AssertCompatibleVersion();
}

uqIopModule::~uqIopModule() {
  uqIOPCallbacks::Shutdown();
  std::vector<CommandStatistic>().swap(m_commandProfile);
}

void uqIopModule::LoadModules() {
  sceSifInitRpc(0);
  // Saved here and put back at the end, so the media setting is the same after the loads whatever
  // they do to it.
  const bool finalMedia = g_zorUseFinalMedia;
  if (g_loadIRX) {
    osIRXManager_PS2::LoadModule("libsd.irx", "");
    if (g_uqUseModMidi || uqDebugOptions::QueryBoolOption("UseModMidi", false))
      osIRXManager_PS2::LoadModule("modmidi.irx", "");
    if (g_uqUseModHSyn || uqDebugOptions::QueryBoolOption("UseModHSyn", false))
      osIRXManager_PS2::LoadModule("modhsyn.irx", "");
    const zorString file = uqDebugOptions::QueryStringOption("IrxFilename", "Ulmaris3.irx");
    uqLoadUlmarisIRX(file.c_str(), nullptr);
  }
  g_zorUseFinalMedia = finalMedia;
}

void uqIopModule::AssertCompatibleVersion() {
  alignas(64) int32_t reply[16] = {};
  SendCommand(1, nullptr, 0, reply, sizeof reply, true);
  const uint32_t version = uint32_t(reply[0]);
  // Comparing whole words works because the major field is in the highest bits. 0x31120075, which
  // prints as 3.1.18.0117, is refused; the required version and higher ones pass.
  if (version < c_uqRequiredIopVersion) {
    char required[24], found[24];
    uqIopVersionToString(required, c_uqRequiredIopVersion);
    uqIopVersionToString(found, version);
    zorFATAL("Incompatible version of Ulmaris IOP module, required %s, found %s!", required, found);
  }
}

// Call 16 carries the final-media flag, then the address and the size of the fatal-error buffer.
void uqIopModule::Startup() {
  alignas(64) int32_t send[16] = {};
  send[0] = g_zorUseFinalMedia ? 1 : 0;
  send[1] = int32_t(uqIOPCallbacks::GetFatalErrorBufferAddress());
  send[2] = 512;
  SendCommand(16, send, sizeof send, nullptr, 0, true);
  PropagateOptions();
}

// The trace mask fills bytes 0 to 3 and the root directory's text starts at byte 4.
void uqIopModule::PropagateOptions() {
  alignas(64) uint8_t send[192] = {};
  const uint32_t mask = g_zorTraceMask;
  std::memcpy(send, &mask, 4);
  uqPutSendString(send, sizeof send, 4, bqDirectory::GetRoot(), 22);
  SendCommand(22, send, sizeof send, nullptr, 0, true);
}

void uqIopModule::Shutdown() { SendCommand(17, nullptr, 0, nullptr, 0, true); }

void uqIopModule::SendCommand(int command, void* send, unsigned sendSize, void* receive,
                              unsigned receiveSize, bool wait) {
  // A reply can only be read once the call has finished, so a receive buffer forces the wait.
  wait = wait || receive != nullptr;
  // Despite its name, m_inUse does not mean that a call is running. The first waited call, the
  // constructor's version check, sets it and nothing here clears it, so from then on a call first
  // waits for the one before. m_lastCommand still names that earlier call here, so a call 513 sent
  // without waiting has its wait booked under 513 by the next SendCommand.
  if (m_inUse) WaitForCommand();
  if (sceSifCallRpc(&m_client, uint32_t(command), SIF_RPC_MODE_NOWAIT, send, int(sendSize), receive,
                    int(receiveSize), nullptr, nullptr) < 0)
    zorFATAL("Ulmaris3 RPC call %d could not be made", command);
  // Named before the wait, so a timeout and the statistics name this call.
  m_lastCommand = command;
  if (wait) {
    WaitForCommand();
    m_inUse = true;
  }
}

void uqIopModule::WaitForCommand() {
  static bool s_traceWaits = uqDebugOptions::QueryBoolOption("Trace_IopWaits", false);
  (void)s_traceWaits;
  zorTimeMark mark;
  int polls = 0;
  for (;;) {
    // Checked on every wait, busy or not, so a report made between calls stops the next one.
    if (uqIOPCallbacks::g_hasFatalErrorOccurred)
      zorFATAL("[IOP] %s", uqIOPCallbacks::g_fatalErrorMessage);
    if (!sceSifCheckStatRpc(&m_client)) break;
    ++polls;
    eeWaitHook("uqIopModule::WaitForCommand");
    // An open disc tray can stall the module for as long as the player likes, so that time does
    // not count towards the limit.
    if (uqIOPCallbacks::g_isCDTrayOpen) polls = 0;
    if (polls > c_uqWaitPollLimit) zorFATAL("Ulmaris3 RPC timeout: last command = %x\n", m_lastCommand);
  }
  eeWaitDone();
  // The profile has 514 entries, so 513 is the highest command with statistics; others are waited
  // for but not counted.
  if (m_lastCommand >= 0 && m_lastCommand < int(m_commandProfile.size())) {
    CommandStatistic& s = m_commandProfile[size_t(m_lastCommand)];
    s.count++;
    // Measures from the start of this wait, not from the sending of the call.
    s.totalSeconds += mark.SecondsPast();
  }
}

// Goes round SendCommand, so it does not wait for an outstanding call and leaves no trace in the
// command profile.
void uqIopModule::FetchIopMemory(void* destination, osIOPAddress iopSource, int size) {
  SifRpcReceiveData receive = {};
  sceSifGetOtherData(&receive, iopSource, destination, size, 0);
}

void uqIopModule::ResetCommandProfile() {
  m_commandProfile.assign(c_uqCommandCount, CommandStatistic{0, 0.0f});
}

void uqIopModule::TraceCommandProfileReport() {}

// --- Archive proxy ------------------------------------------------------------------

void uqBremProxy_PlayStation2::Send(int command, const zorString& first, const zorString& second) {
  // Static because call 513 is sent without waiting, so the data must outlive this function. The
  // layout is the command at 0, four zero words from 4, the first text at 20 and the second at
  // 148.
  alignas(64) static uint8_t s_send[320];
  std::memcpy(s_send, &command, 4);
  std::memset(s_send + 4, 0, 16);
  // Passing 148 as the size keeps the first text out of the second's space: 128 bytes, so at most
  // 127 characters. The second has 172 bytes, so at most 171.
  uqPutSendString(s_send, 148, 20, first, 513);
  uqPutSendString(s_send, sizeof s_send, 148, second, 513);
  m_device.SendIopCommand(513, s_send, sizeof s_send, nullptr, 0, false);
}

void uqBremProxy_PlayStation2::OpenZipArchive(const zorString& first, const zorString& second) {
  Send(0, first, second);
}

void uqBremProxy_PlayStation2::CloseZipArchive(const zorString& first, const zorString& second) {
  Send(1, first, second);
}
