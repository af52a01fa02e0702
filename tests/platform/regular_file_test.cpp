/*
 * Exercises the regular-file helpers in a scratch folder that is made for each test and deleted
 * after it. The first test puts every path through the type check, the open and the text read, and
 * expects the three to agree: accepted for a plain file or a link to one, refused for the rest,
 * and never blocking. The second reads a 100000-byte file through the opened stream, seeks near
 * its end, then asks for its text under a smaller limit.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/fifo_guard.h"

namespace
{
using namespace trobe;

class RegularFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("regular_file_test", "");
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }
    juce::File dir;
};

TEST_F (RegularFile, OnlyRegularFilesOpenAndNothingBlocks)
{
    const auto plain = dir.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("0.25"));
    const auto link = dir.getChildFile ("link.txt");
    ASSERT_EQ (::symlink (plain.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto fifo = dir.getChildFile ("fifo.txt");
    ASSERT_TRUE (test::makeFifo (fifo));
    const auto folder = dir.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::File file;
        bool regular;
    };
    const Case cases[] = {
        { "a regular file", plain, true },
        { "a link to one", link, true },
        { "a FIFO", fifo, false },
        { "a folder", folder, false },
        { "a missing name", dir.getChildFile ("missing"), false },
        { "the device that never ends", juce::File ("/dev/zero"), false },
        { "no name at all", juce::File(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each result starts as the opposite of what is expected, and the text as a word no case
        // yields, so a call that never ran can't pass.
        bool isRegular = ! c.regular, opened = ! c.regular;
        juce::String text = "unread";
        EXPECT_TRUE (test::returnsWithoutBlocking (fifo,
                                                   [&]
                                                   {
                                                       isRegular = platform::isRegularFile (c.file);
                                                       opened = platform::openRegularFile (c.file) != nullptr;
                                                       text = platform::readRegularText (c.file, 64);
                                                   }));
        EXPECT_EQ (isRegular, c.regular);
        EXPECT_EQ (opened, c.regular);
        EXPECT_EQ (text, c.regular ? "0.25" : "");
    }
}

TEST_F (RegularFile, StreamReadsSeeksAndKnowsItsLength)
{
    const auto f = dir.getChildFile ("bytes.bin");
    juce::MemoryBlock bytes;
    // On a little-endian machine this appends the low byte of i, so the byte at offset n is n &
    // 0xff and a wrong seek shows.
    for (int i = 0; i < 100000; ++i)
        bytes.append (&i, 1);
    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
    auto in = platform::openRegularFile (f);
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->getTotalLength(), 100000);
    juce::MemoryBlock all;
    EXPECT_EQ (in->readIntoMemoryBlock (all), (size_t) 100000);
    EXPECT_EQ (all, bytes);
    EXPECT_TRUE (in->isExhausted());
    // Two bytes remain from here, so the read of four below returns 2; the first is 99998 & 0xff =
    // 158.
    ASSERT_TRUE (in->setPosition (99998));
    char tail[4] {};
    EXPECT_EQ (in->read (tail, 4), 2) << "a read past the end returns what is there";
    EXPECT_EQ (tail[0], (char) (99998 & 0xff));
    EXPECT_FALSE (in->setPosition (-1));

    // Longer than the limit: no text rather than a cut one.
    EXPECT_EQ (platform::readRegularText (f, 1000), "");
}
} // namespace
