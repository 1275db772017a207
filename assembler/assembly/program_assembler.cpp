#include "assembler/assembly/program_assembler.hpp"

#include <algorithm>
#include <cstring>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/assembly/quick_line.hpp"
#include "assembler/core/ascii_text.hpp"
#include "assembler/core/kept_memory.hpp"

namespace orrery::assembly {
namespace {

using asmcore::AsmError;
using asmcore::ErrorKind;
using Status = AssemblyOutcome::Status;
using asmcore::ascii_lower;
using asmcore::is_ascii;

bool starts_with(std::string_view s, std::string_view prefix) {
    if (prefix.size() == 1) return !s.empty() && s[0] == prefix[0];  // the usual tags
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

AssemblyOutcome ok() { return {Status::ok, std::nullopt}; }
AssemblyOutcome failed(AsmError e) { return {Status::failed, std::move(e)}; }
AssemblyOutcome host_raised() { return {Status::host_raised, std::nullopt}; }

}  // namespace

AssemblyOutcome ProgramAssembler::assemble(const ProgramText& program, asmcore::MachineCode& out) {
    labels_.clear();
    entries_.clear();
    entry_count_ = 0;
    cleaned_lines_.clear();
    cleaned_line_numbers_.clear();
    address_ = 0;
    comment_tag_ = program.comment_tag;
    section_tag_ = program.section_tag;
    header_length_ = program.header_length;
    early_ = true;
    early_failure_at_ = SIZE_MAX;
    host_objects_ = false;
    reserved_.clear();
    label_writes_when_filled_ = SIZE_MAX;
    filled_from_ = filled_to_ = 0;
    early_failure_.reset();
    native_ = host_ ? host_->native_classes() : nullptr;
    // The body's carriage returns are looked for as it is read.
    has_carriage_returns_ = std::memchr(program.header.data(), '\r', program.header.size()) != nullptr;
    quick_lane_ = !has_carriage_returns_ && comment_tag_.size() == 1 && section_tag_.size() == 1;
    out.clear();
    // Most lines encode to one word per 20-odd characters of text.
    const std::size_t text = program.header.size() + program.body.size();
    out.reserve(text / 2);
    // Room for a line per kLineLength characters; more is made as needed.
    entries_.reserve(text / kLineLength + static_cast<std::size_t>(header_length_) + 1);
    labels_.reserve(text / kLineLength + static_cast<std::size_t>(header_length_) + 1);

    std::int64_t line = 0;
    for (int part = 0; part < 2; ++part) {
        // The header ends with a line feed, so no line spans both parts; the
        // body's last piece is a line even when empty.
        std::string_view segment = part == 0 ? program.header : program.body;
        bool ascii = part == 0 || program.ascii;
        const char* p = segment.data();
        const char* end = p + segment.size();
        // Plain lines take the quick lane; the general path takes the rest.
        // Without a host every byte is read natively, ASCII or not; with
        // one, a text beyond ASCII is looked at line by line.
        if (part == 1) {
            if ((ascii || !host_) && quick_lane_ && early_ && !host_objects_)
                p = read_in_parts(segment, line, out);
            else
                note_carriage_returns(segment);
        }
        const bool quick = (ascii || !host_) && quick_lane_;
        const bool quick_per_line = !quick && quick_lane_;
        while (true) {
            const char* stop = quick ? quick_line(p, end, out) : nullptr;
            bool taken = stop != nullptr;
            if (!taken) {
                stop = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (!stop) stop = end;
                if (quick_per_line && is_ascii(std::string_view(p, static_cast<std::size_t>(stop - p))))
                    taken = quick_line(p, stop, out) != nullptr;
            }
            const bool last = stop == end;
            if (last && part == 0) break;  // text after the header's last line feed: none
            if (!taken) {
                auto outcome = parse_line(line, std::string_view(p, static_cast<std::size_t>(stop - p)), ascii, out);
                if (outcome.status != Status::ok) return outcome;
            }
            ++line;
            if (last) break;
            p = stop + 1;
        }
    }
    if (host_ && !host_->parsed_all()) return host_raised();
    auto outcome = host_ && !host_->early_encoding_valid() ? encode_all(program, out) : encode_rest(program, out);
    // Only the label table is read after encoding: give the rest back before
    // the host copies the labels into its own table, unless it is small
    // enough to keep for the next program.
    asmcore::empty_keeping_room(entries_, asmcore::kKeptArrayBytes);
    asmcore::empty_keeping_room(reserved_, asmcore::kKeptArrayBytes);
    cleaned_lines_.clear();
    return outcome;
}

AssemblyOutcome ProgramAssembler::parse_line(std::int64_t line, std::string_view text, bool ascii, asmcore::MachineCode& out) {
    if (has_carriage_returns_ && std::memchr(text.data(), '\r', text.size())) {
        std::string cleaned;
        cleaned.reserve(text.size());
        for (char c : text)
            if (c != '\r') cleaned.push_back(c);
        cleaned_lines_.push_back(std::move(cleaned));
        cleaned_line_numbers_.push_back(line);
        text = cleaned_lines_.back();
    }
    // Case mapping and number reading beyond ASCII follow the host's rules.
    if (host_ && !ascii && !is_ascii(text)) return host_line(line, text);

    tokens_.split(text);
    const isa::InstructionClass* cls = nullptr;
    if (tokens_.empty() || starts_with(tokens_[0], comment_tag_)) {
        cls = &set_.at(set_.comment_flag());
    } else if (starts_with(tokens_[0], section_tag_)) {
        cls = &set_.at(set_.section_flag());
        if (!native(*cls)) return host_line(line, text);
        labels_.write_position(static_cast<std::int64_t>(entry_count_), address_);
        labels_.write_label(ascii_lower(tokens_[0]), address_);
        return ok();
    } else {
        cls = set_.find_mnemonic(tokens_[0]);
        if (!cls) {
            if (host_) return host_line(line, text);
            return failed({ErrorKind::syntax, asmcore::unknown_mnemonic_message(line, text, tokens_[0])});
        }
    }
    if (!native(*cls)) return host_line(line, text);
    if (cls->index == set_.comment_flag()) return ok();

    if (auto error = check_binding(*cls, tokens_.operands(), tokens_.operand_count(), line)) return failed(*error);
    labels_.write_position(static_cast<std::int64_t>(entry_count_), address_);
    address_ += cls->abi_count;
    if (cls->index == set_.section_flag()) {  // "sectionflag LABEL": the label as written, lower-cased
        labels_.write_label(ascii_lower(tokens_.operands()[0]), address_);
        return ok();
    }

    Entry entry{text.data(), static_cast<std::uint32_t>(text.size()), static_cast<std::int16_t>(cls->index), false};
    if (early_) {
        // Reserve the instruction's place; fill it now unless it needs the
        // complete label table.
        std::size_t offset = out.size();
        std::uint8_t* slot = out.extend(encoded_size(*cls));
        if (!cls->uses_labels) {
            EncodingInput input{*cls, tokens_.operands(), tokens_.operand_count(), line, labels_, header_length_,
                                host_ != nullptr};
            auto error = encode_native(input, slot);
            if (!error) {
                entry.encoded = true;
            } else if (error->kind != ErrorKind::needs_exact) {
                early_failure_at_ = entries_.size();
                early_failure_ = std::move(error);
                early_ = false;
            }
        }
        if (!entry.encoded && early_failure_at_ != entries_.size()) reserved_.push_back({entries_.size(), offset, false, {}});
    }
    add_entry(entry);
    return ok();
}

const char* ProgramAssembler::quick_line(const char* p, const char* end, asmcore::MachineCode& out) {
    auto read = quick_.read(p, end, comment_tag_[0], section_tag_[0]);
    if (read.kind == QuickLane::Kind::declined) return nullptr;
    if (read.kind == QuickLane::Kind::comment) return native(set_.at(set_.comment_flag())) ? read.end : nullptr;
    if (read.kind == QuickLane::Kind::section) {
        if (!native(set_.at(set_.section_flag()))) return nullptr;
        labels_.write_position(static_cast<std::int64_t>(entry_count_), address_);
        labels_.write_label(ascii_lower(quick_.label()), address_);
        return read.end;
    }
    const isa::InstructionClass& cls = quick_.cls();
    if (!native(cls)) return nullptr;
    bool encoded = false;
    if (early_) {
        // Reserve the instruction's place; fill it now unless it needs the
        // complete label table.
        std::size_t start = out.size();
        std::uint8_t* slot = out.extend(encoded_size(cls));
        if (!cls.uses_labels) {
            if (!quick_.encode(slot)) {
                out.truncate(start);
                return nullptr;
            }
            encoded = true;
        } else {
            reserved_.push_back({entries_.size(), start, false, quick_.keep()});
        }
    }
    labels_.write_position(static_cast<std::int64_t>(entry_count_), address_);
    address_ += cls.abi_count;
    add_entry({p, static_cast<std::uint32_t>(read.end - p), static_cast<std::int16_t>(cls.index), encoded});
    return read.end;
}

AssemblyOutcome ProgramAssembler::host_line(std::int64_t line, std::string_view text) {
    HostParse parsed;
    if (!host_->parse(line, text, parsed)) return host_raised();
    if (parsed.kind == HostParse::Kind::comment) return ok();
    labels_.write_position(static_cast<std::int64_t>(entry_count_), address_);
    address_ += parsed.words;
    if (parsed.kind == HostParse::Kind::section) {
        if (parsed.has_label) labels_.write_label(std::move(parsed.label), address_);
        return ok();
    }
    // Host objects are encoded in order after everything parsed before them.
    early_ = false;
    host_objects_ = true;
    add_entry({nullptr, parsed.handle, -1, false});
    return ok();
}

std::int64_t ProgramAssembler::line_of(const Entry& entry, const ProgramText& program) const {
    for (std::size_t i = 0; i < cleaned_lines_.size(); ++i)
        if (cleaned_lines_[i].data() == entry.text) return cleaned_line_numbers_[i];
    const char* header = program.header.data();
    if (entry.text >= header && entry.text < header + program.header.size())
        return static_cast<std::int64_t>(std::count(header, entry.text, '\n'));
    auto header_lines = static_cast<std::int64_t>(std::count(program.header.begin(), program.header.end(), '\n'));
    return header_lines + static_cast<std::int64_t>(std::count(program.body.data(), entry.text, '\n'));
}

bool ProgramAssembler::fill_quickly(QuickLane& lane, const Entry& entry, const QuickLane::Kept& kept, std::uint8_t* slot,
                                    const LabelLookup& lookup) const {
    if (kept.cls) return kept.cls == &set_.at(entry.cls) && lane.encode(kept, slot, &lookup, header_length_);
    auto read = lane.read(entry.text, entry.text + entry.length, comment_tag_[0], section_tag_[0]);
    return read.kind == QuickLane::Kind::instruction && &lane.cls() == &set_.at(entry.cls) &&
           lane.encode(slot, &lookup, header_length_);
}

// Encodes one instruction at `slot` in `out`, or appends it when slot is SIZE_MAX.
AssemblyOutcome ProgramAssembler::encode_entry(const Entry& entry, const ProgramText& program, asmcore::MachineCode& out,
                                               std::size_t slot, const QuickLane::Kept& kept) {
    if (!entry.text) {
        if (!host_->encode(entry.length, out)) return host_raised();
        return ok();
    }
    const auto& cls = set_.at(entry.cls);
    std::string_view text(entry.text, entry.length);
    auto exact = [&](std::int64_t line) {
        scratch_.clear();
        if (!host_->encode_exact(cls, line, text, scratch_)) return host_raised();
        if (slot == SIZE_MAX)
            out.append(scratch_.data(), scratch_.size());
        else
            std::memcpy(out.at(slot), scratch_.data(), std::min(scratch_.size(), out.size() - slot));
        return ok();
    };
    if (host_ && !host_->is_native(cls)) return exact(line_of(entry, program));  // changed by host code

    const LabelLookup& lookup = host_ ? host_->labels(labels_) : labels_;
    // Only the assembler's own table: a host's table is read once per target.
    if (slot != SIZE_MAX && quick_lane_ && &lookup == &labels_ && fill_quickly(quick_, entry, kept, out.at(slot), lookup))
        return ok();
    tokens_.split(text);
    EncodingInput input{cls, tokens_.operands(), tokens_.operand_count(), -1, lookup, header_length_,
                        host_ != nullptr};
    auto encode = [&] {
        if (slot == SIZE_MAX) return encode_native(input, out);
        return encode_native(input, out.at(slot));
    };
    auto error = encode();
    if (!error) return ok();
    input.line = line_of(entry, program);  // only messages need it: redo with it
    if (error->kind != ErrorKind::needs_exact) error = encode();
    if (!error) return ok();
    if (error->kind == ErrorKind::needs_exact && host_) return exact(input.line);
    return failed(std::move(*error));
}

// After early encoding: fill the reserved places, then append the rest.
AssemblyOutcome ProgramAssembler::encode_rest(const ProgramText& program, asmcore::MachineCode& out) {
    if (!host_objects_) {
        // Every instruction has its place already: fill the ones still open,
        // in order, up to a failure of early encoding.
        std::size_t open = reserved_.size();
        if (early_failure_at_ != SIZE_MAX)
            for (open = 0; open < reserved_.size() && reserved_[open].entry <= early_failure_at_;) ++open;
        std::size_t filled = 0;
        const LabelLookup& lookup = host_ ? host_->labels(labels_) : labels_;
        if (quick_lane_ && &lookup == &labels_) filled = encode_reserved_in_parts(open, lookup, out);
        const bool fills_stand = parts_fills_stand(lookup);
        // Every class is as it was when the lines were read (encode_rest
        // runs only then) until host code runs, which only encoding a
        // place can make happen: till then a filled place is not looked
        // at again, nor its entry, which another thread wrote.
        bool unchanged = true;
        for (std::size_t i = filled; i < open; ++i) {
            if (i >= filled_from_ && i < filled_to_ && fills_stand && unchanged) {
                i = std::min(filled_to_, open) - 1;
                continue;
            }
            const Reserved& place = reserved_[i];
            if (place.filled && fills_stand && (unchanged || host_->is_native(set_.at(entries_[place.entry].cls))))
                continue;
            auto outcome = encode_entry(entries_[place.entry], program, out, place.offset, place.kept);
            if (outcome.status != Status::ok) return outcome;
            unchanged = unchanged && (!host_ || host_->early_encoding_valid());
        }
        if (early_failure_) return failed(std::move(*early_failure_));
        return ok();
    }
    std::size_t slot = 0;
    bool in_place = true;  // still within the part encoded or reserved early
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i == early_failure_at_) return failed(std::move(*early_failure_));
        const Entry& entry = entries_[i];
        if (in_place && !entry.text) in_place = false;
        if (in_place && slot >= out.size()) in_place = false;
        if (!in_place) {
            auto outcome = encode_entry(entry, program, out, SIZE_MAX);
            if (outcome.status != Status::ok) return outcome;
            continue;
        }
        std::size_t size = encoded_size(set_.at(entry.cls));
        if (!entry.encoded) {
            auto outcome = encode_entry(entry, program, out, slot);
            if (outcome.status != Status::ok) return outcome;
        }
        slot += size;
    }
    return ok();
}

// Host code changed what early encoding relied on: encode everything again.
AssemblyOutcome ProgramAssembler::encode_all(const ProgramText& program, asmcore::MachineCode& out) {
    out.clear();
    for (const Entry& entry : entries_) {
        auto outcome = encode_entry(entry, program, out, SIZE_MAX);
        if (outcome.status != Status::ok) return outcome;
    }
    return ok();
}

}  // namespace orrery::assembly
