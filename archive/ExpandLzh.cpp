#include "CoderContext.h"
namespace gta3 {
void TCoderContext::ExpandLzh(int32_t) {}
}
