// The engine's console as the SDK's vstdlib keeps it (real-platform build only): the registry hands
// the objects to the library's console, finds them through it, and unlinks them from its chain,
// whose first object is the newest, through the place the library keeps that first object.
#include <gtest/gtest.h>

#include <cstdio>

#include "convar.h"
#include "engine/cvar_registry.h"
#include "engine/transcript.h"
#include "engine/vstdlib_console.h"

TEST(LibraryConsole, ObjectsAreFoundThroughItNewestFirstAndUnlinkedWhereverTheyStand) {
    EngineConsole console;
    std::string why;
    ASSERT_TRUE(FindLibraryConsole(console, why)) << why;
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    {
        Transcript transcript(out);
        CvarRegistry registry(transcript, console.cvar, console.head);
        EXPECT_EQ(registry.Interface(), console.cvar); // what the engine hands out
        ConVar older("test_older", "1");
        ConVar newer("test_newer", "2");
        registry.RegisterConCommandBase(&older);
        registry.RegisterConCommandBase(&newer);

        EXPECT_EQ(console.cvar->FindVar("TEST_OLDER"), &older);
        EXPECT_EQ(registry.FindVar("test_newer"), &newer);
        ASSERT_EQ(registry.GetCommands(), &newer);
        EXPECT_EQ(newer.GetNext(), &older);

        registry.Unlink(&newer); // the first: written where the library keeps it
        EXPECT_EQ(*console.head, &older);
        EXPECT_EQ(console.cvar->FindVar("test_newer"), nullptr);
        EXPECT_EQ(registry.FindCommandBase("test_older"), &older);

        registry.RegisterConCommandBase(&newer);
        registry.Unlink(&older); // one behind another
        EXPECT_EQ(console.cvar->FindVar("test_older"), nullptr);
        EXPECT_EQ(registry.FindVar("test_newer"), &newer);
        registry.Unlink(&newer);
        EXPECT_EQ(registry.FindCommandBase("test_newer"), nullptr);
    }
    fclose(out);
}
