// Fast span functions of the host GS with the filter chosen per pixel by Q, 16-bit frames.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

SpanFn filterByQSpans16(const Env& e, bool iip, bool four) { return pickIip<3, false, true>(e, iip, four); }

}  // namespace raster
}  // namespace gsi
