// What plug-ins are offered: every interface of the engine and the game library by its exact
// name, except names withheld (--withhold) or offered only under another name (--offer), so a
// plug-in can be tried against an engine that lacks an interface or has another version of it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "interface.h"

class InterfaceRules {
  public:
    void Withhold(const std::string &name) { m_withheld.insert(name); }
    // Offers `name` only as `other`; false (with the reason) for a rule that makes no sense.
    bool Offer(const std::string &name, const std::string &other, std::string &why);

    // Asks the factory as the rules say; null for a name that is not offered.
    void *Lookup(CreateInterfaceFn factory, const char *name, int *return_code) const;

  private:
    std::set<std::string> m_withheld;
    std::set<std::string> m_renamed;                // offered only under another name
    std::map<std::string, std::string> m_offers_as; // other name -> real name
};
