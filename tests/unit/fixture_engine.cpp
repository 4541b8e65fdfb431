#include "fixture_engine.h"

#include <cstring>
#include <sys/stat.h>

#include "dbg.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "irecipientfilter.h"

namespace fixture {

// Reads up to the first zero after the leading byte, so a text without its terminator in the body
// would run past the end.
std::string SentMessage::text_after_byte() const {
    if (body.size() < 2)
        return "";
    return std::string(reinterpret_cast<const char *>(body.data()) + 1);
}

std::vector<std::string> SentMessage::strings() const {
    std::vector<std::string> out;
    std::string current;
    for (unsigned char c : body) {
        if (c) {
            // A byte value other than zero becomes part of the string after it, and a last piece
            // with no zero behind it is dropped.
            current += (char)c;
        } else {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

// The offset has to be the one at which the plug-in reads a player's position.
void FakeEntity::SetAbsOrigin(const Vector &origin) { memcpy(memory + 680, &origin, sizeof origin); }

FakeServer::FakeServer() {
    globals.curtime = 1.0f;
    globals.maxClients = kMaxClients;
    message_names = {"", "SayText", "TextMsgs", "TextMsg", "HintText", "VGUIMenu", "TextMsg"};
    for (int i = 0; i <= kMaxClients; ++i) {
        edicts[i] = edict_t{};
        edicts[i].SetEdict(&entities[i], false);
        edicts[i].m_fStateFlags = i == 0 ? 0 : FL_EDICT_FREE; // slot 0 is the world
        infos[i].slot = &slots[i];
    }
}

int FakeServer::Connect(const char *name, const char *steamid, int userid, bool bot) {
    for (int i = 1; i <= kMaxClients; ++i) {
        if (!slots[i].connected) {
            slots[i] = Slot{true, true, name, steamid, userid, bot};
            edicts[i].m_fStateFlags = 0;
            return i;
        }
    }
    ADD_FAILURE() << "no free slot";
    return -1;
}

void FakeServer::Disconnect(int index) {
    slots[index] = Slot{};
    edicts[index].m_fStateFlags = FL_EDICT_FREE;
}

int FakeServer::SlotOf(const edict_t *e) const {
    // The last slot is edicts + kMaxClients itself, as the arrays have one more entry for the
    // world. The world gives 0, so callers that want a player ask for more than 0.
    if (!e || e < edicts || e > edicts + kMaxClients)
        return -1;
    return (int)(e - edicts);
}

int FakeServer::PrecacheModel(const char *name, bool) {
    precached_models.push_back(name);
    return (int)precached_models.size();
}

int FakeServer::GetPlayerUserId(const edict_t *e) {
    int i = SlotOf(e);
    return i > 0 && slots[i].connected ? slots[i].userid : -1;
}

const char *FakeServer::GetPlayerNetworkIDString(const edict_t *e) {
    int i = SlotOf(e);
    return i > 0 && slots[i].connected ? slots[i].steamid.c_str() : nullptr;
}

int FakeServer::IndexOfEdict(const edict_t *e) {
    int i = SlotOf(e);
    return i < 0 ? 0 : i;
}

edict_t *FakeServer::PEntityOfEntIndex(int index) {
    return index >= 0 && index <= kMaxClients ? &edicts[index] : nullptr;
}

bf_write *FakeServer::UserMessageBegin(IRecipientFilter *filter, int msg_type) {
    // pending and writer are shared, so one message must end before the next begins.
    pending = SentMessage{msg_type, {}, {}};
    for (int i = 0; i < filter->GetRecipientCount(); ++i)
        pending.recipients.push_back(filter->GetRecipientIndex(i));
    writer.StartWriting(message_data, (int)sizeof message_data);
    return &writer;
}

void FakeServer::MessageEnd() {
    EXPECT_FALSE(writer.IsOverflowed());
    pending.body.assign(writer.GetData(), writer.GetData() + writer.GetNumBytesWritten());
    messages.push_back(pending);
}

void FakeServer::GetGameDir(char *buffer, int length) {
    snprintf(buffer, (size_t)length, "%s", game_dir.c_str());
}

bool FakeServer::FileExists(const char *file_name, const char *) {
    struct stat status;
    return file_name && stat(file_name, &status) == 0;
}

IPlayerInfo *FakeServer::GetPlayerInfo(edict_t *e) {
    int i = SlotOf(e);
    if (i <= 0 || !slots[i].connected || !slots[i].has_info)
        return nullptr;
    return &infos[i];
}

bool FakeServer::GetUserMessageInfo(int msg_type, char *name, int max_name_length, int &size) {
    // Ids run from 1 to 6; the refusal beyond them tells a caller that counts upwards where to
    // stop.
    if (msg_type <= 0 || msg_type >= (int)message_names.size())
        return false;
    snprintf(name, (size_t)max_name_length, "%s", message_names[(size_t)msg_type].c_str());
    size = -1;
    return true;
}

// Msg output of the running test.
static std::vector<std::string> g_console;

static SpewRetval_t capture_console(SpewType_t, const char *text) {
    g_console.push_back(text);
    return SPEW_CONTINUE;
}

void EngineFixture::SetUp() {
    g_console.clear();
    SpewOutputFunc(capture_console);
    s_engine = &server;
    s_playerinfomanager = &server;
    s_gamedll = &server;
    s_filesystem = &server;
    s_globals = &server.globals;
    CRPG_GlobalSettings::debug_mode = true;
    // The debug log goes to a file of its own that vanishes with the test.
    CRPG_Utils::dlog_fptr = tmpfile();
    CRPG_Utils::Init();
}

void EngineFixture::TearDown() {
    if (CRPG_Player::players)
        CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
    CRPG_Player::player_count = 0;
    CRPG_Utils::ShutDown();
    CRPG_GlobalSettings::debug_mode = false;
    s_engine = nullptr;
    s_playerinfomanager = nullptr;
    s_gamedll = nullptr;
    s_filesystem = nullptr;
    s_globals = nullptr;
    SpewOutputFunc(nullptr);
}

void EngineFixture::MakePlayerTable() {
    CRPG_Player::player_count = kMaxClients;
    // The empty brackets set every entry to null. The old pointer is overwritten, so an earlier
    // table must be released first.
    CRPG_Player::players = new CRPG_Player *[kMaxClients]();
}

void EngineFixture::UseDefaultRules() {
    using S = CRPG_GlobalSettings;
    S::exp_start = 250;
    S::exp_inc = 50;
    S::exp_max = 50000;
    S::credits_inc = 5;
    S::exp_damage = 1.0f;
    S::exp_knifedmg = 8.0f;
    S::exp_kill = 15.0f;
    S::exp_headshot = 50.0f;
    S::exp_teamwin = 0.15f;
    S::exp_bombplanted = 0.15f;
    S::exp_bombdefused = 0.30f;
    S::exp_bombexploded = 0.20f;
    S::exp_hostage = 0.10f;
    S::exp_vipescaped = 0.15f;
    CRPG_TeamBalance::teamt_count = 0;
    CRPG_TeamBalance::teamct_count = 0;
}

void EngineFixture::ClearRules() {
    using S = CRPG_GlobalSettings;
    S::exp_start = S::exp_inc = S::exp_max = S::credits_inc = 0;
    for (float *f : {&S::exp_damage, &S::exp_knifedmg, &S::exp_kill, &S::exp_headshot, &S::exp_teamwin,
                     &S::exp_bombplanted, &S::exp_bombdefused, &S::exp_bombexploded, &S::exp_hostage,
                     &S::exp_vipescaped})
        *f = 0.0f;
    CRPG_TeamBalance::teamt_count = 0;
    CRPG_TeamBalance::teamct_count = 0;
}

void EngineFixture::UseSimpleCatalogue() {
    CRPG::init_item_types();
    for (item_type &item : CRPG::item_types) {
        item.enable = true;
        item.maxlevel = 5;
        item.cost = 5;
        item.icost = 10;
        item.buy_callback = [](CRPG_Player *) { return true; };
        item.sell_callback = [](CRPG_Player *) { return true; };
    }
}

// The index is not checked, so a -1 from a failed Connect must not get here.
CRPG_Player *EngineFixture::AddRecord(int index) { return CRPG_Player::new_node(&server.edicts[index]); }

const std::vector<std::string> &EngineFixture::console() const { return g_console; }

bool EngineFixture::ConsoleHas(const std::string &line) const {
    for (const std::string &printed : g_console) {
        if (printed == line)
            return true;
    }
    return false;
}

} // namespace fixture
