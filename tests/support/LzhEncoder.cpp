#include "LzhEncoder.h"
#include <stdexcept>
namespace gta3::test {
std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>&) { throw std::logic_error("LZH encoder not written yet"); }
}
