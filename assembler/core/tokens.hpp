// Splitting a source line into tokens: blanks and commas separate, runs of
// separators count as one, nothing else (not even a tab) separates.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace orrery::asmcore {

// Views into the line; reused between lines so the hot path allocates only
// when a line has more tokens than any line before it.
class TokenList {
public:
    void split(std::string_view line);
    std::size_t size() const { return tokens_.size(); }
    bool empty() const { return tokens_.empty(); }
    std::string_view operator[](std::size_t i) const { return tokens_[i]; }
    // Operand texts: every token after the mnemonic.
    const std::string_view* operands() const { return tokens_.data() + 1; }
    std::size_t operand_count() const { return tokens_.empty() ? 0 : tokens_.size() - 1; }

private:
    std::vector<std::string_view> tokens_;
};

}  // namespace orrery::asmcore
