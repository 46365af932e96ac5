// libFuzzer target: the IMG directory index and the TXD texture index over a
// game file cut from the input.
//
//   0  1  selector: bit 0 clear, a lone TXD file; set, an IMG directory and
//         its archive
//   1  2  (IMG only) uint16 length of the directory file; the rest is the
//         archive
//   .     the bytes
#include <cstdint>

#include "FuzzFiles.h"
#include "ImgDirectoryIndex.h"
#include "TypedTables.h"
#include "TextureIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool img = (data[0] & 1) != 0;
    ++data;
    --size;
    std::string gameFile;
    if (img) {
        const size_t dirLength = std::min(gta3::fuzz::TakeLength(data, size), size);
        gameFile = gta3::fuzz::WriteScratch("gta3.dir", data, dirLength);
        gta3::fuzz::WriteScratch("gta3.img", data + dirLength, size - dirLength);
    } else {
        gameFile = gta3::fuzz::WriteScratch("hud.txd", data, size);
    }
    gta3::TPatchTables tables;
    try {
        const gta3::TTextureFile target = gta3::IndexArchiveDirectory(gameFile, tables);
        gta3::IndexTextures(tables, target.Path);
    } catch (const gta3::Exception&) {
    }
    return 0;
}
