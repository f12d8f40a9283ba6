#pragma once
// The car's place and the number of competitors ("01" "/22"), and while the
// player watches other cars or a replay plays, the console caption naming
// the driver being watched.
#include <string>

#include "view/GX_HudComponent.h"

class gxHudComponent_DMC1_Place : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_DMC1_Place() : m_watchedEntrant(-1) {}
  ~gxHudComponent_DMC1_Place() override {}
  void Initialise() override;
  void Update(float dt) override;
  void Render() override;

  // The driver's short name put into a format from the string table: one
  // "%s" takes the name, any other "%" is printed as it stands.
  static std::string FormatWatching(const char* format, const char* name);
  const std::string& GetWatchingText() const { return m_watchingText; }

 private:
  std::string m_watchingText;
  int m_watchedEntrant;
};

// Entrants that are not ghost cars.
int gxHudCompetitorCount();
