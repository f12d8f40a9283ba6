// Fast span functions of the host GS with bilinear filtering, 16-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn bilinearSpans16(const Env& e, bool iip, bool fst, bool four) {
  return fst ? pickIip<2, true, true>(e, iip, four) : pickIip<2, false, true>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
