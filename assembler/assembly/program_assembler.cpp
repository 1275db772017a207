#include "assembler/assembly/program_assembler.hpp"

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/core/tokens.hpp"

namespace orrery::assembly {
namespace {

using asmcore::AsmError;
using asmcore::ErrorKind;
using Status = AssemblyOutcome::Status;

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

AssemblyOutcome ok() { return {Status::ok, std::nullopt}; }
AssemblyOutcome failed(AsmError e) { return {Status::failed, std::move(e)}; }

thread_local asmcore::TokenList tokens;

}  // namespace

AssemblyOutcome ProgramAssembler::assemble(const ProgramText& program, std::string& machine_code) {
    labels_.clear();
    entries_.clear();
    cleaned_lines_.clear();
    address_ = 0;
    native_words_ = 0;
    comment_tag_ = program.comment_tag;
    section_tag_ = program.section_tag;

    std::int64_t line = 0;
    for (std::string_view segment : {program.header, program.body}) {
        // The header ends with a line feed, so no line spans both segments;
        // the body's last piece is a line even when empty.
        bool is_body = segment.data() == program.body.data() && segment.size() == program.body.size();
        std::size_t start = 0;
        while (true) {
            std::size_t end = segment.find('\n', start);
            if (end == std::string_view::npos && !is_body) break;
            std::string_view text = segment.substr(start, (end == std::string_view::npos ? segment.size() : end) - start);
            auto outcome = parse_line(line++, text);
            if (outcome.status != Status::ok) return outcome;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    machine_code.reserve(machine_code.size() + static_cast<std::size_t>(native_words_) * 8);
    return encode_all(program, machine_code);
}

AssemblyOutcome ProgramAssembler::parse_line(std::int64_t line, std::string_view text) {
    if (text.find('\r') != std::string_view::npos) {
        std::string cleaned;
        cleaned.reserve(text.size());
        for (char c : text)
            if (c != '\r') cleaned.push_back(c);
        cleaned_lines_.push_back(std::move(cleaned));
        text = cleaned_lines_.back();
    }
    // Case mapping and number reading beyond ASCII follow the host's rules.
    if (host_ && !is_ascii(text)) return host_line(line, text);

    tokens.split(text);
    const auto& set = isa::InstructionSet::builtin();
    const isa::InstructionClass* cls = nullptr;
    if (tokens.empty() || starts_with(tokens[0], comment_tag_)) {
        cls = &set.at(set.comment_flag());
    } else if (starts_with(tokens[0], section_tag_)) {
        cls = &set.at(set.section_flag());
        if (host_ && !host_->is_native(*cls)) return host_line(line, text);
        labels_.write_position(static_cast<std::int64_t>(entries_.size()), address_);
        labels_.write_label(ascii_lower(tokens[0]), address_);
        return ok();
    } else {
        cls = set.find(ascii_lower(tokens[0]));
        if (!cls) {
            if (host_) return host_line(line, text);
            return failed({ErrorKind::syntax, asmcore::unknown_mnemonic_message(line, text, tokens[0])});
        }
    }
    if (host_ && !host_->is_native(*cls)) return host_line(line, text);
    if (cls->index == set.comment_flag()) return ok();

    if (auto error = check_binding(*cls, tokens.operands(), tokens.operand_count(), line)) return failed(*error);
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), address_);
    address_ += cls->abi_count;
    if (cls->index == set.section_flag()) {  // "sectionflag LABEL": the label as written, lower-cased
        labels_.write_label(ascii_lower(tokens.operands()[0]), address_);
        return ok();
    }
    native_words_ += cls->abi_count;
    entries_.push_back({cls->index, 0, line, text});
    return ok();
}

AssemblyOutcome ProgramAssembler::host_line(std::int64_t line, std::string_view text) {
    HostParse parsed;
    if (!host_->parse(line, text, parsed)) return {Status::host_raised, std::nullopt};
    if (parsed.kind == HostParse::Kind::comment) return ok();
    labels_.write_position(static_cast<std::int64_t>(entries_.size()), address_);
    address_ += parsed.words;
    if (parsed.kind == HostParse::Kind::section) {
        if (parsed.has_label) labels_.write_label(std::move(parsed.label), address_);
        return ok();
    }
    entries_.push_back({-1, parsed.handle, line, text});
    return ok();
}

AssemblyOutcome ProgramAssembler::encode_all(const ProgramText& program, std::string& machine_code) {
    const auto& set = isa::InstructionSet::builtin();
    for (const Entry& entry : entries_) {
        if (entry.cls < 0) {
            if (!host_->encode(entry.handle, machine_code)) return {Status::host_raised, std::nullopt};
            continue;
        }
        const LabelLookup& lookup = host_ ? host_->labels(labels_) : labels_;
        tokens.split(entry.text);
        const auto& cls = set.at(entry.cls);
        EncodingInput input{cls, tokens.operands(), tokens.operand_count(), entry.line, lookup,
                            program.header_length};
        auto error = encode_native(input, machine_code);
        if (!error) continue;
        if (error->kind == ErrorKind::needs_exact && host_) {
            if (!host_->encode_exact(cls, entry.line, entry.text, machine_code))
                return {Status::host_raised, std::nullopt};
            continue;
        }
        return failed(std::move(*error));
    }
    return ok();
}

}  // namespace orrery::assembly
