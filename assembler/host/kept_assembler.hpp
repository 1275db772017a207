// The assembler kept from one compile to the next. Its arrays, and the
// label table it hands to the module (which hands it back once the next
// one replaces it), are written again by the next program: memory the
// threads that read the same parts wrote last time, still in their caches,
// instead of fresh memory that each write must first fetch.
//
// One compile holds it at a time; a compile that host code starts while
// another runs gets an assembler of its own. Taken and given back with the
// GIL held.
#pragma once

#include <memory>

#include "assembler/assembly/program_assembler.hpp"

namespace orrery::host {

class KeptAssembler {
public:
    explicit KeptAssembler(assembly::HostLines* host) {
        if (spare_) {
            assembler_.reset(spare_);
            spare_ = nullptr;
            assembler_->reuse(host);
        } else {
            assembler_ = std::make_unique<assembly::ProgramAssembler>(host);
            assembler_->keep_part_memory();
        }
    }
    // The compile is over: nothing reads the assembler's label table.
    ~KeptAssembler() {
        assembler_->empty_labels();
        if (!spare_) spare_ = assembler_.release();
    }
    KeptAssembler(const KeptAssembler&) = delete;
    KeptAssembler& operator=(const KeptAssembler&) = delete;

    assembly::ProgramAssembler& get() { return *assembler_; }

private:
    std::unique_ptr<assembly::ProgramAssembler> assembler_;
    static inline assembly::ProgramAssembler* spare_ = nullptr;  // lives as long as the process
};

}  // namespace orrery::host
