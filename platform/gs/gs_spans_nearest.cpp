// Fast span functions of the host GS with nearest filtering, 32-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn nearestSpans(const Env& e, bool iip, bool fst, bool four) {
  return fst ? pickIip<1, true, false>(e, iip, four) : pickIip<1, false, false>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
