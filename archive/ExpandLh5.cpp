#include "CoderContext.h"
namespace gta3 {
void TCoderContext::ExpandLh5(int32_t) {}
}
