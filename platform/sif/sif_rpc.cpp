#include "platform/sif/sif_rpc.h"

#include <cstring>
#include <map>

#include "platform/console/pf_console.h"
#include "platform/sif/sif_internal.h"
#include "platform/sif/sif_iop.h"

namespace {

struct Server {
  SifRpcServerFunction function;
  void* context;
};

struct RpcState {
  bool initialised = false;
  std::map<uint32_t, Server> servers;
  std::map<uint32_t, Server> resident;
  SifCmdHandlerData* cmdTable = nullptr;
  int cmdEntries = 0;
};

RpcState& TheRpcState() {
  static RpcState s_state;
  return s_state;
}

}  // namespace

void sifInternal_ResetRpcServers() {
  RpcState& s = TheRpcState();
  s.servers = s.resident;
}

int sceSifInitRpc(unsigned) {
  TheRpcState().initialised = true;
  return 0;
}

bool sifRpcInitialised() { return TheRpcState().initialised; }

int sceSifBindRpc(SifRpcClientData* client, uint32_t serverId, int) {
  if (!client) pfFatal("sceSifBindRpc: no client record");
  auto it = TheRpcState().servers.find(serverId);
  if (it == TheRpcState().servers.end()) return -1;
  client->serverId = serverId;
  client->serve = &it->second;
  client->busy = 0;
  client->busyPolls = 0;
  client->endFunction = nullptr;
  client->endParameter = nullptr;
  return 0;
}

int sceSifCallRpc(SifRpcClientData* client, uint32_t procedure, int mode, const void* send,
                  int sendSize, void* receive, int receiveSize, SifRpcEndFunction endFunction,
                  void* endParameter) {
  if (!client || !client->serve) return -1;
  if (client->busy) {
    pfFatal("sceSifCallRpc: call %u to server %08x while the previous call still runs", procedure,
            client->serverId);
  }
  if (sendSize < 0 || receiveSize < 0 || (sendSize && !send) || (receiveSize && !receive)) {
    pfFatal("sceSifCallRpc: bad buffers for call %u to server %08x", procedure, client->serverId);
  }
  auto it = TheRpcState().servers.find(client->serverId);
  if (it == TheRpcState().servers.end()) {
    // The server went with an IOP reboot: the binding is stale.
    client->serve = nullptr;
    return -1;
  }
  it->second.function(procedure, send, uint32_t(sendSize), receive, uint32_t(receiveSize),
                      it->second.context);
  const int polls = (mode & SIF_RPC_MODE_NOWAIT) ? sifCompletionPolls() : 0;
  if (polls > 0) {
    client->busy = 1;
    client->busyPolls = polls;
    client->endFunction = endFunction;
    client->endParameter = endParameter;
  } else if (endFunction) {
    endFunction(endParameter);
  }
  return 0;
}

int sceSifCheckStatRpc(SifRpcClientData* client) {
  if (!client || !client->busy) return 0;
  if (--client->busyPolls > 0) return 1;
  client->busy = 0;
  client->busyPolls = 0;
  SifRpcEndFunction end = client->endFunction;
  client->endFunction = nullptr;
  if (end) end(client->endParameter);
  return 1;
}

int sceSifGetOtherData(SifRpcReceiveData* receive, uint32_t iopSource, void* destination, int size,
                       int) {
  if (size < 0 || (size && !destination)) pfFatal("sceSifGetOtherData: bad destination");
  const uint8_t* from = sifIopPointer(iopSource, uint32_t(size));
  if (size) std::memcpy(destination, from, size_t(size));
  if (receive) receive->lastSize = uint32_t(size);
  return 0;
}

void sifRegisterRpcServer(uint32_t serverId, SifRpcServerFunction function, void* context) {
  if (!function) pfFatal("sifRegisterRpcServer: server %08x has no function", serverId);
  if (!TheRpcState().servers.emplace(serverId, Server{function, context}).second) {
    pfFatal("sifRegisterRpcServer: server %08x registered twice", serverId);
  }
}

void sifRegisterResidentRpcServer(uint32_t serverId, SifRpcServerFunction function,
                                  void* context) {
  sifRegisterRpcServer(serverId, function, context);
  TheRpcState().resident.emplace(serverId, Server{function, context});
}

void sifRemoveRpcServer(uint32_t serverId) { TheRpcState().servers.erase(serverId); }

bool sifIsRpcServerRegistered(uint32_t serverId) {
  return TheRpcState().servers.count(serverId) != 0;
}

SifCmdHandlerData* sceSifSetCmdBuffer(SifCmdHandlerData* table, int entries) {
  RpcState& s = TheRpcState();
  SifCmdHandlerData* previous = s.cmdTable;
  s.cmdTable = table;
  s.cmdEntries = table ? entries : 0;
  return previous;
}

namespace {
SifCmdHandlerData& CmdEntry(int command, const char* what) {
  RpcState& s = TheRpcState();
  if (command < 0 || command >= s.cmdEntries) {
    pfFatal("%s: command %d outside the command table (%d entries)", what, command, s.cmdEntries);
  }
  return s.cmdTable[command];
}
}  // namespace

void sceSifAddCmdHandler(int command, SifCmdHandler function, void* data) {
  SifCmdHandlerData& e = CmdEntry(command, "sceSifAddCmdHandler");
  e.function = function;
  e.data = data;
}

void sceSifRemoveCmdHandler(int command) {
  SifCmdHandlerData& e = CmdEntry(command, "sceSifRemoveCmdHandler");
  e.function = nullptr;
  e.data = nullptr;
}

bool sifSendCmdToEE(int command, uint32_t destination, uint32_t option, const void* payload,
                    uint32_t payloadSize) {
  RpcState& s = TheRpcState();
  if (payloadSize > c_sifCmdMaxPayload || (payloadSize && !payload)) {
    pfFatal("sifSendCmdToEE: payload of %u bytes (at most %u)", payloadSize, c_sifCmdMaxPayload);
  }
  if (command < 0 || command >= s.cmdEntries || !s.cmdTable[command].function) return false;
  alignas(16) uint8_t packet[sizeof(SifCmdHeader) + c_sifCmdMaxPayload] = {};
  SifCmdHeader header{uint32_t(sizeof(SifCmdHeader) + payloadSize), destination, command, option};
  std::memcpy(packet, &header, sizeof header);
  if (payloadSize) std::memcpy(packet + sizeof header, payload, payloadSize);
  s.cmdTable[command].function(packet, s.cmdTable[command].data);
  return true;
}
