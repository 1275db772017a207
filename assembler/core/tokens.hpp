// Splitting a source line into tokens: blanks and commas separate, runs of
// separators count as one, nothing else (not even a tab) separates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orrery::asmcore {

// A line that ends within the 64 characters from its start, as nearly every
// line does, seen through one window: bit i of `starts` (`ends`) is set
// where a token starts (ends) at p + i. 64 characters hold at most 32 tokens.
struct LineWindow {
    std::uint64_t starts = 0;
    std::uint64_t ends = 0;
    const char* line_end = nullptr;  // the line feed; null when the line does not end in the window
    const char* text_end = nullptr;  // where the line's text ends: its line feed, or a carriage return before it
};

// The window of the line at `p`; nothing at or past `text_end` is read.
// With `carriage_returns`, a line whose only carriage return stands right
// before its line feed ("\r\n") is seen as it is once the carriage return
// is removed; one with a carriage return elsewhere gets no window.
// Inline: it runs once a line, and its callers keep the masks in
// registers instead of taking them back through memory.
[[gnu::always_inline]] inline LineWindow line_window(const char* p, const char* text_end,
                                                   bool carriage_returns = false) {
    LineWindow window;
#if defined(__SSE2__)
    if (text_end - p < 32) return window;
    auto mask = [](const char* at, char c) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)))));
    };
    auto of_32 = [&](const char* at, char c) { return mask(at, c) | mask(at + 16, c) << 16; };
    auto separators = [&](const char* at) { return of_32(at, ' ') | of_32(at, ','); };
    std::uint64_t stop = of_32(p, '\n');
    std::uint64_t separator, carriage = 0;
    if (stop) {
        separator = separators(p);
        if (carriage_returns) carriage = of_32(p, '\r');
    } else {
        if (text_end - p < 64) return window;
        stop = of_32(p + 32, '\n') << 32;
        if (!stop) return window;
        separator = separators(p) | separators(p + 32) << 32;
        if (carriage_returns) carriage = of_32(p, '\r') | of_32(p + 32, '\r') << 32;
    }
    const std::uint64_t line_feed = stop & -stop;
    const std::uint64_t before = line_feed - 1;
    carriage &= before;
    if (carriage && carriage != line_feed >> 1) return window;  // one inside the line joins its neighbours
    std::uint64_t text = ~separator & ~carriage & before;
    window.starts = text & ~(text << 1);
    window.ends = ~text & (text << 1);  // a token reaching the line feed (or "\r\n") ends there
    window.line_end = p + __builtin_ctzll(stop);
    window.text_end = carriage ? window.line_end - 1 : window.line_end;
#else
    (void)p;
    (void)text_end;
    (void)carriage_returns;
#endif
    return window;
}

// Views into the line; reused between lines so the hot path allocates only
// when a line has more tokens than any line before it.
class TokenList {
public:
    TokenList() : data_(inline_) {}
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;

    // Tokens of a line whose end is known.
    void split(std::string_view line) { split_line(line.data(), line.data() + line.size(), false); }
    // The same for a line that may be read on up to `readable_end`, as a
    // line kept in its text may: split from one window when it ends in a
    // line feed (or "\r\n") within it.
    void split(std::string_view line, const char* readable_end);
    // Tokens of the line that starts at `p`, which ends at the first line
    // feed or at `text_end`; returns that end. Nothing at or past
    // `text_end` is read.
    const char* split_line(const char* p, const char* text_end) { return split_line(p, text_end, true); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view operator[](std::size_t i) const { return data_[i]; }
    // Operand texts: every token after the mnemonic.
    const std::string_view* operands() const { return data_ + 1; }
    std::size_t operand_count() const { return size_ ? size_ - 1 : 0; }

private:
    const char* split_line(const char* p, const char* text_end, bool stop_at_line_feed);
    void take_window(const char* p, const LineWindow& window);
    void push(const char* start, const char* end) {
        if (size_ == capacity_) grow();
        data_[size_++] = std::string_view(start, static_cast<std::size_t>(end - start));
    }
    void grow();

    static constexpr std::size_t kInline = 32;
    std::string_view inline_[kInline];
    std::vector<std::string_view> spill_;  // lines with more tokens than kInline
    std::string_view* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

}  // namespace orrery::asmcore
