#include "race/RE_LinkRaceManager.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "race/RE_LinkSystem.h"

reLinkRaceManager* reLinkRaceManager::s_instance = nullptr;

namespace {
reLinkSystem& TheLink() {
  reLinkSystem* link = reLinkSystem::GetInstance();
  if (!link) zorFATAL("reLinkRaceManager : there is no link system\n");
  return *link;
}

void PutByte(reLinkSystem& link, uint8_t v) { link.PutMessageDataStream().Serialise(v); }
void PutU32(reLinkSystem& link, uint32_t v) {
  unsigned int w = v;
  link.PutMessageDataStream().Serialise(w);
}
uint8_t GetByte(reLinkSystem& link) {
  uint8_t v = 0;
  link.GetMessageDataStream().Serialise(v);
  return v;
}
uint32_t GetU32(reLinkSystem& link) {
  unsigned int v = 0;
  link.GetMessageDataStream().Serialise(v);
  return v;
}
}  // namespace

reLinkRaceManager::reLinkRaceManager(reLinkCarAccess* cars)
    : m_uiMode(false),
      m_access(cars),
      m_timeouts(0),
      m_peerLost(false),
      m_nextFrame(1),
      m_haveEarly(false),
      m_previousSize(0) {
  std::memset(&m_early, 0, sizeof m_early);
  std::memset(&m_earlySums, 0, sizeof m_earlySums);
  std::memset(m_previousInputs, 0, sizeof m_previousInputs);
  if (s_instance) zorFATAL("reLinkRaceManager::reLinkRaceManager : there is one already\n");
  if (!cars) zorFATAL("reLinkRaceManager::reLinkRaceManager : no car access\n");
  std::memset(&m_cars, 0, sizeof m_cars);
  m_cars.synchronised = true;
  std::memset(&m_ui, 0, sizeof m_ui);
  s_instance = this;
  TheLink().SetConnectable(true);
}

reLinkRaceManager::~reLinkRaceManager() {
  if (s_instance == this) s_instance = nullptr;
  if (reLinkSystem* link = reLinkSystem::GetInstance()) link->SetConnectable(false);
}

void reLinkRaceManager::AddSourceCar(reCar* car) {
  if (m_cars.sourceCount >= c_maxCars) zorFATAL("reLinkRaceManager::AddSourceCar : more than %d cars\n", c_maxCars);
  m_cars.sourceCars[m_cars.sourceCount++] = car;
}

void reLinkRaceManager::AddTargetCar(reCar* car) {
  if (m_cars.targetCount >= c_maxCars) zorFATAL("reLinkRaceManager::AddTargetCar : more than %d cars\n", c_maxCars);
  m_cars.targetCars[m_cars.targetCount++] = car;
}

unsigned int reLinkRaceManager::generateCRC(From from, int index) {
  const bool source = from == From_Source;
  if (index < 0 || index >= (source ? m_cars.sourceCount : m_cars.targetCount))
    zorFATAL("reLinkRaceManager::generateCRC : no %s car %d\n", source ? "source" : "target", index);
  const reCar* car = source ? m_cars.sourceCars[index] : m_cars.targetCars[index];
  float position[3], orientation[4];
  m_access->GetSyncPose(car, position, orientation);
  const uint32_t c = m_access->GetDataChecksum(position, int(sizeof position), 0);
  return m_access->GetDataChecksum(orientation, int(sizeof orientation), c);
}

void reLinkRaceManager::SetInputToSend(int slot, int input, int player) {
  if (slot < 0 || slot > 3) return;
  m_ui.inputToSend[slot] = ZdInputToU08(input);
  m_ui.playerToSend[slot] = ZdPlayerToU08(player);
  m_ui.sendFlags[slot] = true;
}

bool reLinkRaceManager::IsUICommandWaiting(int slot) const { return slot >= 0 && slot <= 3 && m_ui.waitingFlags[slot]; }

int reLinkRaceManager::GetWaitingUICommand(int slot) {
  if (slot < 0 || slot > 3) return 0;
  m_ui.waitingFlags[slot] = false;
  return U08ToZdInput(m_ui.receivedInput[slot]);
}

int reLinkRaceManager::GetWaitingUIPlayer(int slot) {
  if (slot < 0 || slot > 3) return 0;
  m_ui.waitingFlags[slot] = false;
  return U08ToZdPlayer(m_ui.receivedPlayer[slot]);
}

void reLinkRaceManager::SetUIMessageToSend(UIMessage message) {
  m_ui.messageToSend = UIMessageToU08(message);
  m_ui.messageSendFlag = true;
}

reLinkRaceManager::UIMessage reLinkRaceManager::GetWaitingUIMessage() {
  m_ui.messageWaiting = false;
  return U08ToUIMessage(m_ui.receivedMessage);
}

void reLinkRaceManager::PutUICommands() {
  reLinkSystem& link = TheLink();
  for (int slot = 0; slot < 4; ++slot) {
    if (!m_ui.sendFlags[slot]) continue;
    link.PutMessage(5);
    PutByte(link, m_ui.playerToSend[slot]);
    PutByte(link, m_ui.inputToSend[slot]);
    m_ui.sendFlags[slot] = false;
  }
}

void reLinkRaceManager::PutChecksums() {
  reLinkSystem& link = TheLink();
  link.PutMessage(11);
  PutU32(link, uint32_t(m_cars.sourceCount));
  for (int i = 0; i < m_cars.sourceCount; ++i) PutU32(link, generateCRC(From_Source, i));
}

void reLinkRaceManager::PutPreviousInputs() {
  if (m_previousSize <= 0) return;
  reLinkSystem& link = TheLink();
  link.PutMessage(m_previousInputs[0]);
  if (m_previousSize > 1) link.PutMessageDataStream().SerialiseData(m_previousInputs + 1, m_previousSize - 1);
}

void reLinkRaceManager::Send() {
  reLinkSystem& link = TheLink();
  if (m_cars.allowSimulate || m_peerLost) {
    m_cars.allowSimulate = false;
    for (int i = 0; i < m_cars.sourceCount; ++i) m_access->UseLatestControllerInputs(m_cars.sourceCars[i]);
  }
  if (link.IsConnected() && m_cars.exchangeState == Exchange_Ready) {
    ++m_cars.frameCounter;
    // The last packet's inputs first: the peer takes them from here when
    // that packet was lost.
    PutPreviousInputs();
    bqBinaryMemoryOutputStream& out = link.PutMessageDataStream();
    const int start = out.Tell() > 0 ? out.Tell() : reLinkSystem::c_headerBytes;
    if (!m_uiMode) {
      if (m_cars.sourceCount == 0) {
        link.PutMessage(9);
      } else {
        for (int i = 0; i < m_cars.sourceCount; ++i)
          m_access->PutLinkControllerMessage(m_cars.sourceCars[i], uint8_t(i));
      }
    } else {
      PutUICommands();
      link.PutMessage(6);
      PutByte(link, m_ui.messageSendFlag ? m_ui.messageToSend : 0);
      m_ui.messageSendFlag = false;
    }
    link.PutMessage(10);
    PutU32(link, m_cars.frameCounter);
    // Paused, only the frame number is repeated: a frame without inputs.
    const int inputsStart = m_uiMode ? out.Tell() - 5 : start;
    const int size = out.Tell() - inputsStart;
    m_previousSize = size <= int(sizeof m_previousInputs) ? size : 0;
    if (m_previousSize > 0) std::memcpy(m_previousInputs, link.GetOutData() + inputsStart, size_t(m_previousSize));
    PutChecksums();
    if (!m_uiMode) {
      PutUICommands();
      if (m_ui.messageSendFlag) {
        link.PutMessage(6);
        PutByte(link, m_ui.messageToSend);
        m_ui.messageSendFlag = false;
      }
    }
    m_cars.exchangeState = Exchange_Sent;
  }
  link.SendMessages();
}

void reLinkRaceManager::TakeInputs(const FrameInputs& inputs) {
  for (int i = 0; i < m_cars.targetCount; ++i)
    if (inputs.hasWord[i]) m_access->SetTargetInputs(m_cars.targetCars[i], inputs.words[i]);
  m_nextFrame = (inputs.numbered ? inputs.frame : m_nextFrame) + 1;
  m_cars.exchangeState = Exchange_Ready;
  m_cars.allowSimulate = true;
}

void reLinkRaceManager::CompareChecksums(const Checksums& sums) {
  for (int i = 0; i < sums.count && i < m_cars.targetCount; ++i)
    if (sums.sums[i] != generateCRC(From_Target, i)) m_cars.synchronised = false;
}

void reLinkRaceManager::HandlePacket() {
  reLinkSystem& link = TheLink();
  bqBinaryMemoryInputStream& in = link.GetMessageDataStream();
  // A packet holds the inputs of at most two frames (the last packet's
  // again, then its own); a frame without inputs is a message 10 alone.
  const int c_maxFrames = 2;
  struct Frame {
    FrameInputs inputs;
    bool hasInputs;
  } frames[c_maxFrames + 1];
  int frameCount = 0;
  Frame open;
  std::memset(&open, 0, sizeof open);
  bool isOpen = false;
  auto closeFrame = [&]() {
    if (frameCount == c_maxFrames + 1) {
      for (int i = 1; i < frameCount; ++i) frames[i - 1] = frames[i];
      --frameCount;
    }
    frames[frameCount++] = open;
    std::memset(&open, 0, sizeof open);
    isOpen = false;
  };
  Checksums sums;
  sums.count = -1;
  for (unsigned char type = link.GetMessage(); type != 0; type = link.GetMessage()) {
    switch (type) {
      case 4: {
        GetU32(link);
        const int32_t n = int32_t(GetU32(link));
        // The service lets only a whole string through; a bad length ends the packet.
        const int left = int(link.GetReceivedSize()) - in.Tell();
        in.Seek(n >= 0 && n <= left ? in.Tell() + n : int(link.GetReceivedSize()));
        GetByte(link);
        GetByte(link);
        GetU32(link);
        break;
      }
      case 5: {
        const uint8_t player = GetByte(link);
        const uint8_t input = GetByte(link);
        if (player >= 1 && player <= 4) {
          m_ui.receivedPlayer[player - 1] = player;
          m_ui.receivedInput[player - 1] = input;
          m_ui.waitingFlags[player - 1] = true;
        }
        m_cars.exchangeState = Exchange_Ready;
        break;
      }
      case 6:
        m_ui.receivedMessage = GetByte(link);
        m_ui.messageWaiting = true;
        m_cars.exchangeState = Exchange_Ready;
        break;
      case 8: {
        // The slave's reading of a master's message (controller byte, word),
        // kept until the frame it belongs to is known.
        const uint8_t index = GetByte(link);
        const uint8_t controller = GetByte(link);
        // An AI's marker carries no word: reading one would take the next
        // message's bytes and misread the rest of the packet.
        if (controller == 1) {
          const uint32_t word = GetU32(link);
          if (index < m_cars.targetCount) {
            open.inputs.hasWord[index] = true;
            open.inputs.words[index] = word;
          }
        }
        open.hasInputs = true;
        isOpen = true;
        break;
      }
      case 9:
        open.hasInputs = true;
        isOpen = true;
        break;
      case 10:
        open.inputs.numbered = true;
        open.inputs.frame = GetU32(link);
        closeFrame();
        break;
      case 11: {
        // Read by the sender's count (the service lets 0-4 whole ones
        // through): one per target car here would misread the rest of the
        // packet when the two fields differ, which is itself out of step.
        const int32_t count = int32_t(GetU32(link));
        if (count != m_cars.targetCount) m_cars.synchronised = false;
        sums.count = 0;
        for (int i = 0; i < count && i < c_maxCars; ++i) sums.sums[sums.count++] = GetU32(link);
        break;
      }
      default: link.DefaultMessageHandler(type); break;
    }
  }
  if (isOpen) closeFrame();  // inputs without their frame number: the one due

  // The packet's checksums belong to its last frame: compared when that
  // frame's inputs are taken, now or early at the next Receive.
  enum { Last_Now, Last_Early, Last_Old } last = Last_Now;
  bool took = false;
  for (int f = 0; f < frameCount; ++f) {
    const Frame& frame = frames[f];
    const FrameInputs& inputs = frame.inputs;
    last = Last_Now;
    if (inputs.numbered && int32_t(inputs.frame - m_nextFrame) < 0) {
      last = Last_Old;  // taken before, from this packet's predecessor
    } else if (!frame.hasInputs) {
      m_nextFrame = inputs.frame + 1;  // a paused frame
    } else if (!took) {
      // A frame beyond the one due: the inputs between are lost for good.
      if (inputs.numbered && inputs.frame != m_nextFrame) m_cars.synchronised = false;
      TakeInputs(inputs);
      took = true;
    } else {
      m_early = inputs;
      m_haveEarly = true;
      last = Last_Early;
    }
  }
  if (sums.count >= 0) {
    if (last == Last_Now) CompareChecksums(sums);
  }
  if (last == Last_Early) {
    m_earlySums = sums;
    if (m_earlySums.count < 0) m_earlySums.count = 0;
  }
}

void reLinkRaceManager::LosePeer() {
  m_peerLost = true;
  m_haveEarly = false;
  m_cars.synchronised = false;
  m_cars.exchangeState = Exchange_NotStarted;
  for (int i = 0; i < m_cars.targetCount; ++i) m_access->SetNeutralInputs(m_cars.targetCars[i]);
  TheLink().DropConnection();
}

void reLinkRaceManager::Receive() {
  if (m_peerLost) return;
  reLinkSystem& link = TheLink();
  // The link itself gave the peer up after the race's exchange began: nothing
  // more comes, and waiting would only hold the race.
  if (m_cars.exchangeState != Exchange_NotStarted && !link.IsConnected()) {
    LosePeer();
    return;
  }
  // The inputs of this frame came with the last packet: nothing to wait for.
  if (m_haveEarly && m_cars.exchangeState == Exchange_Sent) {
    m_haveEarly = false;
    if (m_early.frame == m_nextFrame) {
      TakeInputs(m_early);
      CompareChecksums(m_earlySums);
      m_timeouts = 0;
      return;
    }
  }
  const bool waiting = m_cars.exchangeState == Exchange_Sent;
  const unsigned int wait = waiting ? c_waitMicroseconds : 0;
  if (link.CheckMessages(wait)) {
    HandlePacket();
    // Packets without inputs (the search's, a repeat) do not end the wait.
    while (m_cars.exchangeState != Exchange_Ready && link.CheckMessages(wait)) HandlePacket();
  }
  if (waiting) {
    if (m_cars.exchangeState == Exchange_Sent) {
      // The packet either way may be lost: without this both consoles wait for ever.
      if (++m_timeouts >= c_timeoutsBeforeLost) {
        LosePeer();
        return;
      }
      link.ResendLastPacket();
    } else {
      m_timeouts = 0;
    }
  }
  if (m_cars.exchangeState == Exchange_NotStarted && link.IsConnected()) m_cars.exchangeState = Exchange_Ready;
}
