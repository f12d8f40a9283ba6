// Fast span functions of the host GS with nearest filtering, 16-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn nearestSpans16(const Env& e, bool iip, bool fst, bool four) {
  return fst ? pickIip<1, true, true>(e, iip, four) : pickIip<1, false, true>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
