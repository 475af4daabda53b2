// Proves each third-party library links and works in this tree: a real round trip through each.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <opus/opus.h>
#include <srtp2/srtp.h>
#include <usrsctp.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

TEST(DepsSmoke, OpenSslDigestAndAesGcmRoundTrip) {
  unsigned char md[32];
  unsigned int mdLen = 0;
  // The digest of "abc" is a published test vector; its first four bytes are enough to show that
  // SHA-256 ran.
  ASSERT_EQ(EVP_Digest("abc", 3, md, &mdLen, EVP_sha256(), nullptr), 1);
  const unsigned char expect[4] = {0xba, 0x78, 0x16, 0xbf};
  EXPECT_EQ(std::memcmp(md, expect, 4), 0);

  unsigned char key[16], iv[12], tag[16];
  ASSERT_EQ(RAND_bytes(key, sizeof key), 1);
  ASSERT_EQ(RAND_bytes(iv, sizeof iv), 1);
  const char msg[] = "voice and video";
  unsigned char ct[64], pt[64];
  int n = 0, fin = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_TRUE(EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, key, iv));
  // sizeof counts the terminating zero, so 16 bytes go in. GCM adds no padding, so 64 bytes are
  // ample for ct and pt.
  ASSERT_TRUE(EVP_EncryptUpdate(c, ct, &n, reinterpret_cast<const unsigned char*>(msg), sizeof msg));
  ASSERT_TRUE(EVP_EncryptFinal_ex(c, ct + n, &fin));
  // The tag exists only after EncryptFinal, and it must be read out before the same context is
  // initialised again for decryption.
  ASSERT_TRUE(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag));
  int ctLen = n + fin;
  ASSERT_TRUE(EVP_DecryptInit_ex(c, EVP_aes_128_gcm(), nullptr, key, iv));
  ASSERT_TRUE(EVP_DecryptUpdate(c, pt, &n, ct, ctLen));
  // The tag has to be set before DecryptFinal, which does the comparison; DecryptUpdate has
  // already written plaintext that is not yet authenticated.
  ASSERT_TRUE(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag));
  EXPECT_EQ(EVP_DecryptFinal_ex(c, pt + n, &fin), 1);
  EXPECT_EQ(std::memcmp(pt, msg, sizeof msg), 0);
  // A flipped byte must fail authentication.
  ct[0] ^= 1;
  ASSERT_TRUE(EVP_DecryptInit_ex(c, EVP_aes_128_gcm(), nullptr, key, iv));
  ASSERT_TRUE(EVP_DecryptUpdate(c, pt, &n, ct, ctLen));
  ASSERT_TRUE(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag));
  EXPECT_NE(EVP_DecryptFinal_ex(c, pt + n, &fin), 1);
  EVP_CIPHER_CTX_free(c);
}

TEST(DepsSmoke, OpusEncodeDecodeKeepsTheTone) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
  ASSERT_EQ(err, OPUS_OK);
  OpusDecoder* dec = opus_decoder_create(48000, 1, &err);
  ASSERT_EQ(err, OPUS_OK);
  // 960 samples are 20 ms at 48000 Hz, a frame length Opus accepts.
  std::vector<opus_int16> pcm(960), out(960);
  double energyIn = 0, energyOut = 0;
  for (int frame = 0; frame < 20; ++frame) {
    // The sample index runs on across frames (frame 1 starts at 960), so the 440 Hz sine has no
    // jump at frame borders.
    for (int i = 0; i < 960; ++i)
      pcm[size_t(i)] = opus_int16(8000 * std::sin(2 * 3.14159265358979 * 440 * (frame * 960 + i) / 48000.0));
    unsigned char packet[400];
    int bytes = opus_encode(enc, pcm.data(), 960, packet, sizeof packet);
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(opus_decode(dec, packet, bytes, out.data(), 960, 0), 960);
    // The first ten frames are left out so that codec delay and start-up do not weigh on the sums.
    // Energies are compared instead of samples because Opus is lossy and its output is delayed.
    if (frame >= 10) {
      for (int i = 0; i < 960; ++i) {
        energyIn += double(pcm[size_t(i)]) * pcm[size_t(i)];
        energyOut += double(out[size_t(i)]) * out[size_t(i)];
      }
    }
  }
  EXPECT_GT(energyOut, energyIn * 0.5);
  EXPECT_LT(energyOut, energyIn * 2.0);
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}

TEST(DepsSmoke, Vp8EncodeDecodeKeepsTheFrameSize) {
  vpx_codec_enc_cfg_t cfg;
  ASSERT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
  cfg.g_w = 64;
  cfg.g_h = 48;
  // One tick is 1/30 s; the encode call passes f as the time stamp and 1 as the duration.
  cfg.g_timebase = {1, 30};
  vpx_codec_ctx_t enc, dec;
  ASSERT_EQ(vpx_codec_enc_init(&enc, vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
  ASSERT_EQ(vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
  vpx_image_t img;
  ASSERT_NE(vpx_img_alloc(&img, VPX_IMG_FMT_I420, 64, 48, 1), nullptr);
  int decoded = 0;
  for (int f = 0; f < 5; ++f) {
    // Rows are filled one at a time because the stride may be wider than 64. The brightest value
    // is 47 * 4 + 4 = 192, so it fits a byte.
    for (unsigned y = 0; y < 48; ++y) std::memset(img.planes[0] + y * unsigned(img.stride[0]), int(y * 4 + f), 64);
    // I420 chroma planes have half the height, 24 rows; 128 is neutral, so the picture is grey.
    std::memset(img.planes[1], 128, size_t(img.stride[1]) * 24);
    std::memset(img.planes[2], 128, size_t(img.stride[2]) * 24);
    ASSERT_EQ(vpx_codec_encode(&enc, &img, f, 1, 0, VPX_DL_REALTIME), VPX_CODEC_OK);
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc, &it)) {
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      ASSERT_EQ(vpx_codec_decode(&dec, static_cast<const uint8_t*>(pkt->data.frame.buf), unsigned(pkt->data.frame.sz),
                                 nullptr, 0),
                VPX_CODEC_OK);
      vpx_codec_iter_t dit = nullptr;
      while (vpx_image_t* out = vpx_codec_get_frame(&dec, &dit)) {
        EXPECT_EQ(out->d_w, 64u);
        EXPECT_EQ(out->d_h, 48u);
        ++decoded;
      }
    }
  }
  // One of the five frames may yield no picture without failing the test.
  EXPECT_GE(decoded, 4);
  vpx_img_free(&img);
  vpx_codec_destroy(&enc);
  vpx_codec_destroy(&dec);
}

TEST(DepsSmoke, SrtpProtectUnprotect) {
  ASSERT_EQ(srtp_init(), srtp_err_status_ok);
  // 16 bytes of AES key followed by 14 of salt; the largest value is 29 * 7 = 203.
  unsigned char key[30];
  for (int i = 0; i < 30; ++i) key[i] = static_cast<unsigned char>(i * 7);
  srtp_policy_t pol;
  std::memset(&pol, 0, sizeof pol);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtcp);
  pol.key = key;
  pol.window_size = 128;
  pol.ssrc.type = ssrc_any_outbound;
  srtp_t tx, rx;
  ASSERT_EQ(srtp_create(&tx, &pol), srtp_err_status_ok);
  pol.ssrc.type = ssrc_any_inbound;
  ASSERT_EQ(srtp_create(&rx, &pol), srtp_err_status_ok);
  // A 12-byte RTP header: version 2, payload type 111, sequence 1, timestamp 160, SSRC 0x12345678.
  // The extra room is needed because protection appends its trailer in place.
  unsigned char pkt[64 + SRTP_MAX_TRAILER_LEN] = {0x80, 111, 0, 1, 0, 0, 0, 160, 0x12, 0x34, 0x56, 0x78};
  for (int i = 12; i < 64; ++i) pkt[i] = static_cast<unsigned char>(i);
  unsigned char orig[64];
  std::memcpy(orig, pkt, 64);
  int len = 64;
  ASSERT_EQ(srtp_protect(tx, pkt, &len), srtp_err_status_ok);
  // The 80-bit tag adds 10 bytes: 64 + 10 = 74.
  EXPECT_EQ(len, 74);
  // SRTP leaves the header readable, so only the 52 payload bytes are expected to change.
  EXPECT_NE(std::memcmp(pkt + 12, orig + 12, 52), 0);
  ASSERT_EQ(srtp_unprotect(rx, pkt, &len), srtp_err_status_ok);
  EXPECT_EQ(len, 64);
  EXPECT_EQ(std::memcmp(pkt, orig, 64), 0);
  srtp_dealloc(tx);
  srtp_dealloc(rx);
  srtp_shutdown();
}

TEST(DepsSmoke, UsrsctpInitAndSocket) {
  // Without the stack's own threads: timers are driven by the caller, and nothing outlives the test.
  usrsctp_init_nothreads(
      0, [](void*, void*, size_t, uint8_t, uint8_t) { return 0; }, nullptr);
  usrsctp_sysctl_set_sctp_ecn_enable(0);
  struct socket* s = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(s, nullptr);
  usrsctp_handle_timers(10);
  usrsctp_close(s);
  usrsctp_handle_timers(10);
  // Finish succeeds only once no socket is left, hence the close and the timer run before it.
  EXPECT_EQ(usrsctp_finish(), 0);
}

TEST(DepsSmoke, JpegEncodeAndDecodeAtAQuarter) {
  // A 64 x 48 grey ramp, encoded, then decoded by the DCT scaling to 16 x 12.
  std::vector<unsigned char> grey(64 * 48);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i % 64 * 4);
  jpeg_compress_struct c{};
  jpeg_error_mgr cerr{};
  c.err = jpeg_std_error(&cerr);
  jpeg_create_compress(&c);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // With bytes null the library allocates the buffer itself; pointer and size are final only after
  // jpeg_finish_compress, and the buffer is released with free at the end.
  jpeg_mem_dest(&c, &bytes, &size);
  c.image_width = 64;
  c.image_height = 48;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &grey[c.next_scanline * 64];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  ASSERT_GT(size, 100u);

  jpeg_decompress_struct d{};
  jpeg_error_mgr derr{};
  d.err = jpeg_std_error(&derr);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes, size);
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  // 2/8 scales 64 x 48 to 16 x 12. It must be set after the header is read, which resets the
  // scale, and before decompression starts.
  d.scale_num = 2;
  d.scale_denom = 8;
  d.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  EXPECT_EQ(d.output_width, 16u);
  EXPECT_EQ(d.output_height, 12u);
  std::vector<unsigned char> out(16 * 12 * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out[d.output_scanline * 16 * 4];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(bytes);
  // The ramp rises left to right; alpha is opaque.
  EXPECT_LT(out[0], out[15 * 4]);
  EXPECT_EQ(out[3], 255);
}

}  // namespace
