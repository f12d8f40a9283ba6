// z8tool circuit-dump: a circuit description's layout in figures, as the
// content tools measure it.
#include <cstdio>
#include <string>

#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitFigures.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Loads the circuit, has ciMeasure work out all figures in one go and then only formats them. The
// path is used as given, with no search by circuit name.
int CircuitDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("circuit-dump");
  ciCircuit circuit;
  std::string error;
  if (!circuit.Load(argv[1], &error)) {
    std::fprintf(stderr, "circuit-dump: %s\n", error.c_str());
    return 1;
  }
  const ciFigures f = ciMeasure(circuit);
  std::printf("circuit %s: length %.1f m, start line at %.1f m\n", circuit.m_name.c_str(), double(f.length),
              double(circuit.m_start));
  // The limits are printed from the named constants, so the text follows if they are changed.
  std::printf("corners %zu (radius below %g m turning at least %g degrees; one-way bends closer than %g m joined)\n",
              f.corners.size(), double(c_ciCornerRadius), double(c_ciCornerTurn), double(c_ciCornerJoin));
  for (const ciCorner& c : f.corners) {
    // The sign of the bank is tied to direction: above zero helps a left corner, below zero a
    // right one. A right corner with bank 3 is therefore printed as "off-camber 3.0 deg", the sign
    // being dropped.
    const bool helped = c.left ? c.bank > 0.0f : c.bank < 0.0f;
    char camber[48] = "";
    // A flat corner leaves the string empty, so neither word is shown for it.
    if (c.bank != 0.0f)
      std::snprintf(camber, sizeof camber, ", %s %.1f deg", helped ? "banked" : "off-camber", double(std::fabs(c.bank)));
    std::printf("  corner %d at %.0f m (%.0f-%.0f m): %s, radius %.1f m, turning %.0f deg%s\n", c.number,
                double(c.apex), double(c.from), double(c.to), c.left ? "left" : "right", double(c.radius),
                double(c.turn), camber);
  }
  std::printf("start straight %.0f m from %.0f m\n", double(f.startStraight), double(f.startStraightFrom));
  // The gradient is held as a fraction: 0.08 is printed as 8.0 %.
  std::printf("elevation %.1f to %.1f m (range %.1f m), steepest gradient %.1f %% at %.0f m\n", double(f.lowest),
              double(f.highest), double(f.highest - f.lowest), double(f.steepest * 100.0f), double(f.steepestAt));
  std::printf("bank %.1f to %.1f deg\n", double(f.bankLeast), double(f.bankMost));
  std::printf("road width %.1f to %.1f m, %.1f m on the start line\n", double(f.widthLeast), double(f.widthMost),
              double(f.startWidth));
  // Whether there is a pit lane is read from the circuit's own points, not from a measured length
  // of zero.
  if (circuit.m_pitPoints.empty()) {
    std::printf("pit lane: none\n");
  } else {
    std::printf("pit lane %.1f m, %d garages%s\n", double(f.pitLength), f.garages,
                circuit.m_pitWall.present ? ", pit wall" : "");
  }
  std::printf("splits %zu:", f.splits.size());
  for (float s : f.splits) std::printf(" %.0f m", double(s));
  std::printf("\n");
  return 0;
}

z8ToolCommand s_circuitDump("circuit-dump", "circuit-dump CIRCUIT",
                            "a circuit description's layout: length, corners, elevation, bank, width, pit lane, splits",
                            CircuitDump);

}  // namespace
