// The layer's mutable state (internal.h): one record, as every file of the
// layer reads and writes it.
#include "internal.h"

namespace platform {

Layer layer;

void resetLayer()
{
    const Lasting lasting = layer.lasting;
    layer = Layer{};
    layer.lasting = lasting;
}

}  // namespace platform
