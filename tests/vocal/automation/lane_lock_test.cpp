/*
 * Checks that a LaneLock lets readers share, refuses a writer until the last reader leaves, and
 * turns away readers and writers alike while it is written; a refused try must leave the state
 * unchanged.
 */
#include <gtest/gtest.h>

#include "vocal/automation/lane_lock.h"

TEST (LaneLock, ReadersShareAndAWriterExcludesEveryone)
{
    LaneLock lock;
    // Two readers, then a writer refused until both have left.
    EXPECT_TRUE (lock.tryRead());
    EXPECT_TRUE (lock.tryRead()) << "a second reader shares";
    EXPECT_FALSE (lock.tryWrite()) << "a writer waits for the readers";
    lock.endRead();
    EXPECT_FALSE (lock.tryWrite());
    lock.endRead();
    EXPECT_TRUE (lock.tryWrite());
    EXPECT_FALSE (lock.tryRead()) << "no reader while written";
    EXPECT_FALSE (lock.tryWrite());
    lock.endWrite();
    EXPECT_TRUE (lock.tryRead());
    lock.endRead();
}
