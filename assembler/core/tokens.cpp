#include "assembler/core/tokens.hpp"

#include <cstdint>

#include "assembler/core/page_reads.hpp"

namespace orrery::asmcore {
namespace {

inline bool separates(char c) { return c == ' ' || c == ','; }

}  // namespace

// The last partial block is read whole when it cannot cross into another
// page; the bytes past the line are then masked off, never used.
void TokenList::split(std::string_view line) {
    size_ = 0;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* p = begin;
    const char* start = nullptr;  // of the token being read, if any
#if defined(__SSE2__)
    // Sixteen characters at a time: a mask of separators, whose edges are
    // where tokens start and end.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i comma = _mm_set1_epi8(',');
    unsigned previous_text = 0;  // whether the character before the block is text
    while (p < end) {
        std::size_t left = static_cast<std::size_t>(end - p);
        bool whole = left >= 16;
        if (!whole && !within_page(p, 16)) break;
        __m128i block = load_16(p);
        unsigned separator = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, comma))));
        if (!whole) separator |= 0xFFFFu << left;  // past the line: a separator
        unsigned text = ~separator & 0xFFFFu;
        unsigned before = ((text << 1) | previous_text) & 0xFFFFu;
        unsigned edges = (text ^ before);  // starts: text after separator; ends: separator after text
        while (edges) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(edges));
            edges &= edges - 1;
            if (start) {
                push(start, p + bit);
                start = nullptr;
            } else {
                start = p + bit;
            }
        }
        previous_text = text >> 15;
        if (!whole) {
            p = end;
            start = nullptr;  // a token open at the line's end was closed by the mask
            break;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        bool is_text = !separates(*p);
        if (is_text && !start) {
            start = p;
        } else if (!is_text && start) {
            push(start, p);
            start = nullptr;
        }
    }
    if (start) push(start, end);
}

void TokenList::grow() {
    if (data_ == inline_) spill_.assign(inline_, inline_ + size_);
    spill_.resize(capacity_ * 2);
    capacity_ = spill_.size();
    data_ = spill_.data();
}

}  // namespace orrery::asmcore
