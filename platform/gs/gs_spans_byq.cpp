// Fast span functions of the host GS with the filter chosen per pixel by Q, 32-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn filterByQSpans(const Env& e, bool iip, bool four) { return pickIip<3, false, false>(e, iip, four); }

}  // namespace raster
}  // namespace gsi
