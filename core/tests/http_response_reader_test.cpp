// The fallback transport's response reader over scripted byte streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/secure_wipe.h"
#include "base/tests/freed_watch.h"
#include "core/http_response_reader.h"

namespace {

// Hands out the script's pieces one read at a time (a piece larger than the read is split), then
// ends the stream in order or with a failure.
class Script : public net::ByteSource {
 public:
  Script(std::vector<std::string> pieces, bool failAtEnd = false) : pieces_(std::move(pieces)), fail_(failAtEnd) {}
  // The loop first steps over used-up and empty pieces, so an empty piece never shows as a read of
  // 0 bytes. One read never joins two pieces: {"ab", "cdef"} read with a cap of 3 gives "ab",
  // "cde", "f".
  int read(char* buf, int cap) override {
    while (i_ < pieces_.size() && off_ == pieces_[i_].size()) ++i_, off_ = 0;
    if (i_ == pieces_.size()) {
      // Counts how often the reader came back after the last piece; EndedStreamIsNotReadAgain
      // needs this to be exactly 1.
      ++readsAtEnd;
      return fail_ ? kFailed : kClosed;
    }
    size_t n = std::min(size_t(cap), pieces_[i_].size() - off_);
    std::copy_n(pieces_[i_].data() + off_, n, buf);
    off_ += n;
    delivered += n;
    return int(n);
  }
  size_t delivered = 0;
  int readsAtEnd = 0;

 private:
  std::vector<std::string> pieces_;
  bool fail_;
  size_t i_ = 0, off_ = 0;
};

// One-byte pieces put a read boundary between each pair of bytes, so header lines, CR LF pairs and
// chunk sizes all arrive cut.
std::vector<std::string> bytewise(const std::string& s) {
  std::vector<std::string> v;
  for (char c : s) v.emplace_back(1, c);
  return v;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

// Takes the chunk sizes from the list in turn, starting over at its end, and cuts the last chunk
// to what is left: ten bytes with {4} become chunks of 4, 4 and 2. The list must not be empty,
// since its length is the divisor, and must hold no 0, which would write a size line without
// digits.
std::string chunked(const std::string& body, std::vector<size_t> sizes) {
  std::string out;
  size_t i = 0, k = 0;
  static const char* hex = "0123456789abcdef";
  while (i < body.size()) {
    size_t n = std::min(sizes[k++ % sizes.size()], body.size() - i);
    std::string h;
    // Builds the size from its lowest hex digit up, each put in front: 4096 gives 0, 0, 0, 1 and
    // so "1000".
    for (size_t v = n; v; v /= 16) h.insert(h.begin(), hex[v % 16]);
    // k was already raised when the size was picked, so the first, third and further odd chunks
    // carry an extension, which the reader must skip, and the even ones do not.
    out += h + (k % 2 ? ";name=value" : "") + "\r\n" + body.substr(i, n) + "\r\n";
    i += n;
  }
  return out + "0\r\n\r\n";
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";

// Makes inputs long by many short lines. 30000 trailer lines of 6 bytes are 180000 in all and must
// be refused, while 6000 interim answers of 25 bytes, 150000 in all, must pass: the header limit
// holds for one block, not for their sum.
std::string repeated(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST(HttpResponseReader, Framing) {
  // One row is one scripted answer with the result it must give. Chunk sizes in the rows are hex:
  // 65 is 101 bytes, one more than the limit of 100, and 32 then 33 are 50 and 51, which pass the
  // limit only in sum.
  struct Case {
    const char* what;
    std::vector<std::string> script;
    // True ends the stream with kFailed. A body without a length is complete at kClosed but is an
    // error, recv-body, at kFailed.
    bool failAtEnd;
    // Passed on as the reader's flag for an answer to HEAD: a length is then announced but no body
    // follows, so a byte that does come costs the connection its reuse.
    bool head;
    // Largest body accepted, in bytes, with the limit itself still allowed: four bytes pass at 4,
    // and at 0 an empty body passes while one byte is too-big.
    uint32_t limit;
    bool ok;
    // Compared, like body and keepAlive, on rows that succeed; on the failing rows these three are
    // filler.
    int status;
    std::string body;
    // Empty on success. On failure it names the stage that broke, such as recv-headers, recv-chunk
    // or recv-body, or says too-big or bad-response.
    std::string error;
    // Whether the connection may serve another request: false after Connection: close, for
    // HTTP/1.0, for a body ended by the close, and when bytes follow the answer.
    bool keepAlive;
  } cases[] = {
      {"length", {kOk + "Content-Length: 5\r\n\r\nhello"}, false, false, 100, true, 200, "hello", "", true},
      {"length in pieces", bytewise(kOk + "Content-Length: 5\r\n\r\nhello"), false, false, 100, true, 200, "hello", "",
       true},
      {"length, bytes beyond",
       {kOk + "Content-Length: 2\r\n\r\nhiEXTRA"},
       false,
       false,
       100,
       true,
       200,
       "hi",
       "",
       false},
      {"length upper case", {kOk + "CONTENT-LENGTH:  3 \r\n\r\nabc"}, false, false, 100, true, 200, "abc", "", true},
      {"connection close",
       {kOk + "Connection: keep-alive, close\r\nContent-Length: 1\r\n\r\nx"},
       false,
       false,
       10,
       true,
       200,
       "x",
       "",
       false},
      {"http/1.0", {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"}, false, false, 10, true, 200, "x", "", false},
      {"interim 100",
       {"HTTP/1.1 100 Continue\r\n\r\n", kOk + "Content-Length: 2\r\n\r\nok"},
       false,
       false,
       10,
       true,
       200,
       "ok",
       "",
       true},
      {"interim 100 and 102 at once",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" + kOk + "Content-Length: 0\r\n\r\n"},
       false,
       false,
       10,
       true,
       200,
       "",
       "",
       true},
      {"204 with a length",
       {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"},
       false,
       false,
       10,
       true,
       204,
       "",
       "",
       true},
      {"304 with a length",
       {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n"},
       false,
       false,
       10,
       true,
       304,
       "",
       "",
       true},
      {"HEAD with a length", {kOk + "Content-Length: 100\r\n\r\n"}, false, true, 10, true, 200, "", "", true},
      {"HEAD, bytes beyond", {kOk + "Content-Length: 100\r\n\r\nzz"}, false, true, 10, true, 200, "", "", false},
      {"chunked",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1\r\n!\r\n0\r\n\r\n"},
       false,
       false,
       100,
       true,
       200,
       "hello!",
       "",
       true},
      {"chunked in pieces", bytewise(kOk + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n"),
       false, false, 100, true, 200, "0123456789", "", true},
      {"chunked with trailer",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n"},
       false,
       false,
       100,
       true,
       200,
       "ab",
       "",
       true},
      {"chunked, bytes beyond",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\nHTTP"},
       false,
       false,
       100,
       true,
       200,
       "ab",
       "",
       false},
      {"chunked beats length",
       {kOk + "Content-Length: 99\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nq\r\n0\r\n\r\n"},
       false,
       false,
       100,
       true,
       200,
       "q",
       "",
       true},
      {"chunk over limit",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n65\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "too-big",
       false},
      {"chunks sum over limit",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n32\r\n" + std::string(50, 'x') + "\r\n33\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "too-big",
       false},
      {"chunk size beyond 64 bits",
       {kOk + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\n"},
       false,
       false,
       134217728,
       false,
       200,
       "",
       "too-big",
       false},
      {"chunk size not hex",
       {kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"chunk size empty",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"chunk without CR LF",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"chunk size line endless",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(5000, ' ')},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"closed inside a chunk",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel"},
       false,
       false,
       100,
       false,
       200,
       "",
       "recv-chunk",
       false},
      {"closed before a size",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "recv-chunk",
       false},
      {"closed in trailer",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "recv-trailer",
       false},
      {"trailer lines beyond a header block",
       {kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + repeated("a: b\r\n", 30000)},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"interim answers beyond a header block",
       {repeated("HTTP/1.1 100 Continue\r\n\r\n", 6000) + kOk + "Content-Length: 2\r\n\r\nok"},
       false,
       false,
       100,
       true,
       200,
       "ok",
       "",
       true},
      {"length over limit", {kOk + "Content-Length: 101\r\n\r\n"}, false, false, 100, false, 200, "", "too-big", false},
      {"length at limit", {kOk + "Content-Length: 4\r\n\r\nfour"}, false, false, 4, true, 200, "four", "", true},
      {"length beyond 64 bits",
       {kOk + "Content-Length: 99999999999999999999999999\r\n\r\n"},
       false,
       false,
       134217728,
       false,
       200,
       "",
       "too-big",
       false},
      {"length not a number",
       {kOk + "Content-Length: 12abc\r\n\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"length negative",
       {kOk + "Content-Length: -1\r\n\r\n"},
       false,
       false,
       100,
       false,
       200,
       "",
       "bad-response",
       false},
      {"length empty", {kOk + "Content-Length:\r\n\r\n"}, false, false, 100, false, 200, "", "bad-response", false},
      {"closed inside a length body",
       {kOk + "Content-Length: 10\r\n\r\nabc"},
       false,
       false,
       100,
       false,
       200,
       "",
       "recv-body",
       false},
      {"limit 0, empty body", {kOk + "Content-Length: 0\r\n\r\n"}, false, false, 0, true, 200, "", "", true},
      {"limit 0, one byte", {kOk + "Content-Length: 1\r\n\r\nx"}, false, false, 0, false, 200, "", "too-big", false},
      {"close-delimited", {kOk + "\r\nsome", " more"}, false, false, 100, true, 200, "some more", "", false},
      {"close-delimited, empty", {kOk + "\r\n"}, false, false, 100, true, 200, "", "", false},
      {"close-delimited cut by an error", {kOk + "\r\nsome"}, true, false, 100, false, 200, "", "recv-body", false},
      {"close-delimited over limit",
       {kOk + "\r\n" + std::string(60, 'x'), std::string(60, 'y')},
       false,
       false,
       100,
       false,
       200,
       "",
       "too-big",
       false},
      {"error status",
       {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"},
       false,
       false,
       100,
       true,
       500,
       "oops",
       "",
       true},
      {"no header end", {kOk + "Content-Length: 1\r\n"}, false, false, 100, false, 0, "", "recv-headers", false},
      {"nothing at all", {}, false, false, 100, false, 0, "", "recv-headers", false},
      {"not http", {"HELLO WORLD AND MORE\r\n\r\n"}, false, false, 100, false, 0, "", "bad-response", false},
      {"short status line", {"HTTP/1.1 20\r\n\r\n"}, false, false, 100, false, 0, "", "bad-response", false},
      {"status not digits", {"HTTP/1.1 2x0 OK\r\n\r\n"}, false, false, 100, false, 0, "", "bad-response", false},
      {"status of four digits", {"HTTP/1.1 2000 OK\r\n\r\n"}, false, false, 100, false, 0, "", "bad-response", false},
      {"status below 100", {"HTTP/1.1 099 Odd\r\n\r\n"}, false, false, 100, false, 0, "", "bad-response", false},
      {"header block too large",
       {kOk + "X-Big: " + std::string(140000, 'b')},
       false,
       false,
       100,
       false,
       0,
       "",
       "recv-headers",
       false},
      {"header block too large, whole",
       {kOk + "X-Big: " + std::string(131072, 'b') + "\r\n\r\n"},
       false,
       false,
       100,
       false,
       0,
       "",
       "recv-headers",
       false},
      {"header block at the limit",
       {kOk + "X-Big: " + std::string(131072 - 43, 'b') + "\r\nContent-Length: 0\r\n\r\n"},
       false,
       false,
       100,
       true,
       200,
       "",
       "",
       true},
  };
  // The last rows sit around the header limit. Without the closing CR LF CR LF, the other text of
  // the block is 17 + 7 + 19 = 43 bytes, so 131072 - 43 filler letters fill the limit exactly and
  // pass, while 131072 letters after the first 24 bytes go over it.
  for (const auto& c : cases) {
    Script s(c.script, c.failAtEnd);
    net::HttpResponse r = net::readHttpResponse(s, c.head, c.limit, {});
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    if (c.ok) {
      EXPECT_EQ(r.status, c.status) << c.what;
      EXPECT_EQ(r.body, c.body) << c.what;
      EXPECT_EQ(r.keepAlive, c.keepAlive) << c.what;
    }
    // Set as soon as bytes have come in, even if the headers never end or make no sense; the row
    // with an empty script is the one that expects false.
    EXPECT_EQ(r.dataReceived, !c.script.empty()) << c.what;
  }
}

// Sends 204800 bytes in chunks both far smaller and far larger than one read. The sizes add up to
// 90492 a round, so the third round ends with a chunk of 3327 cut from the 70000.
TEST(HttpResponseReader, LargeChunkedBodyAcrossCompaction) {
  const std::string body = pattern(200 * 1024);
  const std::string wire = kOk + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, {1, 7, 4096, 16385, 70000, 3});
  // Pieces of awkward sizes so chunk lines and CR LFs straddle reads.
  std::vector<std::string> pieces;
  for (size_t i = 0, k = 0; i < wire.size(); ++k) {
    // Gives uneven sizes from 1 to 20000 without randomness, so a failure repeats: k of 0, 1, 2
    // and 3 gives 1, 7920, 15839 and 3758.
    size_t n = std::min<size_t>((k * 7919) % 20000 + 1, wire.size() - i);
    pieces.push_back(wire.substr(i, n));
    i += n;
  }
  Script s(pieces);
  std::vector<unsigned> progress;
  net::HttpResponse r = net::readHttpResponse(s, false, 16777216, [&](unsigned n) { progress.push_back(n); });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body.size(), body.size());
  // Compared as a plain truth value, so a mismatch does not print two texts of 200 KB.
  EXPECT_TRUE(r.body == body);
  EXPECT_TRUE(r.keepAlive);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), body.size());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
}

// The chunks hold 4096 bytes, so 24 of them make 98304 and the 25th would bring the body to
// 102400, over the limit of 100000. The reader must give up there, not after the full megabyte.
TEST(HttpResponseReader, OversizedChunkedBodyStopsBeforeReadingItAll) {
  const std::string body = pattern(1 << 20);
  Script s({kOk + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, {4096})});
  net::HttpResponse r = net::readHttpResponse(s, false, 100000, {});
  EXPECT_EQ(r.error, "too-big");
  EXPECT_LT(s.delivered, size_t(200000));
  EXPECT_TRUE(r.body.empty());
}

// Runs the three ways to end a body, by length, by chunks and by close, under both statuses. A 404
// body is still read in full and succeeds, but the callback must stay silent, so an error page
// does not count as download progress.
TEST(HttpResponseReader, ProgressOnlyForStatus200) {
  for (int status : {200, 404}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (std::string framing : {std::string("Content-Length: 40000\r\n\r\n") + pattern(40000),
                                std::string("Transfer-Encoding: chunked\r\n\r\n") + chunked(pattern(40000), {9000}),
                                std::string("\r\n") + pattern(40000)}) {
      Script s({head + framing});
      std::vector<unsigned> progress;
      net::HttpResponse r = net::readHttpResponse(s, false, 100000, [&](unsigned n) { progress.push_back(n); });
      ASSERT_TRUE(r.ok);
      if (status == 200) {
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 40000u);
      } else {
        EXPECT_TRUE(progress.empty());
      }
    }
  }
}

// Three of the ten promised bytes arrive, then the stream closes. The first kClosed must settle it
// as recv-body; a second read would raise readsAtEnd to 2.
TEST(HttpResponseReader, EndedStreamIsNotReadAgain) {
  Script s({kOk + "Content-Length: 10\r\n\r\nabc"});
  net::HttpResponse r = net::readHttpResponse(s, false, 100, {});
  EXPECT_EQ(r.error, "recv-body");
  EXPECT_EQ(s.readsAtEnd, 1);
}

// A body that arrives in many reads (a login reply carries tokens) leaves no copy of itself in
// freed memory, whatever its framing, and a failed read wipes what arrived.
TEST(HttpResponseReader, BodyLeavesNoCopyInFreedMemory) {
  const std::string secret = "resume-token-5b0e2c8d7a41f96e-of-the-session";
  std::string body = pattern(70000);
  // Replacing the same length keeps the body at 70000 bytes. With chunks of 7000, 333 and 12000
  // each copy falls inside one chunk (19333 to 26333 and 45999 to 57999), so no chunk line breaks
  // the secret.
  body.replace(20000, secret.size(), secret);
  body.replace(50000, secret.size(), secret);
  const std::string head = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"content-length", head + "Content-Length: 70000\r\n\r\n" + body, true},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, {7000, 333, 12000}), true},
      {"until close", head + "Connection: close\r\n\r\n" + body, true},
      {"cut short", head + "Content-Length: 90000\r\n\r\n" + body, false},
  };
  for (auto& c : cases) {
    Script script({c.bytes.substr(0, 3000), c.bytes.substr(3000)});  // outlives the watch
    wipe_watch::FreedWatch watch{std::string_view(secret)};
    {
      net::HttpResponse r = net::readHttpResponse(script, false, 1 << 20, {});
      EXPECT_EQ(r.ok, c.ok) << c.name;
      if (c.ok) {
        EXPECT_EQ(r.body, body) << c.name;
      }
      // The reply holds the secret by design, so the test wipes it before the scope frees it;
      // otherwise the watch would count this copy against the reader.
      app::secureWipe(r.body);
    }
    EXPECT_EQ(watch.unwiped(), 0) << c.name;
  }
  app::secureWipe(body);
}

}  // namespace
