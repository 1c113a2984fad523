/*
 * Tests ClipboardBuffer, a byte buffer with a fixed limit. append accepts a chunk only if it fits
 * into what remains, take hands over the bytes and empties the buffer, and largestAllocation
 * records the biggest block it reserved, which must stay within the limit. The last test ties
 * ImageIO's clipboard limit to the largest picture at four bytes per pixel.
 */
#include "platform/ClipboardBuffer.h"

#include "core/ImageIO.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace lumaquill;

namespace {

// One row: the limit, the size of every chunk appended, and how many chunks fit.
struct ChunkCase {
    const char* what;
    qint64 limit;
    qint64 chunkBytes;
    // Chunks kept before one is refused.
    int chunksKept;
};

void PrintTo(const ChunkCase& sample, std::ostream* out)
{
    *out << sample.what;
}

class ClipboardBufferChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ClipboardBufferChunks, KeepsChunksUpToTheLimitAndNeverAllocatesPastIt)
{
    const ChunkCase& sample = GetParam();
    ClipboardBuffer buffer(sample.limit);
    const std::vector<char> chunk(static_cast<std::size_t>(sample.chunkBytes), 'x');
    int kept = 0;
    // Appends the same chunk until append first returns false.
    while (buffer.append(chunk.data(), sample.chunkBytes))
        ++kept;
    EXPECT_EQ(kept, sample.chunksKept);
    // The refused chunk left nothing behind.
    EXPECT_EQ(buffer.bytes().size(), kept * sample.chunkBytes);
    EXPECT_EQ(buffer.remaining(), sample.limit - kept * sample.chunkBytes);
    // Memory reserved must cover the bytes kept and never exceed the limit, even after a refused
    // chunk.
    EXPECT_LE(buffer.largestAllocation(), sample.limit);
    EXPECT_GE(buffer.largestAllocation(), kept * sample.chunkBytes);
}

// 64 KiB at 1024 bytes takes exactly 64 chunks. 100001 bytes at 1000 takes 100 chunks, leaving 1
// byte that refuses the next. A 1001-byte chunk does not fit into 1000. 3 MiB plus 7 at 64 KiB
// takes 48 chunks with 7 bytes left.
INSTANTIATE_TEST_SUITE_P(
    Limits, ClipboardBufferChunks,
    ::testing::Values(ChunkCase{"chunks that fill the limit exactly", 64 * 1024, 1024, 64},
                      ChunkCase{"a limit between two chunks", 100 * 1000 + 1, 1000, 100},
                      ChunkCase{"a chunk larger than the limit", 1000, 1001, 0},
                      ChunkCase{"pipe-sized chunks up to a few megabytes", 3 * 1024 * 1024 + 7,
                                64 * 1024, 48}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) {
        // Spaces and hyphens in the description become underscores, because gtest test names may
        // hold only letters, digits and underscores.
        std::string name = info.param.what;
        for (char& character : name) {
            if (!std::isalnum(static_cast<unsigned char>(character)))
                character = '_';
        }
        return name;
    });

TEST(ClipboardBuffer, TakingTheBytesEmptiesIt)
{
    ClipboardBuffer buffer(100);
    ASSERT_TRUE(buffer.append("abc", 3));
    EXPECT_EQ(buffer.take(), QByteArray("abc"));
    EXPECT_TRUE(buffer.bytes().isEmpty());
    // After take, the whole limit of 100 bytes is available again.
    EXPECT_EQ(buffer.remaining(), 100);
}

TEST(ClipboardBuffer, TheLimitOfAClipboardPictureIsWhatTheLargestPictureTakesUncompressed)
{
    // The clipboard limit must hold the largest allowed picture at four bytes per pixel; tooLarge
    // carries the Chinese message shown when the picture is too big.
    EXPECT_GE(ImageIO::maximumClipboardBytes, ImageIO::maximumImagePixels * 4);
    EXPECT_EQ(ClipboardBuffer::tooLarge().message(),
              QStringLiteral("剪贴板里的图片太大，无法贴图。"));
}

} // namespace
