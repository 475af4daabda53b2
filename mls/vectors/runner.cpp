/*
 * Turns the text of a vector file into one outcome per case. runFile loads the file and shortens
 * its path to a label, and runText picks the JSON or the HPKE route from the first visible
 * character. runJson finds a runner for each array element by its members, while runHpke cuts the
 * text into setup blocks. Both run their cases through runOne, which turns exceptions into failed
 * outcomes, so one bad case does not stop the ones after it.
 */
#include "mls/vectors/runner.h"

#include <fstream>
#include <sstream>

#include "mls/errors.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {

struct Kind {
  const char* name;
  void (*run)(const Json&);
};

// Recognises a case by the members only its kind has.
const Kind* kindOf(const Json& c) {
  // These are static because the function hands out pointers to them.
  static const Kind kTreeMath{"tree-math", runTreeMath}, kCrypto{"crypto-basics", runCryptoBasics},
      kSecretTree{"secret-tree", runSecretTree}, kProtection{"message-protection", runMessageProtection},
      kKeySchedule{"key-schedule", runKeySchedule}, kPsk{"psk-secret", runPskSecret},
      kTranscript{"transcript-hashes", runTranscriptHashes}, kWelcome{"welcome", runWelcome},
      kTreeOps{"tree-operations", runTreeOperations}, kTreeValidation{"tree-validation", runTreeValidation},
      kTreeKem{"treekem", runTreeKem}, kMessages{"messages", runMessages}, kPassive{"passive-client", runPassiveClient},
      kDeser{"deserialization", runDeserialization};
  if (!c.is_object()) return nullptr;
  auto has = [&](const char* k) { return c.contains(k); };
  // The first match wins: an object with initial_epoch_authenticator counts as passive-client even
  // if it also has signer_pub and welcome.
  if (has("n_leaves")) return &kTreeMath;
  if (has("ref_hash")) return &kCrypto;
  if (has("sender_data") && has("leaves")) return &kSecretTree;
  if (has("proposal_pub")) return &kProtection;
  if (has("initial_init_secret")) return &kKeySchedule;
  if (has("psks") && has("psk_secret")) return &kPsk;
  if (has("authenticated_content")) return &kTranscript;
  if (has("initial_epoch_authenticator")) return &kPassive;
  if (has("signer_pub") && has("welcome")) return &kWelcome;
  if (has("tree_before")) return &kTreeOps;
  if (has("tree_hashes")) return &kTreeValidation;
  if (has("update_paths")) return &kTreeKem;
  if (has("mls_welcome")) return &kMessages;
  if (has("vlbytes_header")) return &kDeser;
  return nullptr;
}

template <class F>
CaseOutcome runOne(const std::string& name, F&& body) {
  CaseOutcome out;
  out.name = name;
  // VectorFailure derives from std::exception, so its handler must come first or a plain mismatch
  // would be reported with the "error: " prefix. A throw leaves passed at its default of false.
  try {
    body();
    out.passed = true;
  } catch (const VectorFailure& e) {
    out.reason = e.what();
  } catch (const Error& e) {
    out.reason = std::string("library error: ") + e.what();
  } catch (const std::exception& e) {
    out.reason = std::string("error: ") + e.what();
  }
  return out;
}

std::vector<CaseOutcome> runJson(const Json& doc, const std::string& label) {
  std::vector<CaseOutcome> out;
  if (!doc.is_array()) {
    out.push_back({label, false, "a vector file holds a JSON array of cases"});
    return out;
  }
  // The index counts unknown cases too, so a name such as "x.json#3" points at element 3 of the
  // array.
  for (size_t i = 0; i < doc.size(); ++i) {
    const Kind* kind = kindOf(doc[i]);
    std::string name = label + "#" + std::to_string(i);
    if (!kind) {
      out.push_back({name, false, "case of an unknown kind"});
      continue;
    }
    out.push_back(runOne(name + " (" + kind->name + ")", [&] { kind->run(doc[i]); }));
  }
  return out;
}

std::vector<CaseOutcome> runHpke(const std::string& text, const std::string& label) {
  std::vector<CaseOutcome> out;
  std::istringstream in(text);
  std::string line;
  std::vector<HpkeBlock> blocks;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix only. Other "### " headings do not start a block
    // and stay in the text of the current one.
    if (line.rfind("### ", 0) == 0 && line.find("Setup Information") != std::string::npos) {
      blocks.push_back({line.substr(4), ""});
    } else if (!blocks.empty()) {
      // Lines before the first setup heading are dropped. getline removes the newline, so it is
      // put back to keep the block's lines apart.
      blocks.back().text += line;
      blocks.back().text += '\n';
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    out.push_back(
        runOne(label + "#" + std::to_string(i) + " (hpke " + blocks[i].title + ")", [&] { runHpkeBlock(blocks[i]); }));
  if (out.empty()) out.push_back({label, false, "no HPKE setup blocks found"});
  return out;
}

}  // namespace

std::vector<CaseOutcome> runText(const std::string& text, const std::string& label) {
  size_t first = text.find_first_not_of(" \t\r\n");
  // An opening brace also takes the JSON route, where runJson reports that an array is needed.
  // Blank text goes to runHpke and fails there for lack of blocks.
  if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
    // With exceptions turned off, a syntax error gives a discarded value, which becomes a failed
    // outcome.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) return {{label, false, "not valid JSON"}};
    return runJson(doc, label);
  }
  return runHpke(text, label);
}

std::vector<CaseOutcome> runFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {{path, false, "cannot read the file"}};
  std::ostringstream ss;
  ss << f.rdbuf();
  std::string label = path;
  // Either kind of slash ends the directory part: "a/b/x.json" gives the label "x.json".
  size_t slash = label.find_last_of("/\\");
  if (slash != std::string::npos) label = label.substr(slash + 1);
  return runText(ss.str(), label);
}

}  // namespace mls::vectors
