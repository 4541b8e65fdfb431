/*
 * Decides which name, if any, a factory is asked for: Offer records each rename by its real and
 * its other name, and Lookup reads both records.
 */
#include "interface_rules.h"

bool InterfaceRules::Offer(const std::string &name, const std::string &other, std::string &why) {
    if (name.empty() || other.empty()) {
        why = "--offer needs NAME=OTHERNAME";
        return false;
    }
    if (name == other) {
        why = "--offer " + name + "=" + other + " names the same interface twice";
        return false;
    }
    if (m_offers_as.count(other)) {
        why = "--offer: " + other + " is already offered for " + m_offers_as[other];
        return false;
    }
    m_renamed.insert(name);
    m_offers_as[other] = name;
    return true;
}

// After Offer("A", "B"), asking for B calls the factory with "A", while asking for A gives null.
// Withholding is tested on the requested name alone.
void *InterfaceRules::Lookup(CreateInterfaceFn factory, const char *name, int *return_code) const {
    void *iface = nullptr;
    if (factory && name && !m_withheld.count(name)) {
        auto offered = m_offers_as.find(name);
        if (offered != m_offers_as.end())
            iface = factory(offered->second.c_str(), nullptr);
        else if (!m_renamed.count(name))
            iface = factory(name, nullptr);
    }
    if (return_code)
        *return_code = iface ? IFACE_OK : IFACE_FAILED;
    return iface;
}
