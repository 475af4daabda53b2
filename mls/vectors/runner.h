// Runs test-vector files: the JSON kinds of the MLS interoperability suite (tree math, crypto
// basics, secret tree, message protection, key schedule, pre-shared keys, transcript hashes,
// welcome, tree operations, tree validation, TreeKEM, messages, passive clients, deserialization)
// and the RFC 9180 text vectors. Each case yields one outcome.
#pragma once

#include <string>
#include <vector>

namespace mls::vectors {

struct CaseOutcome {
  std::string name;  // "<file label>#<index> (<kind>)"
  bool passed = false;
  std::string reason;  // why it failed; empty on success
};

// Reads the file and runs every case in it. An unreadable or unrecognised file gives one failed
// outcome naming the problem.
std::vector<CaseOutcome> runFile(const std::string& path);

// The same for text already in memory; label names the cases.
std::vector<CaseOutcome> runText(const std::string& text, const std::string& label);

}  // namespace mls::vectors
