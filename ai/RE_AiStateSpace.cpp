/*
 * Runs a driver's current state: a switch initialises the new state, and each update is passed on
 * to it.
 */
#include "ai/RE_AiStateSpace.h"

reAiStateSpace::reAiStateSpace()
    : m_currentState(nullptr),
      m_driver(nullptr),
      m_firstPlaceOrientation(1.0f, 0.0f, 0.0f, 0.0f),
      m_secondPlaceOrientation(1.0f, 0.0f, 0.0f, 0.0f),
      m_pitRelease(true),
      m_go(false),
      m_raceStrategy(0) {}

reAiStateSpace::~reAiStateSpace() {}

void reAiStateSpace::SetCurrentState(reAiDriverStateBase* state) {
  if (state == m_currentState) return;
  m_currentState = state;
  // The state is already current here, so its Initialise may itself switch to another.
  if (m_currentState) m_currentState->Initialise();
}

void reAiStateSpace::Update() {
  if (m_currentState) m_currentState->Update();
}
