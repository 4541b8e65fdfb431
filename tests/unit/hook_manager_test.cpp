// The host's hook manager: the order of handlers, the result status, the return value, nesting,
// hooks removed while they run, and the handlers' time under --profile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/hook_manager.h"

// Stands in for a game interface: the original functions record that they ran. Outside the unnamed
// namespace, so that the compiler cannot see every class that overrides them and so call the
// originals directly, past the patched slots.
struct HookedGame {
    explicit HookedGame(std::vector<std::string> *l) : log(l) {}
    virtual ~HookedGame() = default;
    virtual int Ask(int x) {
        log->push_back("original " + std::to_string(x));
        return answer;
    }
    virtual void Tick() { log->push_back("original tick"); }
    std::vector<std::string> *log;
    int answer = 1;
};

namespace {

using Game = HookedGame;

// The object as the engine holds it: a pointer whose target the compiler cannot know, so that every
// call through it is a virtual call, which a hookable callback's patched slot answers.
Game *Through(Game &game) {
    Game *volatile held = &game;
    return held;
}

// The callbacks as the manager knows them: by their slots.
const int kAsk = SourceHook::VtableIndex(&Game::Ask);
const int kTick = SourceHook::VtableIndex(&Game::Tick);
const char kAskName[] = "IServerGameClients::ClientConnect";
const char kTickName[] = "IServerGameDLL::GameFrame";

// Built with positional braces throughout the tests, so the order of the fields matters: a new one
// belongs at the end, with a default.
struct Handler {
    HookManager *hooks;
    std::vector<std::string> *log;
    std::string name;
    META_RES res = MRES_IGNORED;
    int value = 0;
    // A plain function pointer takes only lambdas without captures, which is why the tests pass
    // objects to it through static variables. Its return value is ignored.
    int (*extra)(Handler &) = nullptr; // something more to do inside the handler
    bool sets_result = true;           // false: returns without setting a status

    int Ask(int x) {
        // The status is read before this handler sets its own, so the log shows what the earlier
        // handlers left behind.
        log->push_back(name + " " + std::to_string(x) + " sees " + std::to_string((int)hooks->GetStatus()));
        if (extra)
            extra(*this);
        // SetRes comes after extra, so when extra makes a nested hooked call, this status must
        // still land on the outer call.
        if (sets_result)
            hooks->SetRes(res);
        // The value is returned whatever the status; the manager decides whether it counts.
        return value;
    }
    void Tick() {
        log->push_back(name + " tick");
        if (extra)
            extra(*this);
        hooks->SetRes(res);
    }
};

template <class R, class... A>
SourceHook::ISHDelegate *Delegate(Handler *h, R (Handler::*f)(A...)) {
    return new SourceHook::CMemberDelegate<Handler, R, A...>(SourceHook::MakeDelegate(h, f));
}

class HookManagerTest : public ::testing::Test {
  protected:
    Handler &AddAsk(const std::string &name, META_RES res, int value, bool post) {
        handlers.push_back(new Handler{&hooks, &log, name, res, value, nullptr});
        Handler *h = handlers.back();
        EXPECT_TRUE(hooks.AddHook(1, &game, kAsk, kAskName, Delegate(h, &Handler::Ask), post));
        return *h;
    }
    void SetUp() override {
        ASSERT_TRUE(hooks.Hookable<&Game::Ask>(&game));
        ASSERT_TRUE(hooks.Hookable<&Game::Tick>(&game));
    }
    int Ask(int x) { return Through(game)->Ask(x); }
    void TearDown() override {
        for (Handler *h : handlers)
            delete h;
    }

    std::vector<std::string> log;
    Game game{&log};
    HookManager hooks;
    std::vector<Handler *> handlers;
};

TEST_F(HookManagerTest, ResultStatusDecidesWhetherTheOriginalRunsAndWhoseValueIsReturned) {
    struct Case {
        const char *what;
        META_RES first, second;
        bool original_runs;
        int result;              // original 1, first handler 10, second 20
        bool second_sets = true; // false: the second handler sets no status (so it stays ignored)
    } cases[] = {
        {"ignored", MRES_IGNORED, MRES_IGNORED, true, 1},
        {"handled", MRES_HANDLED, MRES_IGNORED, true, 1},
        {"override", MRES_OVERRIDE, MRES_IGNORED, true, 10},
        {"the last override wins", MRES_OVERRIDE, MRES_OVERRIDE, true, 20},
        {"supercede", MRES_SUPERCEDE, MRES_IGNORED, false, 10},
        {"a later lower status keeps the earlier value", MRES_SUPERCEDE, MRES_HANDLED, false, 10},
        {"a handler that sets nothing is ignored", MRES_OVERRIDE, MRES_OVERRIDE, true, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HookManager local;
        std::vector<std::string> calls;
        Game g{&calls};
        Handler a{&local, &calls, "a", c.first, 10, nullptr};
        Handler b{&local, &calls, "b", c.second, 20, nullptr, c.second_sets};
        ASSERT_TRUE(local.Hookable<&Game::Ask>(&g));
        local.AddHook(1, &g, kAsk, kAskName, Delegate(&a, &Handler::Ask), false);
        local.AddHook(1, &g, kAsk, kAskName, Delegate(&b, &Handler::Ask), false);
        EXPECT_EQ(c.result, Through(g)->Ask(5));
        bool ran = false;
        for (const std::string &line : calls)
            ran = ran || line == "original 5";
        EXPECT_EQ(c.original_runs, ran);
    }
}

TEST_F(HookManagerTest, PreHooksInOrderThenOriginalThenPostHooksEachStartingIgnored) {
    // Added first on purpose: a post hook runs after the original even when it was registered
    // before the pre hooks.
    AddAsk("post", MRES_IGNORED, 0, true);
    AddAsk("pre1", MRES_HANDLED, 0, false);
    AddAsk("pre2", MRES_IGNORED, 0, false);
    // pre1 sees 0 and sets handled, which is 1. pre2 sees 1 and sets ignored, which does not lower
    // it, so the post hook sees 1 as well.
    EXPECT_EQ(1, Ask(7));
    // GetStatus: the highest status so far in this call.
    std::vector<std::string> expected = {"pre1 7 sees 0", "pre2 7 sees 1", "original 7", "post 7 sees 1"};
    EXPECT_EQ(expected, log);
}

TEST_F(HookManagerTest, PostHooksRunAndMayOverrideWhenTheOriginalWasSuperseded) {
    AddAsk("pre", MRES_SUPERCEDE, 10, false);
    AddAsk("post", MRES_OVERRIDE, 30, true);
    // The post hook sees 3, the supercede. Its own override is a lower status, yet its 30 replaces
    // the 10 of the pre hook.
    EXPECT_EQ(30, Ask(2));
    std::vector<std::string> expected = {"pre 2 sees 0", "post 2 sees 3"};
    EXPECT_EQ(expected, log);
}

TEST_F(HookManagerTest, HooksBelongToOneObjectAndOneCallback) {
    AddAsk("h", MRES_SUPERCEDE, 10, false);
    Game other{&log};
    EXPECT_EQ(1, Through(other)->Ask(3));
    Through(game)->Tick(); // another slot of the same object
    std::vector<std::string> expected = {"original 3", "original tick"};
    EXPECT_EQ(expected, log);
}

// A slot patched by two managers stays patched until the last lets go; then the original is back
// and the engine's call reaches no hook.
TEST_F(HookManagerTest, TheOriginalSlotIsBackWhenTheLastManagerReleasesIt) {
    AddAsk("h", MRES_SUPERCEDE, 10, false);
    void **vtable = *reinterpret_cast<void ***>(&game);
    void *patched = vtable[kAsk];
    {
        std::vector<std::string> calls;
        Game other{&calls};
        HookManager local;
        ASSERT_TRUE(local.Hookable<&Game::Ask>(&other));
    }
    EXPECT_EQ(vtable[kAsk], patched);
    EXPECT_EQ(10, Ask(1));
    hooks.ReleaseCallbacks();
    EXPECT_NE(vtable[kAsk], patched);
    EXPECT_EQ(1, Ask(2));
    std::vector<std::string> expected = {"h 1 sees 0", "original 2"};
    EXPECT_EQ(expected, log);
}

TEST_F(HookManagerTest, ANestedHookedCallKeepsItsOwnStatus) {
    Handler &outer = AddAsk("outer", MRES_IGNORED, 0, false);
    handlers.push_back(new Handler{&hooks, &log, "inner", MRES_SUPERCEDE, 0, nullptr});
    hooks.AddHook(1, &game, kTick, kTickName, Delegate(handlers.back(), &Handler::Tick), false);
    // The outer handler causes another hooked call that supersedes its own original.
    static Game *target;
    target = &game;
    outer.extra = [](Handler &) {
        Through(*target)->Tick();
        return 0;
    };
    EXPECT_EQ(1, Ask(9));
    std::vector<std::string> expected = {"outer 9 sees 0", "inner tick", "original 9"};
    EXPECT_EQ(expected, log);
    EXPECT_EQ(MRES_IGNORED, hooks.GetStatus()); // no call running
}

TEST_F(HookManagerTest, AHookRemovedWhileItRunsIsNotCalledAgainAndIsReleasedSafely) {
    static HookManager *manager;
    static Game *target;
    manager = &hooks;
    target = &game;
    Handler &self = AddAsk("self", MRES_IGNORED, 0, false);
    Handler &later = AddAsk("later", MRES_IGNORED, 0, false);
    static Handler *self_ptr, *later_ptr;
    self_ptr = &self;
    later_ptr = &later;
    // It removes itself and the hook after it; the one after it must not run any more.
    self.extra = [](Handler &) {
        for (Handler *h : {self_ptr, later_ptr}) {
            SourceHook::ISHDelegate *probe = Delegate(h, &Handler::Ask);
            manager->RemoveHook(1, target, kAsk, probe, false);
            probe->DeleteThis(); // the probe stays the caller's
        }
        return 0;
    };
    EXPECT_EQ(1, Ask(1));
    EXPECT_EQ(1, Ask(2));
    std::vector<std::string> expected = {"self 1 sees 0", "original 1", "original 2"};
    EXPECT_EQ(expected, log);
}

TEST_F(HookManagerTest, RemovingNeedsTheSameHandlerPlugInAndPlace) {
    Handler &h = AddAsk("h", MRES_SUPERCEDE, 10, false);
    auto probe = [&](SourceHook::Plugin plugin, int slot, bool post) {
        SourceHook::ISHDelegate *d = Delegate(&h, &Handler::Ask);
        bool removed = hooks.RemoveHook(plugin, &game, slot, d, post);
        d->DeleteThis();
        return removed;
    };
    EXPECT_FALSE(probe(2, kAsk, false));
    EXPECT_FALSE(probe(1, kAsk, true));
    EXPECT_FALSE(probe(1, kTick, false));
    EXPECT_TRUE(probe(1, kAsk, false));
    EXPECT_FALSE(probe(1, kAsk, false));
    EXPECT_EQ(1, Ask(4));
}

TEST_F(HookManagerTest, APlugInsLeftoverHooksAreNamedAndReleased) {
    AddAsk("a", MRES_SUPERCEDE, 10, false);
    AddAsk("b", MRES_SUPERCEDE, 10, true);
    // Each leftover is named by interface, method and place, and both kinds of hook are covered by
    // one call.
    std::vector<std::string> expected = {"IServerGameClients::ClientConnect (pre)",
                                         "IServerGameClients::ClientConnect (post)"};
    EXPECT_EQ(expected, hooks.RemovePluginHooks(1));
    EXPECT_TRUE(hooks.RemovePluginHooks(1).empty());
    // Neither hook's 10 comes back: the call was released from them, not merely reported.
    EXPECT_EQ(1, Ask(3));
}

TEST_F(HookManagerTest, ProfileTakesOneSampleOfTheHandlersOfACallWithoutTheOriginal) {
    using std::chrono::milliseconds;
    struct SlowGame : Game {
        SlowGame() : Game(nullptr) {}
        void Tick() override { std::this_thread::sleep_for(milliseconds(60)); }
    } slow;
    Handler pre{&hooks, &log, "pre", MRES_IGNORED, 0, nullptr};
    Handler post{&hooks, &log, "post", MRES_IGNORED, 0, nullptr};
    pre.extra = post.extra = [](Handler &) {
        std::this_thread::sleep_for(milliseconds(3));
        return 0;
    };
    ASSERT_TRUE(hooks.Hookable<&Game::Tick>(static_cast<Game *>(&slow)));
    for (Handler *h : {&pre, &post})
        hooks.AddHook(1, static_cast<Game *>(&slow), kTick, kTickName, Delegate(h, &Handler::Tick), h == &post);
    CallProfile profile;
    hooks.SetProfile(&profile);
    Through(slow)->Tick();
    Through(slow)->Tick();
    // Nothing is hooked on this one: it is not the plug-in's time.
    EXPECT_EQ(1, Ask(1));

    const CallProfile::Series *frame = profile.Get("GameFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(2u, frame->Calls());
    EXPECT_GE(frame->TotalMicros(), 12000u);
    EXPECT_LT(frame->MaxMicros(), 60000u);
    EXPECT_EQ(nullptr, profile.Get("ClientConnect"));

    hooks.SetProfile(nullptr);
    Through(slow)->Tick();
    EXPECT_EQ(2u, frame->Calls());
}

} // namespace
