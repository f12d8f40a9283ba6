#pragma once
// SIF remote procedure calls and commands between the main processor (EE) and
// the in-process modules standing for the IOP's.
//
// Servers are registered in-process by id (a module's service registers its
// own when the module is loaded). A call runs the server's function at once,
// in the caller's thread, with the caller's send and reply areas; a no-wait
// call then reports busy through sceSifCheckStatRpc for the set number of
// polls (sifSetCompletionPolls), and its end function runs on the poll that
// finds it finished. A call on a client that is still busy is a platform
// fatal error: the game must wait for the previous call first.
//
// Commands flow from a module to the EE: sifSendCmdToEE runs the installed
// handler at once (on the console it would run in interrupt context, so
// handlers must only record what they were told).
// Main thread only.
#include <cstdint>

enum : int {
  SIF_RPC_MODE_WAIT = 0,
  SIF_RPC_MODE_NOWAIT = 1,
};

typedef void (*SifRpcEndFunction)(void* parameter);

// A server's procedure: reads sendSize bytes of send, writes at most
// replySize bytes of reply (reply may be null when replySize is 0).
typedef void (*SifRpcServerFunction)(uint32_t procedure, const void* send, uint32_t sendSize,
                                     void* reply, uint32_t replySize, void* context);

// The client record the game keeps per bound server. Zero-initialise it.
struct SifRpcClientData {
  uint32_t serverId;      // 0 until bound
  const void* serve;      // non-null once bound
  int32_t busyPolls;      // polls the running call still reports busy
  uint32_t busy;          // 1 while a call runs
  SifRpcEndFunction endFunction;
  void* endParameter;
};

// Receive record of sceSifGetOtherData.
struct SifRpcReceiveData {
  uint32_t lastSize;
};

int sceSifInitRpc(unsigned mode);  // 0
bool sifRpcInitialised();
// 0 and the client bound; negative when no server of that id runs.
int sceSifBindRpc(SifRpcClientData* client, uint32_t serverId, int mode);
// 0 when the call was made; negative when the client is not bound.
int sceSifCallRpc(SifRpcClientData* client, uint32_t procedure, int mode, const void* send,
                  int sendSize, void* receive, int receiveSize, SifRpcEndFunction endFunction,
                  void* endParameter);
// 1 while the client's call runs, 0 when it has finished.
int sceSifCheckStatRpc(SifRpcClientData* client);
// Copies size bytes of IOP memory at iopSource to destination (bounds-checked); 0.
int sceSifGetOtherData(SifRpcReceiveData* receive, uint32_t iopSource, void* destination,
                       int size, int mode);

// Module side: a server becomes reachable by id. Registering an id twice is a
// platform fatal error.
void sifRegisterRpcServer(uint32_t serverId, SifRpcServerFunction function, void* context);
void sifRemoveRpcServer(uint32_t serverId);
bool sifIsRpcServerRegistered(uint32_t serverId);
// A server of the IOP's boot image (nothing loads it): registered now and
// again after every sceSifRebootIop and sifIopReset, so a client bound to it
// stays usable across them. Registering an id twice is a platform fatal error.
void sifRegisterResidentRpcServer(uint32_t serverId, SifRpcServerFunction function, void* context);

// SIF commands. Packet: this header, then the payload (at most 112 bytes).
struct SifCmdHeader {
  uint32_t size;     // bytes of the whole packet
  uint32_t destination;
  int32_t command;
  uint32_t option;
};
typedef void (*SifCmdHandler)(void* packet, void* data);
struct SifCmdHandlerData {
  SifCmdHandler function;
  void* data;
};
constexpr uint32_t c_sifCmdMaxPayload = 112;

// The user command table; returns the previous one (null at first).
SifCmdHandlerData* sceSifSetCmdBuffer(SifCmdHandlerData* table, int entries);
// command indexes the user table; outside it is a platform fatal error.
void sceSifAddCmdHandler(int command, SifCmdHandler function, void* data);
void sceSifRemoveCmdHandler(int command);
// Module side: runs the EE handler of command now. False when none is installed.
bool sifSendCmdToEE(int command, uint32_t destination, uint32_t option, const void* payload,
                    uint32_t payloadSize);
