// A recipient list made of the given player indices, as tests hand it to the engine or the game.
#pragma once

#include <utility>
#include <vector>

#include "irecipientfilter.h"

namespace fixture {

class Recipients : public IRecipientFilter {
  public:
    explicit Recipients(std::vector<int> indices) : m_indices(std::move(indices)) {}
    bool IsReliable() const override { return false; }
    bool IsInitMessage() const override { return false; }
    int GetRecipientCount() const override { return (int)m_indices.size(); }
    int GetRecipientIndex(int i) const override {
        return (i >= 0 && i < (int)m_indices.size()) ? m_indices[(size_t)i] : -1;
    }

  private:
    std::vector<int> m_indices;
};

} // namespace fixture
