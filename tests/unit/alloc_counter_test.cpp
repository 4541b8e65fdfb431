#include <gtest/gtest.h>

#include <cstring>

#include "../../sim/engine/alloc_counter.h"

namespace {

// The server's libraries reach the counter in g_pMemAlloc through any slot: the debug forms take
// and give back blocks too, and the others must land on the allocator behind, not beside it.
TEST(AllocationCounter, CountsEveryFormAndPassesTheRestOn) {
    AllocationCounter &counter = AllocationCounter::Installed();
    ASSERT_EQ(g_pMemAlloc, &counter);
    long live = counter.Live();

    void *plain = g_pMemAlloc->Alloc(100);
    void *located = g_pMemAlloc->Alloc(100, "here.cpp", 7);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(located, nullptr);
    EXPECT_EQ(counter.Live(), live + 2);

    EXPECT_GE(g_pMemAlloc->GetSize(located), 100u);
    memset(located, 'x', 100);
    located = g_pMemAlloc->Realloc(located, 400, "here.cpp", 8);
    ASSERT_NE(located, nullptr);
    EXPECT_GE(g_pMemAlloc->GetSize(located), 400u);
    EXPECT_EQ(static_cast<char *>(located)[99], 'x');
    EXPECT_EQ(counter.Live(), live + 2); // a block moved is still one block

    void *fresh = g_pMemAlloc->Realloc(nullptr, 10, "here.cpp", 9); // a realloc of nothing takes one
    EXPECT_EQ(counter.Live(), live + 3);

    g_pMemAlloc->Free(fresh, "here.cpp", 10);
    g_pMemAlloc->Free(located, "here.cpp", 11);
    g_pMemAlloc->Free(plain);
    g_pMemAlloc->Free(nullptr, "here.cpp", 12);
    EXPECT_EQ(counter.Live(), live);

    EXPECT_EQ(g_pMemAlloc->GetVersion(), MEMALLOC_VERSION);
}

} // namespace
