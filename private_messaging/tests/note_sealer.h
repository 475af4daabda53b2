// The sending side of a voice note for tests: the client only opens notes, so sealing lives here.
// The key is the one the recipient derives (the same derivation run with the roles named from the
// recipient's side), the record has the members the note fetch returns.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "private_messaging/voice_note_crypto.h"

namespace pm_test {

inline std::string publicKeyB64(const app::Agreement& a) {
  const auto der = a.publicKeyDer();
  return app::base64Encode(der.data(), der.size());
}

// AES-256-GCM over plain with the note's authenticated context; ciphertext and tag in Base64.
inline std::string sealNote(const std::vector<uint8_t>& key, const std::string& conversationId,
                            const std::string& sender, const std::string& recipient, long long durationMs,
                            const std::string& plain, std::string nonce = std::string(12, '\x07'),
                            long long recordDuration = -1) {
  const std::string duration = std::to_string(durationMs);
  const auto aad = app::noteContext({"note", conversationId, sender, recipient, duration});
  std::vector<uint8_t> out(plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data()));
  EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return "{\"algorithm\":\"AES-256-GCM\",\"conversationId\":" + app::jsonQuote(conversationId) +
         ",\"durationMs\":" + std::to_string(recordDuration >= 0 ? recordDuration : durationMs) +
         ",\"nonce\":" + app::jsonQuote(app::base64Encode(nonce)) +
         ",\"ciphertext\":" + app::jsonQuote(app::base64Encode(out.data(), out.size())) + "}";
}

// The key a sender seals with toward recipient.
inline std::vector<uint8_t> senderKey(const app::Agreement& senderPair, const app::Agreement& recipientPair,
                                      const std::string& conversationId, const std::string& sender,
                                      const std::string& recipient) {
  app::Agreement a(app::Agreement::ShareKeyPair{}, senderPair);
  app::deriveNoteKey(a, publicKeyB64(recipientPair), conversationId, recipient, sender);
  return a.key();
}

inline JsonValue parsed(const std::string& text) {
  JsonValue v;
  app::parseJson(text, v);
  return v;
}

}  // namespace pm_test
