// Fast span functions of the host GS with the filter chosen per pixel by Q.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn filterByQSpans(const Env& e, bool iip, bool four) {
  return e.f16 ? pickIip<3, false, true>(e, iip, four) : pickIip<3, false, false>(e, iip, four);
}

}  // namespace raster
}  // namespace gsi
