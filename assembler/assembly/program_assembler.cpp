#include "assembler/assembly/program_assembler.hpp"

#include <algorithm>
#include <cstring>

#include "assembler/assembly/kept_arrays.hpp"
#include "assembler/assembly/native_encoding.hpp"
#include "assembler/core/ascii_text.hpp"
#include "assembler/core/freed_memory.hpp"

namespace orrery::assembly {
namespace {

using asmcore::AsmError;
using asmcore::ErrorKind;
using asmcore::ascii_lower;
using asmcore::is_ascii;

bool starts_with(std::string_view s, std::string_view prefix) {
    if (prefix.size() == 1) return !s.empty() && s[0] == prefix[0];  // the usual tags
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

ProgramAssembler::ProgramAssembler(HostLines* host) : host_(host), set_(isa::InstructionSet::builtin()) {}

void ProgramAssembler::empty_labels() {
    if (labels_.clear()) asmcore::give_back_freed_memory();
}

bool ProgramAssembler::is_comment(std::string_view first) const {
    if (run_.one_character_tags) return first[0] == run_.comment_tag[0];
    return starts_with(first, run_.comment_tag);
}
bool ProgramAssembler::is_section(std::string_view first) const {
    if (run_.one_character_tags) return first[0] == run_.section_tag[0];
    return starts_with(first, run_.section_tag);
}

AssemblyOutcome ProgramAssembler::assemble(const ProgramText& program, asmcore::MachineCode& out) {
    begin(program, out);
    // Entries find their lines by offset, in 40 bits.
    if (program.header.size() >= kMaxPartSize || program.body.size() >= kMaxPartSize)
        return {Status::failed, AsmError{ErrorKind::runtime, "program text too long"}};
    std::int64_t line = 0;
    Status status = read_part(program.header, Entry::header, true, line, out);
    if (status == Status::ok) status = read_part(program.body, Entry::body, program.ascii, line, out);
    if (status != Status::ok) return {status, std::move(run_.failure)};
    if (host_ && !host_->parsed_all()) return {Status::host_raised, std::nullopt};
    status = host_ && !host_->early_encoding_valid() ? encode_all(program, out) : encode_rest(program, out);
    finish();
    return {status, std::move(run_.failure)};
}

void ProgramAssembler::begin(const ProgramText& program, asmcore::MachineCode& out) {
    labels_.clear();
    entries_.clear();
    cleaned_lines_.clear();
    cleaned_line_numbers_.clear();
    reserved_.clear();
    run_ = Run{};
    run_.native = host_ ? host_->native_classes() : nullptr;
    run_.comment_tag = program.comment_tag;
    run_.section_tag = program.section_tag;
    run_.header_length = program.header_length;
    run_.one_character_tags = program.comment_tag.size() == 1 && program.section_tag.size() == 1;
    run_.has_carriage_returns = std::memchr(program.header.data(), '\r', program.header.size()) ||
                                std::memchr(program.body.data(), '\r', program.body.size());
    out.clear();
    // Most lines encode to one word per 20-odd characters of text.
    const std::size_t text = program.header.size() + program.body.size();
    out.reserve(text / 2 + 64);
    // Room for a position and an entry a line, taken to be 16 characters
    // long: grown by doubling, the arrays of a long program would be held
    // twice while they are copied. Room never written costs no memory.
    const std::size_t lines = text / 16 + 8;
    entries_.reserve(lines);
    labels_.reserve(lines);
}

// The header ends with a line feed, so no line spans both parts; the body's
// last piece is a line even when empty.
ProgramAssembler::Status ProgramAssembler::read_part(std::string_view part, Entry::Source source, bool ascii,
                                                     std::int64_t& line, asmcore::MachineCode& out) {
    run_.part = part;
    run_.part_source = source;
    const char* p = part.data();
    const char* const end = p + part.size();
    const bool quick = run_.one_character_tags && (ascii || !host_);
    const isa::InstructionClass& comment = set_.at(set_.comment_flag());
    const isa::InstructionClass& section = set_.at(set_.section_flag());
    // The host is asked whether to go on once a megabyte or so of text has
    // been read: a compare a line, with nothing stored.
    const char* const start = p;
    std::ptrdiff_t poll_at = kPollBytes;
    while (true) {
        if (p - start >= poll_at) [[unlikely]] {
            poll_at = (p - start) + kPollBytes;
            if (host_ && !host_->go_on()) return Status::host_raised;
        }
        // The markers' classes are asked each line: host code that a line
        // before ran may have changed them.
        if (quick && native(comment) && native(section)) {
            auto read = reader_.read(p, end, run_.comment_tag[0], run_.section_tag[0], run_.native, run_.early,
                                     run_.has_carriage_returns, out);
            if (read.kind != LineReader::Line::Kind::declined) {
                take(read, p, out);
                ++line;
                p = read.end + 1;  // a line the reader takes ends with a line feed
                continue;
            }
        }
        const char* stop = tokens_.split_line(p, end);
        const bool last = stop == end;
        if (last && source == Entry::header) return Status::ok;  // text after the header's last line feed: none
        std::string_view text(p, static_cast<std::size_t>(stop - p));
        Status status = run_.has_carriage_returns || (!ascii && host_) ? read_unusual_line(line, text, ascii, out)
                                                                        : read_line(line, text, end, out);
        if (status != Status::ok) return status;
        ++line;
        if (last) return Status::ok;
        p = stop + 1;
    }
}

void ProgramAssembler::finish() {
    // Only the label table's writes are read after encoding.
    labels_.end_lookups();
    const bool gave_back = empty(entries_) | empty(reserved_);
    if (gave_back) asmcore::give_back_freed_memory();
    cleaned_lines_.clear();
}

[[gnu::always_inline]] inline void ProgramAssembler::take(const LineReader::Line& read, const char* p,
                                                        asmcore::MachineCode& out) {
    using Kind = LineReader::Line::Kind;
    if (read.kind == Kind::comment) return;
    if (read.kind == Kind::section) return take_section(read.label);
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), run_.address);
    const isa::InstructionClass& cls = *read.cls;
    run_.address += cls.abi_count;
    if (!read.encoded && run_.early) {  // its place, filled once the labels are known
        reserved_.push_back({entries_.size(), out.size()});
        out.extend(encoded_size(cls));
    }
    entries_.push_back(part_entry(p, cls.index, read.encoded));
}

ProgramAssembler::Entry ProgramAssembler::line_entry(const char* text, int cls, bool encoded) const {
    if (text >= run_.part.data() && text < run_.part.data() + run_.part.size()) return part_entry(text, cls, encoded);
    return {static_cast<std::uint32_t>(cleaned_lines_.size() - 1), 0,
            static_cast<std::uint8_t>(Entry::cleaned | (encoded ? Entry::kEncoded : 0)), static_cast<std::int16_t>(cls)};
}

// A line's text ends at its line feed, or at the carriage return of a
// "\r\n": any line with another carriage return was cleaned of them.
std::string_view ProgramAssembler::entry_text(const Entry& entry, const ProgramText& program) const {
    if (entry.source() == Entry::cleaned) return cleaned_lines_[entry.low];
    std::string_view part = entry.source() == Entry::header ? program.header : program.body;
    const char* start = part.data() + (std::uint64_t{entry.high} << 32 | entry.low);
    const char* end = part.data() + part.size();
    const void* line_feed = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    const char* stop = line_feed ? static_cast<const char*>(line_feed) : end;
    if (run_.has_carriage_returns && stop > start && stop[-1] == '\r') --stop;
    return {start, static_cast<std::size_t>(stop - start)};
}

void ProgramAssembler::take_section(std::string_view label) {
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), run_.address);
    labels_.write_label(ascii_lower(label), run_.address);
}

ProgramAssembler::Status ProgramAssembler::read_unusual_line(std::int64_t line, std::string_view text, bool ascii,
                                                    asmcore::MachineCode& out) {
    if (run_.has_carriage_returns && std::memchr(text.data(), '\r', text.size())) {
        std::string cleaned;
        cleaned.reserve(text.size());
        for (char c : text)
            if (c != '\r') cleaned.push_back(c);
        cleaned_lines_.push_back(std::move(cleaned));
        cleaned_line_numbers_.push_back(line);
        text = cleaned_lines_.back();
        tokens_.split(text);
    }
    // Case mapping and number reading beyond ASCII follow the host's rules.
    if (host_ && !ascii && !is_ascii(text)) return host_line(line, text);
    return read_line(line, text, text.data() + text.size(), out);
}

ProgramAssembler::Status ProgramAssembler::read_line(std::int64_t line, std::string_view text,
                                                     const char* readable_end, asmcore::MachineCode& out) {
    const isa::InstructionClass* cls;
    if (tokens_.empty() || is_comment(tokens_[0])) {
        cls = &set_.at(set_.comment_flag());
    } else if (is_section(tokens_[0])) {
        cls = &set_.at(set_.section_flag());
        if (!native(*cls)) return host_line(line, text);
        labels_.write_position(static_cast<std::int64_t>(entries_.size()), run_.address);
        labels_.write_label(ascii_lower(tokens_[0]), run_.address);
        return Status::ok;
    } else {
        cls = reader_.find_mnemonic(tokens_[0], readable_end);
        if (!cls) {
            if (host_) return host_line(line, text);
            return fail(asmcore::unknown_mnemonic_error(line, text, tokens_[0]));
        }
    }
    if (!native(*cls)) return host_line(line, text);
    if (cls->index == set_.comment_flag()) return Status::ok;

    // The lines the reader takes need no other check of their binding.
    if (!reader_.takes(*cls, tokens_.operand_count()))
        if (auto error = check_binding(*cls, tokens_.operands(), tokens_.operand_count(), line))
            return fail(std::move(*error));
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), run_.address);
    run_.address += cls->abi_count;
    if (cls->index == set_.section_flag()) {  // "sectionflag LABEL": the label as written, lower-cased
        labels_.write_label(ascii_lower(tokens_.operands()[0]), run_.address);
        return Status::ok;
    }

    Entry entry = line_entry(text.data(), cls->index, false);
    if (run_.early) encode_early(*cls, line, entry, out);
    entries_.push_back(entry);
    return Status::ok;
}

// Reserves the instruction's place; fills it now unless it needs the
// complete label table.
void ProgramAssembler::encode_early(const isa::InstructionClass& cls, std::int64_t line, Entry& entry,
                                    asmcore::MachineCode& out) {
    std::size_t offset = out.size();
    std::uint8_t* slot = out.extend(encoded_size(cls));
    if (!cls.uses_labels) {
        if (reader_.encode(cls, tokens_.operands(), tokens_.operand_count(), slot)) {
            entry.flags |= Entry::kEncoded;
            return;
        }
        // Declined: the general path finishes the line or words its failure.
        EncodingInput input{cls, tokens_.operands(), tokens_.operand_count(), line, labels_, run_.header_length};
        auto error = encode_native(input, slot);
        if (!error) {
            entry.flags |= Entry::kEncoded;
        } else if (error->kind != ErrorKind::needs_exact) {
            run_.early_failure_at = entries_.size();
            run_.early_failure = std::move(error);
            run_.early = false;
        }
    }
    if (!entry.encoded() && run_.early_failure_at != entries_.size()) reserved_.push_back({entries_.size(), offset});
}

ProgramAssembler::Status ProgramAssembler::host_line(std::int64_t line, std::string_view text) {
    HostParse parsed;
    if (!host_->parse(line, text, parsed)) return Status::host_raised;
    if (parsed.kind == HostParse::Kind::comment) return Status::ok;
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), run_.address);
    run_.address += parsed.words;
    if (parsed.kind == HostParse::Kind::section) {
        if (parsed.has_label) labels_.write_label(std::move(parsed.label), run_.address);
        return Status::ok;
    }
    // Host objects are encoded in order after everything parsed before them.
    run_.early = false;
    run_.host_objects = true;
    entries_.push_back({parsed.handle, 0, Entry::host, -1});
    return Status::ok;
}

std::int64_t ProgramAssembler::line_of(const Entry& entry, const ProgramText& program) const {
    if (entry.source() == Entry::cleaned) return cleaned_line_numbers_[entry.low];
    const char* text = entry_text(entry, program).data();
    const char* header = program.header.data();
    if (entry.source() == Entry::header) return static_cast<std::int64_t>(std::count(header, text, '\n'));
    auto header_lines = static_cast<std::int64_t>(std::count(program.header.begin(), program.header.end(), '\n'));
    return header_lines + static_cast<std::int64_t>(std::count(program.body.data(), text, '\n'));
}

const char* ProgramAssembler::readable_end(const Entry& entry, const ProgramText& program) const {
    if (entry.source() == Entry::cleaned) return cleaned_lines_[entry.low].data() + cleaned_lines_[entry.low].size();
    std::string_view part = entry.source() == Entry::header ? program.header : program.body;
    return part.data() + part.size();
}

// Encodes one instruction at `slot` in `out`, or appends it when slot is SIZE_MAX.
ProgramAssembler::Status ProgramAssembler::encode_entry(const Entry& entry, const ProgramText& program,
                                                        asmcore::MachineCode& out, std::size_t slot) {
    if (entry.source() == Entry::host) return host_->encode(entry.low, out) ? Status::ok : Status::host_raised;
    const auto& cls = set_.at(entry.cls);
    std::string_view text = entry_text(entry, program);
    auto exact = [&](std::int64_t line) -> Status {
        scratch_.clear();
        if (!host_->encode_exact(cls, line, text, scratch_)) return Status::host_raised;
        if (slot == SIZE_MAX)
            out.append(scratch_.data(), scratch_.size());
        else
            std::memcpy(out.at(slot), scratch_.data(), std::min(scratch_.size(), out.size() - slot));
        return Status::ok;
    };
    if (host_ && !host_->is_native(cls)) return exact(line_of(entry, program));  // changed by host code

    const LabelLookup& lookup = host_ ? host_->labels(labels_) : labels_;
    tokens_.split(text, readable_end(entry, program));
    if (slot != SIZE_MAX &&
        reader_.encode(cls, tokens_.operands(), tokens_.operand_count(), out.at(slot), &lookup, run_.header_length))
        return Status::ok;
    EncodingInput input{cls, tokens_.operands(), tokens_.operand_count(), -1, lookup, run_.header_length};
    auto encode = [&] {
        if (slot == SIZE_MAX) return encode_native(input, out);
        return encode_native(input, out.at(slot));
    };
    auto error = encode();
    if (!error) return Status::ok;
    input.line = line_of(entry, program);  // only messages need it: redo with it
    if (error->kind != ErrorKind::needs_exact) error = encode();
    if (!error) return Status::ok;
    if (error->kind == ErrorKind::needs_exact && host_) return exact(input.line);
    return fail(std::move(*error));
}

// After early encoding: fill the reserved places, then append the rest.
ProgramAssembler::Status ProgramAssembler::encode_rest(const ProgramText& program, asmcore::MachineCode& out) {
    if (!run_.host_objects) {
        // Every instruction has its place already: fill the ones still open,
        // in order, up to a failure of early encoding.
        for (const Reserved& place : reserved_) {
            if (place.entry > run_.early_failure_at) break;
            if (stop_requested()) return Status::host_raised;
            Status status = encode_entry(entries_[place.entry], program, out, place.offset);
            if (status != Status::ok) return status;
        }
        if (run_.early_failure) return fail(std::move(*run_.early_failure));
        return Status::ok;
    }
    std::size_t slot = 0;
    bool in_place = true;  // still within the part encoded or reserved early
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i == run_.early_failure_at) return fail(std::move(*run_.early_failure));
        if (stop_requested()) return Status::host_raised;
        const Entry& entry = entries_[i];
        if (in_place && entry.source() == Entry::host) in_place = false;
        if (in_place && slot >= out.size()) in_place = false;
        if (!in_place) {
            Status status = encode_entry(entry, program, out, SIZE_MAX);
            if (status != Status::ok) return status;
            continue;
        }
        std::size_t size = encoded_size(set_.at(entry.cls));
        if (!entry.encoded()) {
            Status status = encode_entry(entry, program, out, slot);
            if (status != Status::ok) return status;
        }
        slot += size;
    }
    return Status::ok;
}

// Host code changed what early encoding relied on: encode everything again.
ProgramAssembler::Status ProgramAssembler::encode_all(const ProgramText& program, asmcore::MachineCode& out) {
    out.clear();
    for (const Entry& entry : entries_) {
        if (stop_requested()) return Status::host_raised;
        Status status = encode_entry(entry, program, out, SIZE_MAX);
        if (status != Status::ok) return status;
    }
    return Status::ok;
}

}  // namespace orrery::assembly
