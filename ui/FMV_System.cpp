/*
 * Keeps the list of live movie streams: CreateStream adds one, Update steps each, and DeleteStream
 * or Shutdown unlinks and deletes it, after which the caller's pointer is dead.
 */
#include "ui/FMV_System.h"

#include "platform/mpeg/pf_mpeg.h"
#include "ui/FMV_StreamPS2.h"

std::list<fmvStream*> fmvSystem::m_Streams;
bool fmvSystem::m_SystemIsStarted = false;

namespace {
bool s_mpegInitialised = false;
}

void fmvSystem::Startup(bool) {
  // s_mpegInitialised stays set across Shutdown, so a second Startup does not initialise the
  // decoder library again.
  if (!s_mpegInitialised) {
    sceMpegInit();
    s_mpegInitialised = true;
  }
  m_SystemIsStarted = true;
}

void fmvSystem::Shutdown() {
  while (!m_Streams.empty()) {
    fmvStream* s = m_Streams.front();
    m_Streams.pop_front();
    delete s;
  }
  m_SystemIsStarted = false;
}

void fmvSystem::Update() {
  for (fmvStream* s : m_Streams) s->Update();
}

fmvStream* fmvSystem::CreateStream(const zorString& path, float fieldRate, int ringSize, int audioChannel) {
  fmvStream* s = new fmvStreamPS2(path, fieldRate, ringSize, audioChannel);
  m_Streams.push_back(s);
  return s;
}

void fmvSystem::DeleteStream(fmvStream* stream) {
  m_Streams.remove(stream);
  delete stream;
}
