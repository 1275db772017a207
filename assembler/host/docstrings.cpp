// The fixed documentation texts, and the facts behind the generated ones
// for the language reference script.
#include "assembler/host/docstrings.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "assembler/isa/class_doc.hpp"
#include "assembler/isa/field_doc.hpp"

namespace orrery::host::doc {

const char* const kModule =
    "The assembler of the board's sequencer: program text in, machine code out.\n"
    "\n"
    "A program is text, one statement a line. A line is split into tokens at\n"
    "blanks and commas; the first token decides what the line is:\n"
    "\n"
    "    movi %A1, 100     an instruction: mnemonic, then operands\n"
    "    # a comment       first token starts with '#'; empty lines too\n"
    "    .loop             a section line: defines the label .loop\n"
    "    lopi 10, .loop    jump targets name a label or a $ position\n"
    "\n"
    "Operands are registers (%A0 to %A7 and special registers), event\n"
    "expressions (!E0|!E3), immediates (10, -10, 0x1F, 0o17, 0b101, 1_000),\n"
    "data-cache addresses (&16) and jump targets (.label, $n). Every\n"
    "instruction takes one, two or three 64-bit machine words, little-endian;\n"
    "the machine code is the three words of the header (caps 1 %PCD, caps 2\n"
    "%PDL, caps 4 %PAL), then the program's words in order.\n"
    "\n"
    "    >>> from orrery.compiler.assembler import Abi\n"
    "    >>> code = Abi.compile(\"movi %A1, 100\\nstop\")\n"
    "    >>> [\"%016x\" % int.from_bytes(code[i:i + 8], \"little\") for i in range(24, len(code), 8)]\n"
    "    ['0100000100000064', 'ff00000000000000']\n"
    "\n"
    "Hex in the docs is a word's value, most significant byte first, as\n"
    "orrery-asm's listing prints it.\n"
    "\n"
    "Abi.compile(program) assembles a program; Abi.parse(line, line_num) makes\n"
    "one line an instruction object, whose bytes(), list() and len() give its\n"
    "machine code, field values and number of words. A fault raises\n"
    "AsmSyntaxError, whose message names the line, the instruction and the\n"
    "operand at fault; lines count from 0 with the three header lines first,\n"
    "so a program's first line is line 3.\n"
    "\n"
    "Every instruction is a class (AddAbi for add), made by the metaclass Abi,\n"
    "which registers it in Abi.abi_map under its mnemonic. A class derived in\n"
    "Python registers itself the same way and is usable in program text at\n"
    "once. The language is described in full in docs/language.md.";

const char* const kAbi =
    "The metaclass of every instruction class, and the home of the assembler.\n"
    "\n"
    "Its class attributes are the live tables the assembler reads; a change\n"
    "made to them changes what it does:\n"
    "\n"
    "    abi_map              registration key -> instruction class\n"
    "    jump_symbol          label or $ position -> word address, of the\n"
    "                         program compiled last\n"
    "    comment_tag          '#', which starts a comment line\n"
    "    section_tag          '.', which starts a section line\n"
    "    header_instructions  the three lines put in front of every program\n"
    "\n"
    "Defining a class derived from BaseAbi, or from any instruction class,\n"
    "registers it under the mnemonic set in its own body, else under its\n"
    "name, lower-cased:\n"
    "\n"
    "    class TwiceAbi(NopAbi):\n"
    "        mnemonic = \"twice\"\n"
    "        def _init(self, reg, *args, **kwargs):\n"
    "            self.reg = reg\n"
    "        def _raw(self):\n"
    "            number = self.get_reg_id(self.reg)\n"
    "            return [0, number, number, 0, 0x7E]\n"
    "\n"
    "The operations compile, parse and add_header are class methods, reached\n"
    "through every instruction class as well.";

const char* const kAbiNew =
    "Create an instruction class and register it in abi_map.\n"
    "\n"
    "The key is the mnemonic set in the class's own body, else the class\n"
    "name, lower-cased. A key that is taken raises RuntimeError\n"
    "\"\xe9\x87\x8d\xe5\xa4\x8d\xe5\xae\x9a\xe4\xb9\x89\xe7\x9a\x84" "abi: \" followed by the key, "
    "and abi_map keeps its class.";

const char* const kAddHeader =
    "Return program with the header in front: the header_instructions\n"
    "joined with line feeds, then a line feed, then program.";

const char* const kCompile =
    "Assemble program, a str, into its machine code (bytes).\n"
    "\n"
    "The header is put in front, carriage returns are removed and the text\n"
    "is split at line feeds. Every line is parsed, and its section label and\n"
    "$ position are written to jump_symbol, which holds this program's alone:\n"
    "a label may be used before the line that defines it, never one of an\n"
    "earlier program. Then every instruction is encoded in order. The first\n"
    "fault raises AsmSyntaxError (lines count from 0 over the header-prefixed\n"
    "text, so the program's first line is line 3); what was written to\n"
    "jump_symbol before it stays. A program that is not a str raises\n"
    "TypeError, and a line 'sectionflag' with no operand raises IndexError.";

const char* const kParse =
    "Turn one line, without its line feed, into an object.\n"
    "\n"
    "An empty line or one whose first token starts with '#' gives a\n"
    "CommentFlag, one whose first token starts with '.' a SectionFlag;\n"
    "otherwise the first token, lower-cased, is looked up in abi_map and its\n"
    "class is constructed with the other tokens and line_num, the number that\n"
    "messages show. An unknown mnemonic raises AsmSyntaxError\n"
    "\"in line N: LINE \\nTOKEN con`t be found\".";

const char* const kAsmSyntaxError =
    "An assembly fault: a SyntaxError whose only argument is the message.\n"
    "\n"
    "The message names the line and the instruction with its operand texts,\n"
    "then, after a blank and a line feed, the reason:\n"
    "\n"
    "    in line 3: mov %A2, %A9 \n"
    "    reg %A9 con`t be found\n"
    "\n"
    "Lines count from 0 over the header-prefixed text, so a program's first\n"
    "line is line 3. A value too wide for its field is reported on one line,\n"
    "the packing text after the operands.";

const char* const kInit =
    "Construct an instruction object from its operand texts.\n"
    "\n"
    "The object gets its own reg_symbol and event_symbol tables, abi_param\n"
    "(the operand texts as given) and line_num (the keyword, -1 without it);\n"
    "then the class's _init binds the named operands. Fewer operand texts\n"
    "than named operands raise AsmSyntaxError with the operand listing, e.g.\n"
    "\"in line 7: add %A0, %A1 \\nadd [target], [src_a], [src_b]\".";

const char* const kBytes =
    "The machine code: len(self) words of 8 bytes, the field values of raw\n"
    "packed little-endian by bytes_fmt. A value outside its field's range\n"
    "raises AsmSyntaxError.";

const char* const kLen = "The number of machine words, abi_count.";

const char* const kIter = "Iterate over the field values of one read of raw.";

const char* const kRaw =
    "The field values: one int per letter of bytes_fmt, word after word,\n"
    "from the class's _raw. Computed afresh at every read, resolving the\n"
    "operand texts again.";

const char* const kRawMethod = "The field values; BaseAbi's are none.";

const char* const kBuiltinRaw =
    "The field values of the instruction's words, in layout order, its\n"
    "operand texts resolved.";

const char* const kGetRegId =
    "The number of a register name such as %A3, looked up in reg_symbol as\n"
    "written (case counts). Anything else raises AsmSyntaxError whose second\n"
    "line is \"reg TEXT con`t be found\".";

const char* const kGetEventId =
    "The mask of an event expression such as !E0|!E3: blanks removed, the\n"
    "terms between '|' looked up in event_symbol and OR-ed together. The\n"
    "first term that is no event name raises AsmSyntaxError whose second\n"
    "line is \"event TERM con`t be found\".";

const char* const kGetRealValue =
    "The value of an immediate: 0b, 0o or 0x and digits, or decimal digits\n"
    "with an optional sign, single underscores between digits allowed; a\n"
    "text that starts with '!' is an event expression. Anything else raises\n"
    "AsmSyntaxError whose second line is \"reg TEXT con`t be format\".";

const char* const kGetCacheAddr =
    "The value of a data-cache address: '&' and a number as for immediates.\n"
    "Anything else raises AsmSyntaxError whose second line is\n"
    "\"cache addr TEXT con`t be format\".";

const char* const kGetAbiAddr =
    "The word address of a jump target, looked up lower-cased in\n"
    "Abi.jump_symbol. .label gives the address its section line wrote. $n\n"
    "gives the address written for position n of the program's objects\n"
    "(the header's at 0 to 2), plus the header's 3 words: while every\n"
    "instruction takes one word, that is the program's instruction n, from\n"
    "0. Anything else raises AsmSyntaxError whose second line is\n"
    "\"abi addr TEXT con`t be format\".";

namespace {

struct NonInstruction {
    const char* name;
    const char* doc;
};
const NonInstruction kNonInstructions[] = {
    {"BaseAbi",
     "The root of every instruction class.\n"
     "\n"
     "Its class attributes are the defaults every class inherits: mnemonic\n"
     "'none' (the name diagnostics show, and the key of a class that sets\n"
     "it), abi_count 0 (machine words) and bytes_fmt 'iBBBB' (the layout of\n"
     "one word). A class changes what it binds by its _init and what it\n"
     "encodes by its _raw, which may call the resolvers get_reg_id,\n"
     "get_event_id, get_real_value, get_cache_addr and get_abi_addr. The\n"
     "line 'none' gives a BaseAbi object, which takes no words."},
    {"CommentFlag",
     "The marker of a comment line or an empty line: it takes no words and\n"
     "Abi.compile skips it."},
    {"SectionFlag",
     "The marker of a section line. flag is the line's first token as\n"
     "written ('.Loop'); Abi.compile enters it lower-cased in jump_symbol\n"
     "with the word address of the next instruction. idx is always -1. It\n"
     "takes no words."},
};

}  // namespace

const char* non_instruction_class(const char* name) {
    for (const auto& c : kNonInstructions)
        if (std::strcmp(c.name, name) == 0) return c.doc;
    return nullptr;
}

PyObject* instruction_facts(PyObject*, PyObject*) {
    const auto& set = isa::InstructionSet::builtin();
    Ref facts(PyTuple_New(static_cast<Py_ssize_t>(set.classes().size())));
    if (!facts) return nullptr;
    for (const auto& cls : set.classes()) {
        const isa::Binding& b = *cls.binding;
        Ref operands(PyTuple_New(b.named));
        if (!operands) return nullptr;
        for (std::size_t i = 0; i < b.named; ++i) {
            auto kind = isa::operand_kind(set, cls, i);
            PyObject* operand = Py_BuildValue("(szOs)", b.names[i], kind ? isa::kind_name(*kind) : nullptr,
                                              isa::operand_upper_cased(cls, i) ? Py_True : Py_False,
                                              isa::operand_range(set, cls, i).c_str());
            if (!operand) return nullptr;
            PyTuple_SET_ITEM(operands.get(), static_cast<Py_ssize_t>(i), operand);
        }
        const std::vector<isa::FieldDoc> docs = isa::field_docs(set, cls);
        Ref fields(PyTuple_New(static_cast<Py_ssize_t>(docs.size())));
        if (!fields) return nullptr;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const isa::FieldDoc& d = docs[i];
            PyObject* field = Py_BuildValue("(iiiCs)", d.word, d.first_byte, d.last_byte, d.letter, d.value.c_str());
            if (!field) return nullptr;
            PyTuple_SET_ITEM(fields.get(), static_cast<Py_ssize_t>(i), field);
        }
        const std::optional<long long> op = isa::operation_code(set, cls);
        Ref op_code = op ? Ref(PyLong_FromLongLong(*op)) : new_ref(Py_None);
        if (!op_code) return nullptr;
        PyObject* row = Py_BuildValue("(ssOOO)", cls.name, isa::family_title(cls.family), operands.get(),
                                      fields.get(), op_code.get());
        if (!row) return nullptr;
        PyTuple_SET_ITEM(facts.get(), cls.index, row);
    }
    return facts.release();
}

}  // namespace orrery::host::doc
