#include "Lh5Encoder.h"
#include <stdexcept>
namespace gta3::test {
std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>&) { throw std::logic_error("LH5 encoder not written yet"); }
}
