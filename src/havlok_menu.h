// The radio menu: one open menu per player, its option lists and paging, the text streamed to the
// client in chunks, the key dispatch, and the pages themselves.
#pragma once

#include <cstdint>

#include "havlok_lists.h"
#include "havlok_platform.h"

// The menu's pages, by its submenu number.
enum {
    SUBMENU_MAIN = 0,
    SUBMENU_UPGRADES = 1,
    SUBMENU_SELL = 2,
    SUBMENU_STATS = 3,
    SUBMENU_SETTINGS = 4,
    SUBMENU_HELP = 5,
    SUBMENU_TOP10 = 6
};

class CRPG_Menu;

// One line of a list page. Seven lines make a page; keys 8 and 9 turn the pages.
class CRPG_MenuOptions : public CRPG_DynamicLinkedList<CRPG_MenuOptions> {
  public:
    CRPG_Menu *menu = nullptr;
    char outstr[1024] = "";
    char text[1024] = "";
    int32_t position = 0;   // in the list, from 1
    int32_t slot = 0;       // the key that selects it on its page, 1 to 7
    uint8_t enabled = 0;    // can be chosen
    int32_t page = 0;       // the page that shows it
    int32_t next_page = -1; // page + 1, or -1 for the last option of the list
    int32_t prev_page = -1; // page - 1, or -1 on the first page
    int32_t value = 0;      // the page's own datum: an upgrade's index, a language's position

    // Appends an option to the menu's list and renumbers the list; null (nothing added) for a
    // null menu or a null or empty format.
    static CRPG_MenuOptions *AddOption(CRPG_Menu *menu, bool enabled, const char *format, ...)
        HAVLOK_PRINTF(3, 4);
    static void update_options(CRPG_Menu *menu);
    static CRPG_MenuOptions *PageIndextoOpt(CRPG_Menu *menu, int page, int slot);

    // The line as shown: "->N. text" when it can be chosen, "N. text" when not.
    char *MakeOutputStr();
    // Unlinks and releases this option, then renumbers its menu's list.
    void DelOption();
    // Releases every option of this option's menu, this one among them.
    void FreeOptions();
};

class CRPG_Menu : public CRPG_PlayerClass<CRPG_Menu> {
  public:
    // The most a client takes in one radio-menu message.
    static constexpr uint32_t CHUNK_SIZE = 200;

    // index and userid come from CRPG_PlayerClass.
    int32_t state = 0;                // the page's selection step; 0 when a menu is opened
    char output[CHUNK_SIZE + 1] = ""; // text waiting to be sent, with room for its terminator
    uint32_t output_len = 0;
    int32_t submenu = SUBMENU_MAIN;
    struct {
        CRPG_MenuOptions *first = nullptr;
        CRPG_MenuOptions *last = nullptr;
        uint32_t count = 0;
    } options;
    int32_t page = 0;
    uint32_t keys = 0; // valid keys: bit k-1 for key k, bit 9 (0x200) for key 0
    uint8_t show_credits = 1;

    // The slot table, the same array as the template's node table; menu_count slots.
    static CRPG_Menu **&menus;
    static int menu_count;

    CRPG_Menu() = default;
    ~CRPG_Menu();
    CRPG_Menu(const CRPG_Menu &) = delete;
    CRPG_Menu &operator=(const CRPG_Menu &) = delete;

    static void Init();
    static void ShutDown();
    // A fresh menu for the player of e, replacing any he has; null for an invalid player.
    static CRPG_Menu *AddMenu(edict_t *e);
    // Closes every language list: its options hold positions in the list of languages that was
    // just replaced.
    static void CloseLanguageLists();
    // Closes every menu, as when the plug-in is switched off: its keys then go to the game, and a
    // menu left open would take a key meant for another menu once it is on again.
    static void CloseAllMenus();

    // Releases this menu and empties its table entry: nothing may touch the menu afterwards.
    bool DelMenu();
    // Builds the whole menu and sends it; may close the menu instead.
    void CreateMenu();
    void GetMenu();
    // A pressed key; the menu is either sent again or closed.
    void SelectOption(unsigned key);

    // Appends formatted text, sending every 200 characters as they fill; final sends the rest as
    // the last chunk.
    void BuildOutput(bool final, const char *format, ...) HAVLOK_PRINTF(3, 4);
    void SendOutput(bool final);
    // Adds one key, 1 to 10 (10 is key 0).
    void SetOptions(unsigned key);
    // Exactly these of the keys 1 to 9.
    void SetOptions(bool k1, bool k2, bool k3, bool k4, bool k5, bool k6, bool k7, bool k8, bool k9);

    // The pages (the main page is GetMenu's own).
    void GetUpgradesPage();
    void GetSellPage();
    void GetStatsPage();
    void GetSettingsPage();
    void GetHelpPage();
    void GetTop10Page();
    void UpgradesSelect(unsigned key);
    void SellSelect(unsigned key);
    void SettingsSelect(unsigned key);
    void HelpSelect(unsigned key);

  private:
    static void close_menus(bool (*which)(const CRPG_Menu *menu));
    void main_page();
    // The lines of the page shown and the navigation line under them.
    void render_list();
    // Keys 8 and 9 of a list page: the previous or the next page, where there is one.
    void turn_page(unsigned key);
    bool page_has_options(int32_t number) const;
};
