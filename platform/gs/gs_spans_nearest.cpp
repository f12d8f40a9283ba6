// Fast span functions of the host GS with nearest filtering.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn nearestSpans(const Env& e, bool iip, bool fst, bool four) {
  if (e.f16) return fst ? pickIip<1, true, true>(e, iip, four) : pickIip<1, false, true>(e, iip, four);
  return fst ? pickIip<1, true, false>(e, iip, four) : pickIip<1, false, false>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
