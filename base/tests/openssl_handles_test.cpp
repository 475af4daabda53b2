/*
 * Checks that an owning handle calls its free function once, also after a move, and that
 * opensslErrorText gives the earliest queued error and empties the queue.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evperr.h>
#include <openssl/x509err.h>

#include "base/openssl_handles.h"

namespace {

int freed = 0;
int countingFree(int* p) {  // returns a value, like BIO_free
  ++freed;
  delete p;
  return 1;
}

TEST(OpensslHandles, ReleaseOnceThroughTheirFreeFunction) {
  freed = 0;
  {
    ivra::OsslPtr<int, countingFree> a(new int(1));
    ivra::OsslPtr<int, countingFree> b = std::move(a);
    ivra::OsslPtr<int, countingFree> none;
    EXPECT_EQ(freed, 0);
  }
  // Three handles ended, but the move had emptied a, and none held nothing, so only b made a call.
  EXPECT_EQ(freed, 1);
  ivra::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  EXPECT_NE(ctx, nullptr);
}

TEST(OpensslErrorText, EarliestErrorThenAnEmptyQueue) {
  // The queue belongs to the thread, so an error left by earlier code would be reported first.
  ERR_clear_error();
  EXPECT_EQ(ivra::opensslErrorText(), "");
  ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
  ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
  std::string text = ivra::opensslErrorText();
  EXPECT_EQ(text.rfind("error:", 0), 0u) << text;
  EXPECT_NE(text.find("unsupported algorithm"), std::string::npos) << text;
  EXPECT_EQ(text.find("hash table"), std::string::npos) << text;
  EXPECT_EQ(ERR_peek_error(), 0u);  // the later error went with it
  EXPECT_EQ(ivra::opensslErrorText(), "");
}

}  // namespace
