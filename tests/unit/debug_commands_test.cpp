// The property dump where netprops.txt cannot be made (a server's root folder it may not write in:
// root writes anywhere, so that command runs in a forked child as an ordinary user) or written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <grp.h>
#include <string>
#include <unistd.h>

#include "../../sim/common/send_tables.h"
#include "convar.h"
#include "fixture_engine.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// The plug-in's console command of that name, waiting for a console to register with.
ConCommand *WaitingCommand(const char *name) {
    for (const ConCommandBase *base = ConCommandBase::GetCommands(); base; base = base->GetNext()) {
        if (base->IsCommand() && strcmp(base->GetName(), name) == 0)
            return static_cast<ConCommand *>(const_cast<ConCommandBase *>(base));
    }
    return nullptr;
}

class DebugCommandsTest : public fixture::EngineFixture {};

TEST_F(DebugCommandsTest, ADumpThatCannotCreateNetpropsTxtSaysSoAndWritesNothing) {
    ConCommand *dump = WaitingCommand("havlok_debug_dump_netprops");
    ASSERT_NE(dump, nullptr);
    fixture::TempDir root;
    // Readable and enterable for everybody, writable for nobody but root.
    fs::permissions(root.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    EXPECT_EXIT(
        {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(100);
            if (chdir(root.path().c_str()) != 0)
                _exit(101);
            dump->Dispatch();
            if (!ConsoleHas("HAVLOK Plugin: Unable to open netprops.txt\n"))
                _exit(102);
            if (ConsoleHas("HAVLOK Plugin: All network properties dumped to netprops.txt\n"))
                _exit(103);
            _exit(access("netprops.txt", F_OK) == 0 ? 104 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    fs::permissions(root.path(), fs::perms::owner_all);
}

// A disk that fills up shows only when the lines are written out: the dump says it failed.
TEST_F(DebugCommandsTest, ADumpThatCannotBeWrittenSaysSoInsteadOfDumped) {
    ConCommand *dump = WaitingCommand("havlok_debug_dump_netprops");
    ASSERT_NE(dump, nullptr);
    SendProp props[] = {MakeSendProp(DPT_Int, "m_iHealth", 244)};
    SendTable table = MakeSendTable(props, "DT_BasePlayer");
    ServerClass player = MakeServerClass("CBasePlayer", &table, nullptr, 0);
    server.server_classes = &player;
    fixture::TempDir root;
    ASSERT_EQ(symlink("/dev/full", (root.path() + "/netprops.txt").c_str()), 0);
    std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    dump->Dispatch();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Unable to write netprops.txt: No space left on device\n"));
    EXPECT_FALSE(ConsoleHas("HAVLOK Plugin: All network properties dumped to netprops.txt\n"));
    server.server_classes = nullptr;
}

} // namespace
