// SHA-256 by each engine the processor has: the FIPS 180 examples, and the
// engines agreeing on every length around the block and padding edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Sha256Digest.h"

namespace gta3 {
namespace {

std::string Hex(const TSha256Digest& digest) { return HexText(digest.data(), digest.size()); }

// The engine is the test parameter, so each test runs once per engine. A skip raised in SetUp()
// keeps the test body from running, so Digest() is not reached with an engine the processor lacks.
class Sha256Test : public ::testing::TestWithParam<TSha256Engine> {
protected:
    void SetUp() override {
        if (!Sha256EngineAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the engine";
    }
    std::string Digest(const std::string& text) const {
        return Hex(Sha256With(GetParam(), reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
};

TEST_P(Sha256Test, FipsExamples) {
    struct Case {
        std::string message, digest;
    };
    // The sizes reach different padding paths. 56 bytes plus the end mark and the 8-byte length
    // make 65, one too many for a 64-byte block, so the padding spills into a second. 112 bytes
    // leave 48 in the second block, where the padding still fits. 1000000 is exactly 15625 blocks,
    // so the padding is a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Digest(c.message), c.digest) << c.message.size() << " bytes";
}

// Every length up to a few blocks, from an odd address, against the portable
// engine; and Sha256() itself against the engine it picks.
TEST_P(Sha256Test, AgreesWithPortableOnEveryLength) {
    // 265 bytes, of which the first is skipped to get the odd address. The loop therefore covers
    // sizes 0 to 264: four whole blocks and 8 bytes more.
    std::vector<uint8_t> bytes(1 + 4 * 64 + 8);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same bytes in every run. The top
        // byte is taken because the low bits of such a generator repeat quickly.
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    const uint8_t* data = bytes.data() + 1;
    for (size_t size = 0; size + 1 <= bytes.size(); ++size) {
        const TSha256Digest expected = Sha256With(TSha256Engine::Portable, data, size);
        EXPECT_EQ(Hex(Sha256With(GetParam(), data, size)), Hex(expected)) << size << " bytes";
        EXPECT_EQ(Hex(Sha256(data, size)), Hex(expected)) << size << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Test,
                         ::testing::Values(TSha256Engine::Portable, TSha256Engine::Bmi2, TSha256Engine::ShaExtensions),
                         [](const ::testing::TestParamInfo<TSha256Engine>& info) {
                             switch (info.param) {
                             case TSha256Engine::Portable:
                                 return std::string("Portable");
                             case TSha256Engine::Bmi2:
                                 return std::string("Bmi2");
                             default:
                                 return std::string("ShaExtensions");
                             }
                         });

}  // namespace
}  // namespace gta3

namespace gta3 {
namespace {

// Bytes given in pieces of every split around the block edges hash as the
// whole does.
TEST(Sha256Pieces, AnySplitHashesAsTheWhole) {
    std::vector<uint8_t> bytes(3 * 64 + 9);
    // 37 is odd, so the values repeat only after 256 bytes and all 201 here differ: a byte lost or
    // moved at a split changes the input.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    for (size_t size = 0; size <= bytes.size(); size += 7) {
        // Pieces run 1, 12, 23 up to 122, so they end before, inside and beyond a 64-byte block.
        // The last piece is cut to what is left, and size 0 finishes without an Update().
        for (size_t piece = 1; piece <= 130; piece += 11) {
            TSha256 hash;
            for (size_t at = 0; at < size; at += piece) hash.Update(bytes.data() + at, std::min(piece, size - at));
            EXPECT_EQ(hash.Finish(), Sha256(bytes.data(), size)) << size << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace gta3
