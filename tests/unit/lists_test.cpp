/*
 * Exercises two intrusive linked lists and the player slot table. One list keeps its ends and
 * count in static members of the element type, so they outlast a test and have to be reset before
 * the next; the other reaches the ends and count of a separate owner through pointers bound to
 * each element. Tests change links through the ll_ methods, then read the keys back through a
 * helper that walks the chain both ways. The slot table tests start with one human and one bot
 * connected but without records, which each test adds as it needs them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_lists.h"

namespace {

struct Item : CRPG_StaticLinkedList<Item> {
    int key = 0;
    // Not seen by key_less, so it tells elements with equal keys apart and shows whether a sort
    // kept their order.
    int tag = 0;
};

bool key_less(Item *a, Item *b) { return a->key < b->key; }

// Keys in list order; fails the test unless both directions agree with the count and the ends.
template <class T> std::vector<int> keys_checked(T *first, T *last, uint32_t count) {
    std::vector<int> forward;
    T *tail = nullptr;
    for (T *e = first; e; e = e->ll_next) {
        // Each element must point back at the one just visited, and the first at null.
        EXPECT_EQ(e->ll_prev, tail);
        forward.push_back(e->key);
        tail = e;
        // Stops at count + 2 elements, so a chain that loops fails the size check below instead of
        // running forever.
        if (forward.size() > count + 1)
            break;
    }
    EXPECT_EQ(tail, last);
    EXPECT_EQ(forward.size(), count);
    std::vector<int> backward;
    // Reading at most count + 1 elements is enough: one too many already makes the two directions
    // differ.
    for (T *e = last; e && backward.size() <= count; e = e->ll_prev)
        backward.push_back(e->key);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    return forward;
}

std::vector<int> static_keys() { return keys_checked(Item::ll_first, Item::ll_last, Item::ll_count); }

class StaticList : public ::testing::Test {
  protected:
    // The ends and the count are shared by all tests of this fixture, so each test has to start
    // from a reset list.
    void SetUp() override { Item::ll_init(); }
    // Appends an element and returns a borrowed pointer, which stays valid until items is cleared.
    // Key and tag are set before linking.
    Item *Add(int key, int tag = 0) {
        items.emplace_back(new Item);
        items.back()->key = key;
        items.back()->tag = tag;
        items.back()->ll_add();
        return items.back().get();
    }
    // Owns the elements, while the list only links them. Holding pointers keeps their addresses
    // fixed when the vector grows, which the links depend on.
    std::vector<std::unique_ptr<Item>> items;
};

TEST_F(StaticList, FirstElementIsFirstAndLastAndTheOnlyOneLeavesNothing) {
    Item *only = Add(1);
    EXPECT_EQ(Item::ll_first, only);
    EXPECT_EQ(Item::ll_last, only);
    EXPECT_EQ(only->ll_next, nullptr);
    EXPECT_EQ(only->ll_prev, nullptr);
    EXPECT_EQ(Item::ll_count, 1u);

    only->ll_del();
    EXPECT_EQ(Item::ll_first, nullptr);
    EXPECT_EQ(Item::ll_last, nullptr);
    EXPECT_EQ(Item::ll_count, 0u);
}

TEST_F(StaticList, DeletingFromEachPositionKeepsTheRestLinked) {
    struct Case {
        // Index into items, which is filled in the same order as the list: removing position 1
        // from 1, 2, 3 leaves 1, 3.
        int position;
        std::vector<int> left;
    } cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
    for (const Case &c : cases) {
        // The list is reset before its elements are destroyed, so the static ends do not refer to
        // freed items.
        Item::ll_init();
        items.clear();
        Add(1);
        Add(2);
        Add(3);
        items[(size_t)c.position]->ll_del();
        EXPECT_EQ(static_keys(), c.left) << "deleting position " << c.position;
    }
}

TEST_F(StaticList, MoveAfter) {
    Item *a = Add(1);
    Item *b = Add(2);
    Item *c = Add(3);

    a->ll_move_after(nullptr); // already first
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 2, 3}));
    // Moving an element behind itself must leave the links as they are.
    b->ll_move_after(b);
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 2, 3}));
    a->ll_move_after(c); // to the end
    EXPECT_EQ(static_keys(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(Item::ll_last, a);
    a->ll_move_after(nullptr); // back to the front
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 2, 3}));
    c->ll_move_after(a); // into the middle, from the end
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(Item::ll_last, b);
    EXPECT_EQ(Item::ll_count, 3u);
}

TEST_F(StaticList, SortMovingTheLastElementKeepsTheTailAndLaterAddsWork) {
    Add(1);
    Add(5);
    Add(3); // belongs before its predecessor, which is not the first
    Item::ll_sort(key_less);
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 3, 5}));
    // The element added last is no longer the tail. If ll_last still named 3, the next add would
    // link 9 behind 3 and cut 5 out of the chain.
    EXPECT_EQ(Item::ll_last->key, 5);
    Add(9);
    EXPECT_EQ(static_keys(), (std::vector<int>{1, 3, 5, 9}));
}

TEST_F(StaticList, SortWithoutComparisonChangesNothing) {
    Add(3);
    Add(1);
    Item::ll_sort(nullptr);
    EXPECT_EQ(static_keys(), (std::vector<int>{3, 1}));
}

// Every order of a small set with repeated keys sorts like a stable sort.
TEST_F(StaticList, SortIsAStableSortForEveryInputOrder) {
    std::vector<std::pair<int, int>> input = {{2, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {3, 5}};
    // next_permutation reaches every order only when it starts from the smallest one. The tags
    // make all six pairs distinct, so 720 orders are tried.
    std::sort(input.begin(), input.end());
    do {
        Item::ll_init();
        items.clear();
        for (auto &[key, tag] : input)
            Add(key, tag);
        Item::ll_sort(key_less);

        std::vector<std::pair<int, int>> expected = input;
        // Compares keys alone, as key_less does: (2,2), (1,4), (2,0) must become (1,4), (2,2),
        // (2,0), with tag 2 still ahead of tag 0.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<std::pair<int, int>> got;
        for (Item *e = Item::ll_first; e; e = e->ll_next)
            got.emplace_back(e->key, e->tag);
        ASSERT_EQ(got, expected);
        // Called for the link checks inside it; the returned keys are not needed.
        static_keys();
    } while (std::next_permutation(input.begin(), input.end()));
}

struct Option : CRPG_DynamicLinkedList<Option> {
    int key = 0;
};

// Holds the ends and the count of one dynamic list. The elements store pointers to these fields,
// so an Owner must stay at its address while they use it.
struct Owner {
    Option *first = nullptr;
    Option *last = nullptr;
    uint32_t count = 0;
    std::vector<int> keys() const { return keys_checked(first, last, count); }
};

bool option_less(Option *a, Option *b) { return a->key < b->key; }

TEST(DynamicList, EachOwnerKeepsItsOwnList) {
    Owner one, two;
    Option a, b, c, d;
    a.key = 3;
    b.key = 1;
    c.key = 2;
    d.key = 7;

    // Binding comes first, because ll_init and ll_add work on the owner's fields through these
    // pointers.
    a.assign_pointers(&one.first, &one.last, &one.count);
    a.ll_init();
    a.ll_add();
    a.ll_add(&b); // binds b to the same owner
    a.ll_add(&c);
    d.assign_pointers(&two.first, &two.last, &two.count);
    // Resets only the list d is bound to; the three elements of the first owner must survive it.
    d.ll_init();
    d.ll_add();
    EXPECT_EQ(one.keys(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(two.keys(), (std::vector<int>{7}));

    b.ll_del(); // works through the owner it was bound to by ll_add
    EXPECT_EQ(one.keys(), (std::vector<int>{3, 2}));
    b.ll_add();
    // Any bound element can start the sort, which covers its owner's whole list: 3, 2, 1 becomes
    // 1, 2, 3 and a ends up as the tail.
    c.ll_sort(option_less);
    EXPECT_EQ(one.keys(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(one.last, &a);
    a.ll_move_after(nullptr);
    EXPECT_EQ(one.keys(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(two.keys(), (std::vector<int>{7}));
}

// ---- the player slot table -----------------------------------------------------------------------

class SlotTable : public fixture::EngineFixture {
  protected:
    void SetUp() override {
        // The base fixture has to be up before the table is made and players connect.
        EngineFixture::SetUp();
        MakePlayerTable();
        human = server.Connect("Alice", "STEAM_0:1:5", 4);
        bot = server.Connect("Charlie", "BOT", 5, true);
    }
    // Player indexes start at 1, so the record of index n sits at players[n - 1].
    int human = 0;
    int bot = 0;
};

TEST_F(SlotTable, NewNodeMakesRecordsForHumansAndBots) {
    CRPG_Player *alice = AddRecord(human);
    CRPG_Player *charlie = AddRecord(bot);
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(charlie, nullptr);
    EXPECT_EQ(alice->index, human);
    EXPECT_EQ(alice->userid, 4);
    EXPECT_EQ(charlie->userid, 5);
    EXPECT_EQ(CRPG_Player::players[human - 1], alice);
    EXPECT_EQ(CRPG_Player::nodes, CRPG_Player::players);

    EXPECT_STREQ(alice->name(), "Alice");
    EXPECT_STREQ(alice->steamid(), "STEAM_0:1:5");
    EXPECT_FALSE(alice->isfake());
    EXPECT_TRUE(charlie->isfake());
    EXPECT_EQ(alice->e(), &server.edicts[human]);
    EXPECT_EQ(alice->cbp(), server.entities[human].GetBaseEntity());
}

TEST_F(SlotTable, NewNodeRefusesEdictsWithoutPlayers) {
    EXPECT_EQ(CRPG_Player::new_node(nullptr), nullptr);
    EXPECT_EQ(AddRecord(3), nullptr); // a free slot has no user id
    EXPECT_EQ(AddRecord(0), nullptr); // the world
}

TEST_F(SlotTable, NewNodeReplacesAnOldRecordInTheSameSlot) {
    AddRecord(human);
    CRPG_Player *fresh = AddRecord(human);
    EXPECT_EQ(CRPG_Player::players[human - 1], fresh);
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Warning: Deleted an old node for a new node at index: 1\n"));
}

TEST_F(SlotTable, LookupsFindOnlyConnectedPlayersWithRecords) {
    CRPG_Player *alice = AddRecord(human);
    EXPECT_EQ(CRPG_Player::IndextoHandle(human), alice);
    EXPECT_EQ(CRPG_Player::EdicttoHandle(&server.edicts[human]), alice);
    EXPECT_EQ(CRPG_Player::IndextoHandle(bot), nullptr); // connected, no record yet
    // The world, a negative index, one past the last client and a free slot.
    for (int index : {0, -1, fixture::kMaxClients + 1, 3})
        EXPECT_EQ(CRPG_Player::IndextoHandle(index), nullptr) << index;
    EXPECT_EQ(CRPG_Player::EdicttoHandle(nullptr), nullptr);
    EXPECT_EQ(CRPG_Player::EdicttoHandle(&server.edicts[0]), nullptr);

    server.Disconnect(human); // the record outlives the connection until its owner removes it
    EXPECT_EQ(CRPG_Player::IndextoHandle(human), nullptr);
    // Without a connection the record answers null or false, so callers must expect null from
    // name(), steamid() and cbp().
    EXPECT_EQ(alice->name(), nullptr);
    EXPECT_EQ(alice->steamid(), nullptr);
    EXPECT_FALSE(alice->isfake());
    EXPECT_EQ(alice->cbp(), nullptr);
}

TEST_F(SlotTable, DelNodeAndFreeNodes) {
    CRPG_Player *alice = AddRecord(human);
    AddRecord(bot);
    EXPECT_FALSE(CRPG_Player::del_node(nullptr));
    EXPECT_TRUE(CRPG_Player::del_node(alice));
    // The slot is emptied along with the record, so a later lookup cannot return a deleted one.
    EXPECT_EQ(CRPG_Player::players[human - 1], nullptr);

    // The bot's record is still in the table here. The first call frees without a warning and sets
    // players to null; the repeated call only warns.
    CRPG_Player::free_nodes(fixture::kMaxClients);
    EXPECT_EQ(CRPG_Player::players, nullptr);
    EXPECT_FALSE(ConsoleHas("HAVLOK Plugin: Warning: Attempt to free memory that was already freed.\n"));
    CRPG_Player::free_nodes(fixture::kMaxClients);
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Warning: Attempt to free memory that was already freed.\n"));
}

} // namespace
