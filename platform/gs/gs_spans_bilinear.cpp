// Fast span functions of the host GS with bilinear filtering, 32-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn bilinearSpans(const Env& e, bool iip, bool fst, bool four) {
  return fst ? pickIip<2, true, false>(e, iip, four) : pickIip<2, false, false>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
