#pragma once
// The link to the sound module "Ulmaris3.irx": loading it and its companion
// modules, binding its RPC server, the version check, start-up and shut-down,
// the one way calls are made (SendCommand and its wait), reads of the
// module's memory, and the two commands the module sends back (fatal error,
// disc tray). Main thread only; the command handlers only set flags.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "foundation/ZOR_String.h"
#include "platform/sif/sif_rpc.h"

constexpr uint32_t c_uqServerId = 0x514E95;
constexpr uint32_t c_uqRequiredIopVersion = 0x31120076;
constexpr int c_uqCommandCount = 514;
constexpr int c_uqWaitPollLimit = 200000;

// Library-wide settings.
extern bool g_loadIRX;
extern int g_uq3IopHeapSize;
extern bool g_uqUseModMidi;
extern bool g_uqUseModHSyn;
extern bool g_isIrxLoaded;

// Loads the module file with "RETAIL=1;HEAPSIZE=n;"; a search path given is
// tried first. Nothing happens while g_loadIRX is clear.
void uqLoadUlmarisIRX(const char* fileName, const char* searchPath);
// "3.1.18.0118" for 0x31120076; buffer holds at least 24 characters.
void uqIopVersionToString(char* buffer, unsigned version);

class uqIOPCallbacks {
 public:
  static void Startup();
  static void Shutdown();
  static void FatalErrorCallback(void* command, void* data);
  static void CDTrayNotificationCallback(void* command, void* data);

  // The 512-byte buffer the module writes its message into (host arena, made
  // on first use) and its arena offset, which call 16 carries.
  static char* GetFatalErrorBuffer();
  static uint32_t GetFatalErrorBufferAddress();

  static char g_fatalErrorMessage[512];
  static std::atomic<bool> g_hasFatalErrorOccurred;
  static std::atomic<bool> g_isCDTrayOpen;
  static SifCmdHandlerData s_commandBuffer[10];

  // Tests: flags and message cleared.
  static void ResetForTesting();
};

class uqIopModule {
 public:
  struct CommandStatistic {
    int count;
    float totalSeconds;
  };

  uqIopModule();
  ~uqIopModule();

  void Startup();
  void Shutdown();
  // A reply buffer makes the call wait as well.
  void SendCommand(int command, void* send, unsigned sendSize, void* receive, unsigned receiveSize,
                   bool wait);
  void FetchIopMemory(void* destination, osIOPAddress iopSource, int size);
  void AssertCompatibleVersion();
  void PropagateOptions();
  void ResetCommandProfile();
  void TraceCommandProfileReport();

  const std::vector<CommandStatistic>& GetCommandProfile() const { return m_commandProfile; }
  bool IsInUse() const { return m_inUse; }
  int GetLastCommand() const { return m_lastCommand; }

 private:
  uqIopModule(const uqIopModule&) = delete;
  uqIopModule& operator=(const uqIopModule&) = delete;
  void WaitForCommand();
  static void LoadModules();

  SifRpcClientData m_client;
  bool m_inUse;
  int m_lastCommand;
  std::vector<CommandStatistic> m_commandProfile;
};

class uqAudioDevice_PlayStation2;

// Archives opened on the module's side (call 513).
class uqBremProxy_PlayStation2 {
 public:
  explicit uqBremProxy_PlayStation2(uqAudioDevice_PlayStation2& device) : m_device(device) {}
  void OpenZipArchive(const zorString& first, const zorString& second);
  void CloseZipArchive(const zorString& first, const zorString& second);

 private:
  void Send(int command, const zorString& first, const zorString& second);
  uqAudioDevice_PlayStation2& m_device;
};

// Copies text with its NUL into an RPC send buffer at offset; a text that
// does not fit is a fatal error naming the call.
void uqPutSendString(uint8_t* buffer, unsigned bufferSize, unsigned offset, const zorString& text,
                     int call);
