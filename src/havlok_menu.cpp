/*
 * Draws numbered radio menus for players and acts on the keys they press. CreateMenu rebuilds the
 * text from submenu, state and page, gathers the valid keys in a mask and streams the text out in
 * chunks. SelectOption takes the pressed key and either changes those fields and calls CreateMenu
 * again, or carries out the choice and closes the menu. List pages keep their lines as linked
 * options across a re-send, so a key can be traced back to the upgrade or language it stood for.
 * Both CreateMenu and SelectOption can delete the menu, so a caller must not use it afterwards.
 */
#include "havlok_menu.h"


#include <cstdarg>

#include "havlok_platform.h"

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_fvars.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "items/rpgi.h"
#include "storage/network_storage.h"
#include "strtools.h"

// A reference, not a second table: when Init assigns menus it sets the template's nodes pointer,
// so both names stay in step.
CRPG_Menu **&CRPG_Menu::menus = CRPG_PlayerClass<CRPG_Menu>::nodes;
int CRPG_Menu::menu_count = 0;

namespace {

// Seven options to a page; keys 8 and 9 are the navigation line's.
constexpr int32_t kOptionsPerPage = 7;
constexpr unsigned KEY_PREVIOUS = 8;
constexpr unsigned KEY_NEXT = 9;
constexpr unsigned KEY_EXIT = 10; // key 0 as the valid-key mask counts it

// The line is passed in by the caller, so helpers such as item_text and bind_option report the
// place they were called from and not their own.
void warn(const char *condition, int line) {
    CRPG_Utils::DebugMsg("Warning (%s:%d): %s", "havlok_menu", line, condition);
}

// Accepts a null player or a player without a language and answers null. The name goes through
// "%s" so that it is not itself read as a format.
txtkey_t *menu_key(CRPG_Player *player, const char *name) {
    return player && player->lang ? player->lang->NametoKey("%s", name) : nullptr;
}

// The text of a key in the player's language; empty when there is none.
const char *menu_text(CRPG_Player *player, const char *name) {
    txtkey_t *key = menu_key(player, name);
    return key && key->text ? key->text : "";
}

// A result line in the player's chat, the key's text (validated when its language was loaded) as
// the format.
template <class... Args> void result_line(CRPG_Player *player, const char *name, Args... args) {
    // The player must not be null here, unlike in menu_key. The number and types of the arguments
    // must fit the conversions in the key's text, so a long in a call and an int in another are
    // not interchangeable. Without a key, TXTDB_KEY_COUNT is passed in place of a key's id.
    txtkey_t *key = menu_key(player, name);
    CRPG_Utils::ChatAreaMsg(player->index, key ? key->id : (unsigned)TXTDB_KEY_COUNT, args...);
}

// An upgrade's name in the player's language; null, with a warning, when the language has none.
const char *item_text(CRPG_Player *player, const item_type &item, int line) {
    // Tolerates a missing language but not a null player; the pages that call this have checked
    // the player first.
    txtkey_t *key = player->lang ? player->lang->NametoKey("items.%s", item.shortname) : nullptr;
    if (key && key->text)
        return key->text;
    warn("key == NULL", line);
    return nullptr;
}

// An upgrade's line stands for the upgrade's index.
void bind_option(CRPG_MenuOptions *opt, const item_type &item, int line) {
    // UpgradesSelect and SellSelect use this value to index both CRPG::item_types and the player's
    // items, so item.index must be the item's place in that table.
    if (opt)
        opt->value = (int32_t)item.index;
    else
        warn("opt == NULL", line);
}

// The help pages: their titles' keys and their paths on the help site.
struct help_link {
    const char *key;
    const char *path;
};
// The order fixes the keys: entry 0 is key 1, entry 3 is key 4. GetHelpPage and HelpSelect both
// rely on it and on there being four entries.
const help_link help_links[4] = {
    {"menu_help.about", "help/havlok.html"},
    {"menu_help.upgrades", "help/upgrades.html"},
    {"menu_help.commands", "help/commands.html"},
    {"menu_help.acronyms", "help/acronyms.html"},
};

// The language an option of the language list stands for: its position among the languages from
// files, from 0.
CRPG_TextDB *listed_language(int32_t position) {
    for (CRPG_TextDB *lang = CRPG_TextDB::ll_first; lang; lang = lang->ll_next) {
        if (lang->is_default)
            continue;
        // Counts down over the languages that are not the default. With default, A, B in the list,
        // position 1 passes A (1 becomes 0) and returns B. GetSettingsPage must number its options
        // by the same rule.
        if (position-- == 0)
            return lang;
    }
    return nullptr;
}

} // namespace

// ---- options ----------------------------------------------------------------------------------

CRPG_MenuOptions *CRPG_MenuOptions::AddOption(CRPG_Menu *menu, bool enabled, const char *format, ...) {
    if (!menu) {
        warn("opt_menu == NULL", __LINE__);
        return nullptr;
    }
    if (!format || !*format) {
        warn("(strf == NULL) || !*strf", __LINE__);
        return nullptr;
    }
    CRPG_MenuOptions *opt = new CRPG_MenuOptions;
    opt->menu = menu;
    opt->enabled = enabled ? 1 : 0;
    va_list args;
    va_start(args, format);
    V_vsnprintf(opt->text, (int)sizeof opt->text, format, args);
    va_end(args);
    // Ties the option to this menu's own first, last and count; it has to come before ll_add,
    // which links the option in through them.
    opt->assign_pointers(&menu->options.first, &menu->options.last, &menu->options.count);
    opt->ll_add();
    update_options(menu);
    return opt;
}

// Recomputes the numbering from scratch after the list has changed, since position, slot and page
// of the later options depend on those before them.
void CRPG_MenuOptions::update_options(CRPG_Menu *menu) {
    if (!menu) {
        warn("menu == NULL", __LINE__);
        return;
    }
    int32_t position = 1;
    for (CRPG_MenuOptions *opt = menu->options.first; opt; opt = opt->ll_next, ++position) {
        opt->position = position;
        // The slot runs from 1 to 7 and starts over: the option after slot 7 gets slot 1. The
        // ninth option has slot 2, and its page is (9 - 1) / 7 = 1, as pages count from 0.
        opt->slot = opt->ll_prev && opt->ll_prev->slot < kOptionsPerPage ? opt->ll_prev->slot + 1 : 1;
        opt->page = (position - 1) / kOptionsPerPage;
        // This is set from the option's own successor, so an option in the middle of the last page
        // still has a next_page. Only the last option shown on a page tells whether another page
        // follows, and render_list reads it from that one.
        opt->next_page = opt->ll_next ? opt->page + 1 : -1;
        opt->prev_page = position > kOptionsPerPage ? opt->page - 1 : -1;
    }
}

// Looks the option up by the page shown and the key pressed. It does not test enabled, so a caller
// for whom that matters has to check for itself, as UpgradesSelect does with the maximum level.
CRPG_MenuOptions *CRPG_MenuOptions::PageIndextoOpt(CRPG_Menu *menu, int page, int slot) {
    if (!menu) {
        warn("menu == NULL", __LINE__);
        return nullptr;
    }
    for (CRPG_MenuOptions *opt = menu->options.first; opt; opt = opt->ll_next) {
        if (opt->page == page && opt->slot == slot)
            return opt;
    }
    return nullptr;
}

// The result is the option's own buffer: it lasts as long as the option and is overwritten by the
// next call on it. A text too long to fit behind the number is cut off.
char *CRPG_MenuOptions::MakeOutputStr() {
    V_snprintf(outstr, (int)sizeof outstr, enabled ? "->%d. %s" : "%d. %s", (int)slot, text);
    return outstr;
}

void CRPG_MenuOptions::DelOption() {
    ll_del();
    // The menu pointer has to be read before the delete, because the renumbering needs it after
    // this option is gone.
    CRPG_Menu *owner = menu;
    delete this;
    update_options(owner);
}

void CRPG_MenuOptions::FreeOptions() {
    // The loop deletes this object too, so the addresses of the list's head, tail and count are
    // copied to locals first. They point into the menu, which must still exist when they are
    // cleared below.
    CRPG_MenuOptions **first = ll_pfirst;
    CRPG_MenuOptions **last = ll_plast;
    uint32_t *count = ll_pcount;
    for (CRPG_MenuOptions *opt = *first; opt;) {
        CRPG_MenuOptions *next = opt->ll_next;
        delete opt; // this one among them
        opt = next;
    }
    *first = nullptr;
    *last = nullptr;
    *count = 0;
}

// ---- the menu table ---------------------------------------------------------------------------

CRPG_Menu::~CRPG_Menu() {
    // Calling it on the first option is enough, since FreeOptions walks the whole list. The
    // options member is still alive in the destructor body, so the writes through its pointers are
    // valid.
    if (options.first)
        options.first->FreeOptions();
}

void CRPG_Menu::Init() {
    // A map activated twice without its end in between leaves a table behind.
    if (menus)
        ShutDown();
    // One slot for each client the server allows; without globals the count is 0 and the table is
    // empty.
    menu_count = s_globals && s_globals->maxClients > 0 ? s_globals->maxClients : 0;
    // The trailing parentheses set the entries to null, which is how close_menus recognises a slot
    // without a menu.
    menus = new CRPG_Menu *[(size_t)menu_count]();
}

void CRPG_Menu::ShutDown() { free_nodes(menus ? (unsigned)menu_count : 0); }

CRPG_Menu *CRPG_Menu::AddMenu(edict_t *e) {
    if (!e || !CRPG_Utils::IsValidEdict(e)) {
        warn("(e == NULL) || !CRPG::IsValidEdict(e)", __LINE__);
        return nullptr;
    }
    // The old menu has to go first, because a player has a single table entry. Its destructor
    // releases its options as well.
    if (CRPG_Menu *old = EdicttoHandle(e))
        old->DelMenu();
    CRPG_Menu *menu = new_node(e);
    if (!menu)
        return nullptr;
    const char *player_name = menu->name();
    CRPG_Utils::DebugMsg(1, "Player %s created menu", player_name ? player_name : "");
    return menu;
}

void CRPG_Menu::close_menus(bool (*which)(const CRPG_Menu *menu)) {
    // Without a table the loop starts at -1 and does nothing. The entry is read afresh for each
    // slot, and menu is not used again after DelMenu has released it.
    for (int slot = menus ? menu_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Menu *menu = menus[slot];
        if (menu && which(menu))
            menu->DelMenu();
    }
}

void CRPG_Menu::CloseLanguageLists() {
    close_menus([](const CRPG_Menu *menu) { return menu->submenu == SUBMENU_SETTINGS && menu->state == 1; });
}

void CRPG_Menu::CloseAllMenus() {
    close_menus([](const CRPG_Menu *) { return true; });
}

// Deletes the object it is called on, so the methods here call it as their last step or return
// straight after it.
bool CRPG_Menu::DelMenu() { return del_node(this); }

// ---- building and sending ---------------------------------------------------------------------

void CRPG_Menu::CreateMenu() {
    // Switching the plug-in off turns a re-send into a close.
    if (!CRPG_GlobalSettings::enable) {
        DelMenu();
        return;
    }
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        CRPG_Utils::DebugMsg("Warning: Player of index %d is NULL in function CreateMenu()", (int)index);
        DelMenu();
        return;
    }
    // The mask is built anew with the text; otherwise keys of the page shown before would stay
    // valid on this one.
    keys = 0;
    if (show_credits)
        BuildOutput(false, "%s %ld\n-----\n", menu_text(player, "menu_txt.credits"), (long)player->credits);
    GetMenu();
    // Key 0 is added after GetMenu because the SetOptions with nine flags, used by several pages,
    // clears the mask. It must also come before the final BuildOutput, which sends the mask with
    // the last chunk.
    SetOptions(KEY_EXIT);
    BuildOutput(true, "\n0. %s", menu_text(player, "menu_opt.exit"));
}

void CRPG_Menu::GetMenu() {
    switch (submenu) {
    case SUBMENU_MAIN:
        main_page();
        break;
    case SUBMENU_UPGRADES:
        GetUpgradesPage();
        break;
    case SUBMENU_SELL:
        GetSellPage();
        break;
    case SUBMENU_STATS:
        GetStatsPage();
        break;
    case SUBMENU_SETTINGS:
        GetSettingsPage();
        break;
    case SUBMENU_HELP:
        GetHelpPage();
        break;
    case SUBMENU_TOP10:
        GetTop10Page();
        break;
    default:
        BuildOutput(false, "Unknown");
        break;
    }
}

void CRPG_Menu::BuildOutput(bool final, const char *format, ...) {
    // A single call can add at most 1023 characters; what goes beyond that is cut off. Longer
    // pages are made of several calls.
    char text[1024];
    va_list args;
    va_start(args, format);
    V_vsnprintf(text, (int)sizeof text, format, args);
    va_end(args);

    bool final_sent = false;
    for (const char *c = text; *c; ++c) {
        output[output_len++] = *c;
        if (output_len == CHUNK_SIZE) {
            // Looks one character ahead so that a text ending exactly on a chunk's edge goes out
            // as the last chunk, with no empty one after it. With 150 characters waiting, a final
            // text of 50 is sent as one final chunk of 200; a final text of 60 gives a chunk of
            // 200 and a final one of 10.
            final_sent = final && !c[1];
            SendOutput(final_sent);
        }
    }
    if (final && !final_sent)
        SendOutput(true);
}

void CRPG_Menu::SendOutput(bool final) {
    // The buffer has one byte more than CHUNK_SIZE, so a full chunk of 200 still has room for this
    // terminator.
    output[output_len] = '\0';
    // Until the last chunk only key 0 is valid, so that a client showing part of the menu offers
    // nothing else.
    CRPG_Utils::RadioMenuMsg(index, final ? keys : 0x200u, !final, output);
    output[0] = '\0';
    output_len = 0;
}

void CRPG_Menu::SetOptions(unsigned key) {
    // Key 1 is bit 0, key 8 is 0x80 and key 10 is 0x200. Other numbers are ignored, which also
    // keeps the shift in range.
    if (key >= 1 && key <= 10)
        keys |= 1u << (key - 1);
}

void CRPG_Menu::SetOptions(bool k1, bool k2, bool k3, bool k4, bool k5, bool k6, bool k7, bool k8, bool k9) {
    const bool flags[] = {k1, k2, k3, k4, k5, k6, k7, k8, k9};
    // Replaces the mask and drops key 0 with it, so single keys have to be added after this call.
    // Five true flags followed by four false ones give 0x1F.
    keys = 0;
    for (unsigned k = 0; k < 9; ++k) {
        if (flags[k])
            keys |= 1u << k;
    }
}

// ---- list pages -------------------------------------------------------------------------------

bool CRPG_Menu::page_has_options(int32_t number) const {
    // Tests the options themselves, so turn_page needs no page count and an empty list has no
    // pages.
    for (CRPG_MenuOptions *opt = options.first; opt; opt = opt->ll_next) {
        if (opt->page == number)
            return true;
    }
    return false;
}

void CRPG_Menu::render_list() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    // An empty list gets a line of text and no selectable keys; CreateMenu still adds the exit.
    if (!options.count) {
        BuildOutput(false, "%s", menu_text(player, "menu_misc.no_items"));
        return;
    }
    // Ends up as the last option of the page, the one whose next_page is reliable. With 10
    // options, page 0 ends at position 7, which has a successor, so next_page is 1; page 1 ends at
    // position 10 and has next_page -1 and prev_page 0.
    CRPG_MenuOptions *shown = nullptr;
    for (CRPG_MenuOptions *opt = options.first; opt; opt = opt->ll_next) {
        if (opt->page != page)
            continue;
        if (shown)
            BuildOutput(false, "\n");
        BuildOutput(false, "%s", opt->MakeOutputStr());
        // An option that cannot be chosen is still shown, but its key stays out of the mask.
        if (opt->enabled)
            SetOptions((unsigned)opt->slot);
        shown = opt;
    }
    if (!shown)
        return;

    // A direction that leads nowhere is printed without its arrow and its key is not set, so 8 and
    // 9 keep their places on every page. A list that fits on one page gets no navigation line.
    const char *previous = menu_text(player, "menu_opt.previous");
    const char *next = menu_text(player, "menu_opt.next");
    bool has_previous = shown->prev_page != -1;
    bool has_next = shown->next_page != -1;
    if (has_previous && has_next) {
        BuildOutput(false, "\n->8. %s\n->9. %s", previous, next);
        SetOptions(KEY_PREVIOUS);
        SetOptions(KEY_NEXT);
    } else if (has_next) {
        BuildOutput(false, "\n8. %s\n->9. %s", previous, next);
        SetOptions(KEY_NEXT);
    } else if (has_previous) {
        BuildOutput(false, "\n->8. %s\n9. %s", previous, next);
        SetOptions(KEY_PREVIOUS);
    }
}

void CRPG_Menu::turn_page(unsigned key) {
    // Moves only to a page that has options; otherwise page stays as it is and the caller sends
    // the same page again.
    if (key == KEY_PREVIOUS && page > 0 && page_has_options(page - 1))
        --page;
    else if (key == KEY_NEXT && page_has_options(page + 1))
        ++page;
}

// ---- keys -------------------------------------------------------------------------------------

void CRPG_Menu::SelectOption(unsigned key) {
    const char *player_name = name();
    CRPG_Utils::DebugMsg(1, "%s selected option %d in submenu %d on page %d", player_name ? player_name : "",
                         (int)key, (int)submenu, (int)page);
    CRPG_Utils::EmitSound(index, "buttons/button14.wav", 0.7f, nullptr);

    // The exit key is accepted both as 0 and as 10, the number the mask uses for it.
    if (key == 0 || key == KEY_EXIT) {
        DelMenu();
        return;
    }
    switch (submenu) {
    case SUBMENU_MAIN:
        // The main page's keys are the submenu numbers themselves, so 2 opens SUBMENU_SELL
        // directly. Renumbering the enum or the lines of main_page breaks this. SUBMENU_TOP10 lies
        // outside the range and is not reached from here.
        if (key >= SUBMENU_UPGRADES && key <= SUBMENU_HELP) {
            submenu = (int32_t)key;
            page = 0;
            CreateMenu();
        } else {
            DelMenu();
        }
        return;
    case SUBMENU_UPGRADES:
        UpgradesSelect(key);
        return;
    case SUBMENU_SELL:
        SellSelect(key);
        return;
    case SUBMENU_SETTINGS:
        SettingsSelect(key);
        return;
    case SUBMENU_HELP:
        HelpSelect(key);
        return;
    // The statistics and top ten pages have nothing to choose, so any key closes them.
    default:
        DelMenu();
        return;
    }
}

// ---- the pages --------------------------------------------------------------------------------

void CRPG_Menu::main_page() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        warn("player == NULL", __LINE__);
        return;
    }
    BuildOutput(false, "->1. %s\n->2. %s\n->3. %s", menu_text(player, "menu_opt.upgrades"),
                menu_text(player, "menu_opt.sell"), menu_text(player, "menu_opt.stats"));
    // The mark tells a player who never chose a language where to choose one.
    BuildOutput(false, player->lang_changed ? "\n->4. %s" : "\n->4. !%s",
                menu_text(player, "menu_opt.settings"));
    BuildOutput(false, "\n->5. %s", menu_text(player, "menu_opt.help"));
    // This call clears the mask before setting keys 1 to 5, one for each line above.
    SetOptions(true, true, true, true, true, false, false, false, false);
}

// The options are built on the first showing only; turning a page reuses them, so the prices shown
// are those of that moment and UpgradesSelect works them out again.
void CRPG_Menu::GetUpgradesPage() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        BuildOutput(false, "Error");
        return;
    }
    // Until his row has arrived there is nothing he could buy: the page says so.
    if (!options.count && !player->row_pending) {
        const char *cost = menu_text(player, "menu_txt.cost");
        for (unsigned i = 0; i < ITEM_COUNT; ++i) {
            const item_type &item = CRPG::item_types[i];
            if (!item.enable)
                continue;
            const char *text = item_text(player, item, __LINE__);
            if (!text)
                continue;
            uint32_t level = player->items[i].level;
            // A line offers the next level, not the one owned: at level 2 of 5 it reads "Lvl 3"
            // with the cost of level 3. At the maximum the option is added as not selectable, so
            // the player sees it but its key is not valid.
            bind_option(level < item.maxlevel
                            ? CRPG_MenuOptions::AddOption(this, true, "%s Lvl %ld [%s: %ld]", text,
                                                          (long)(level + 1), cost,
                                                          (long)CRPGI::GetItemCost(i, level + 1))
                            : CRPG_MenuOptions::AddOption(this, false, "%s Lvl MAX [%s: MAX]", text, cost),
                        item, __LINE__);
        }
    }
    render_list();
}

void CRPG_Menu::UpgradesSelect(unsigned key) {
    if (key == KEY_PREVIOUS || key == KEY_NEXT) {
        turn_page(key);
        CreateMenu();
        return;
    }
    // Keys above 7 cannot name a line, so they give no option and end in the warning below.
    CRPG_MenuOptions *opt =
        key <= (unsigned)kOptionsPerPage ? CRPG_MenuOptions::PageIndextoOpt(this, page, (int)key) : nullptr;
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!opt) {
        warn("item == NULL", __LINE__);
    } else if (!player) {
        warn("player == NULL", __LINE__);
    } else if ((unsigned)opt->value < ITEM_COUNT && CRPG::item_types[opt->value].enable) {
        // An upgrade switched off since the page was built is not sold: it would take the credits
        // for a level that does nothing and that the sale page no longer offers.
        unsigned i = (unsigned)opt->value;
        const item_type &item = CRPG::item_types[i];
        // Level and price are read now and not taken from the line's text, since both may have
        // changed after the menu was sent. The level is a copy, so level + 1 in the last message
        // is still the level bought after BuyItem has run.
        uint32_t level = player->items[i].level;
        unsigned price = CRPGI::GetItemCost(i, level + 1);
        if (level >= item.maxlevel)
            result_line(player, "menu_result.max_lvl");
        else if (player->credits < price)
            result_line(player, "menu_result.not_enough_credits", item.name, (int)(level + 1), (int)price);
        else if (player->BuyItem(i))
            result_line(player, "menu_result.item_bought", item.name, (long)(level + 1));
    }
    DelMenu();
}

void CRPG_Menu::GetSellPage() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        BuildOutput(false, "Error");
        return;
    }
    // A state other than 0 is the slot waiting for its confirmation. The option list stays in
    // place underneath, because SellSelect looks that slot up in it.
    if (state != 0) {
        BuildOutput(false, "%s\n->1. %s\n->2. %s", menu_text(player, "menu_confirm.sell_confirm"),
                    menu_text(player, "menu_opt.yes"), menu_text(player, "menu_opt.no"));
        SetOptions(true, true, false, false, false, false, false, false, false);
        return;
    }
    if (!options.count && !player->row_pending) {
        const char *sale = menu_text(player, "menu_txt.sale");
        for (unsigned i = 0; i < ITEM_COUNT; ++i) {
            const item_type &item = CRPG::item_types[i];
            uint32_t level = player->items[i].level;
            // Unlike the upgrades page, this one lists only what the player owns, at the level he
            // has now.
            if (level == 0 || !item.enable)
                continue;
            const char *text = item_text(player, item, __LINE__);
            if (!text)
                continue;
            bind_option(CRPG_MenuOptions::AddOption(this, true, "%s Lvl %ld [%s: %ld]", text, (long)level,
                                                    sale, (long)CRPGI::GetItemSale(i, level)),
                        item, __LINE__);
        }
    }
    render_list();
}

void CRPG_Menu::SellSelect(unsigned key) {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        warn("player == NULL", __LINE__);
        DelMenu();
        return;
    }
    if (state == 0) {
        // Turning a page leaves state at 0, so the list is shown again. With another key the page
        // number is left alone: page and state together name the option to sell.
        if (key == KEY_PREVIOUS || key == KEY_NEXT)
            turn_page(key);
        else
            state = (int32_t)key; // the slot whose sale the next page asks to confirm
        CreateMenu();
        return;
    }
    // Only key 1 confirms; any other key closes the menu without a sale.
    if (key == 1) {
        CRPG_MenuOptions *opt = CRPG_MenuOptions::PageIndextoOpt(this, page, state);
        if (!opt) {
            warn("item == NULL", __LINE__);
        } else if ((unsigned)opt->value < ITEM_COUNT && player->SellItem((unsigned)opt->value)) {
            const item_type &item = CRPG::item_types[opt->value];
            // The level is read after the sale, so 1 is added to name the level sold: a sale that
            // takes the upgrade from 3 to 2 is reported as level 3.
            result_line(player, "menu_result.item_sold", item.name,
                        (long)(player->items[opt->value].level + 1));
        }
    }
    DelMenu();
}

void CRPG_Menu::GetStatsPage() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        BuildOutput(false, "Error");
        return;
    }
    BuildOutput(false, "->1. %s: %ld", menu_text(player, "menu_txt.level"), (long)player->level);
    BuildOutput(false, "\n->2. %s: %ld/%ld", menu_text(player, "menu_txt.exp_short"), (long)player->exp,
                (long)CRPG_StatsManager::LvltoExp(player->level));
    BuildOutput(false, "\n->3. %s: %ld", menu_text(player, "menu_txt.credits"), (long)player->credits);
    BuildOutput(false, "\n->4. %s: %ld/%ld", menu_text(player, "menu_txt.rank"),
                (long)CRPG_RankManager::GetPlayerRank(player), (long)CRPG_RankManager::GetRankCount());
    // The numbers on this page are no choices. The keys are made valid so that pressing one
    // reaches SelectOption, which closes the menu.
    SetOptions(true, true, true, true, true, true, true, true, true);
}

void CRPG_Menu::GetSettingsPage() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        warn("player == NULL", __LINE__);
        return;
    }
    // State 0 is the page's entry, 1 the language list and 2 the question before a reset. They
    // match the keys of the entry page, as SettingsSelect stores the key as the state.
    if (state == 1) {
        if (!options.count) {
            int32_t position = 0;
            for (CRPG_TextDB *lang = CRPG_TextDB::ll_first; lang; lang = lang->ll_next) {
                if (lang->is_default)
                    continue;
                // Without lang_changed no language counts as the player's own, so one who never
                // chose can still pick the language he is already shown.
                bool own = player->lang_changed && player->lang &&
                           CRPG_Utils::istrcmp(player->lang->file, lang->file);
                CRPG_MenuOptions *opt = lang->name && *lang->name
                                            ? CRPG_MenuOptions::AddOption(this, !own, "%s", lang->name)
                                            : nullptr;
                if (opt)
                    opt->value = position;
                else
                    warn("opt == NULL", __LINE__);
                // Counts a language even when it has no name and got no option, because
                // listed_language counts it too. Skipping it here would shift the languages after
                // it by one.
                ++position;
            }
        }
        render_list();
    } else if (state == 2) {
        BuildOutput(false, "%s", menu_text(player, "menu_confirm.reset_confirm"));
        BuildOutput(false, "\n->1. %s\n->2. %s", menu_text(player, "menu_opt.yes"),
                    menu_text(player, "menu_opt.no"));
        SetOptions(true, true, false, false, false, false, false, false, false);
    } else {
        BuildOutput(false, player->lang_changed ? "->1. %s" : "->1. !%s",
                    menu_text(player, "menu_opt.language"));
        BuildOutput(false, "\n->2. %s", menu_text(player, "menu_opt.reset_stats"));
        SetOptions(true, true, false, false, false, false, false, false, false);
    }
}

void CRPG_Menu::SettingsSelect(unsigned key) {
    if (key > 12) {
        DelMenu();
        return;
    }
    // The first key selects the step and nothing is changed yet; the page for that step is sent
    // and the next key acts on it.
    if (state == 0) {
        state = (int32_t)key;
        CreateMenu();
        return;
    }
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (state == 1) {
        if (key == KEY_PREVIOUS || key == KEY_NEXT) {
            turn_page(key);
            CreateMenu();
            return;
        }
        CRPG_MenuOptions *opt = CRPG_MenuOptions::PageIndextoOpt(this, page, (int)key);
        // The stored position is turned back into a language only now. CloseLanguageLists closes
        // these lists when the languages are replaced, as the positions would then stand for
        // others.
        CRPG_TextDB *lang = opt ? listed_language(opt->value) : nullptr;
        if (!player) {
            warn("player == NULL", __LINE__);
        } else if (!lang) {
            warn("txtdb == NULL", __LINE__);
        } else {
            player->ChooseLanguage(lang);
            // Already in the language just chosen.
            result_line(player, "menu_result.lang_changed", lang->name ? lang->name : "");
        }
    } else if (state == 2 && key == 1) {
        if (player) {
            player->ResetStats();
            result_line(player, "menu_result.stats_reset");
        } else {
            warn("player == NULL", __LINE__);
        }
    }
    DelMenu();
}

void CRPG_Menu::GetHelpPage() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        warn("player == NULL", __LINE__);
        return;
    }
    bool first = true;
    for (unsigned i = 0; i < 4; ++i) {
        txtkey_t *key = menu_key(player, help_links[i].key);
        if (!key || !key->text) {
            warn("key == NULL", __LINE__);
            continue;
        }
        // The number comes from the table and not from a running count, so a missing title leaves
        // a gap and the other pages keep the keys HelpSelect expects. The flag first only decides
        // whether a line break goes in front.
        BuildOutput(false, first ? "->%d. %s" : "\n->%d. %s", (int)(i + 1), key->text);
        SetOptions(i + 1);
        first = false;
    }
}

void CRPG_Menu::HelpSelect(unsigned key) {
    if (key >= 1 && key <= 4) {
        CRPG_Player *player = CRPG_Player::IndextoHandle(index);
        // This may run before the player is checked, because menu_key answers null for a null
        // player.
        txtkey_t *title = menu_key(player, help_links[key - 1].key);
        if (!player) {
            warn("player == NULL", __LINE__);
        } else if (!title || !title->text) {
            warn("key == NULL", __LINE__);
        } else {
            const char *site = URL_HelpSite.value_text;
            char address[1024];
            CRPG_Utils::snprintf(address, sizeof address, "%s%s", site ? site : "", help_links[key - 1].path);
            CRPG_Utils::ShowMOTD(index, title->text, address, MOTD_URL, nullptr);
        }
    }
    // Also when the panel could not be shown: the client has closed its menu, and a record left
    // open would take the next key meant for another menu.
    DelMenu();
}

void CRPG_Menu::GetTop10Page() {
    CRPG_Player *player = CRPG_Player::IndextoHandle(index);
    if (!player) {
        warn("player == NULL", __LINE__);
        return;
    }
    // With the network database the page is shown again with the network's answer (state 1),
    // while it is still the page open; until then it holds the last list known, if any.
    if (CRPG::network && state == 0) {
        uint64_t serial = player->Serial();
        // The answer may come after the player has left or the menu has closed, so the callback
        // holds the serial and not a pointer, and looks both up again.
        CRPG::network->AskTopTen([serial](bool ok) {
            CRPG_Player *asker = CRPG_Player::BySerial(serial);
            CRPG_Menu *menu = ok && asker ? CRPG_Menu::IndextoHandle(asker->index) : nullptr;
            if (!menu || menu->submenu != SUBMENU_TOP10 || menu->state != 0)
                return;
            // Has to be set before CreateMenu, which comes back into GetTop10Page: with state 1 it
            // does not ask the network again, so the exchange ends after one answer.
            menu->state = 1;
            menu->CreateMenu();
        });
    }
    ranklist **ranks = nullptr;
    CRPG_RankManager::GetTop10Players(&ranks);
    if (!ranks) {
        // With a network a missing list is expected while the answer is on its way, so only the
        // local case warns. The page then has no lines and key 0 alone.
        if (!CRPG::network)
            warn("ranks == NULL", __LINE__);
        return;
    }
    BuildOutput(false, "%s\n-----\n", menu_text(player, "rpgtop10.msg1"));
    for (int i = 0; i < 10; ++i) {
        const ranklist *entry = ranks[i];
        // Places without an entry are skipped, while the others keep their rank as number: entry 4
        // is still printed as 5.
        if (!entry)
            continue;
        BuildOutput(false, i ? "\n->%d. %s Lvl: %ld Exp: %ld Cr: %ld" : "->%d. %s Lvl: %ld Exp: %ld Cr: %ld",
                    i + 1, entry->name, (long)entry->level, (long)entry->exp, (long)entry->credits);
    }
    SetOptions(true, true, true, true, true, true, true, true, true);
    // The list belongs to this method once GetTop10Players has filled it in, and it is released
    // after its names have been copied into the output.
    CRPG_RankManager::FreeRanksList(ranks);
}
