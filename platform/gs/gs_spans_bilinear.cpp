// Fast span functions of the host GS with bilinear filtering.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn bilinearSpans(const Env& e, bool iip, bool fst, bool four) {
  if (e.f16) return fst ? pickIip<2, true, true>(e, iip, four) : pickIip<2, false, true>(e, iip, four);
  return fst ? pickIip<2, true, false>(e, iip, four) : pickIip<2, false, false>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
