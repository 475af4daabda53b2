// The encrypted camera from glass to glass on loopback: an owner thread makes the moving test
// pattern at 320 x 240 and 15 frames per second, encodes it with VP8, encrypts it with a camera
// key's frame cipher and sends its RTP packets over a UDP socket on 127.0.0.1; a viewer thread
// receives them, depacketizes, decrypts and decodes each frame into the picture the viewer shows.
// Each frame is stamped with its capture time (found again by its RTP timestamp). Prints the median
// and the 95th percentile of capture-to-picture, the frames sent, shown and dropped, and the owner
// thread's CPU time for capture + encode + encrypt as a share of one core.
// IVRA_BENCH_SECONDS sets the length (60 by default).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "webcam/cam_support.h"
#include "webcam/frame_convert.h"
#include "webcam/vid_selftest.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 15;
constexpr uint32_t kTicksPerFrame = 90000 / kFps;

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double msSince(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// A closed file descriptor on every path out.
struct Socket {
  int fd = -1;
  explicit Socket(int f) : fd(f) {}
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

}  // namespace

int main() {
  int seconds = 60;
  if (const char* s = std::getenv("IVRA_BENCH_SECONDS")) seconds = std::clamp(std::atoi(s), 1, 600);
  const int frames = seconds * kFps;

  Socket rx(socket(AF_INET, SOCK_DGRAM, 0)), tx(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (rx.fd < 0 || tx.fd < 0 || bind(rx.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(rx.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("socket");
    return 1;
  }
  int buffer = 4 << 20;
  setsockopt(rx.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval wait{0, 200000};
  setsockopt(rx.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  // Both ends hold the same 32-byte camera key, as after a grant.
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 13 + 5);
  auto ownerCipher = app::makeCameraCrypto(key);
  auto viewerCipher = app::makeCameraCrypto(key);

  const Clock::time_point start = Clock::now();
  std::vector<std::atomic<int64_t>> stamped(size_t(frames) + 1);
  for (auto& s : stamped) s = -1;
  std::atomic<bool> ownerDone{false};
  std::vector<double> latencies;
  int shown = 0, undecryptable = 0;
  double ownerCpuMs = 0;

  std::thread viewer([&] {
    cam::Vp8Depacketizer depacketizer;
    cam::Vp8Decoder decoder;
    decoder.init();
    cam::Picture picture;
    cam::Vp8RtpResult result;
    std::vector<uint8_t> packet(2048);
    int idle = 0;
    while (idle < 5) {
      const ssize_t n = recv(rx.fd, packet.data(), packet.size(), 0);
      if (n <= 0) {
        if (ownerDone) ++idle;
        continue;
      }
      idle = 0;
      result.clear();
      depacketizer.push(packet.data(), size_t(n), uint64_t(msSince(start, Clock::now())), result);
      for (const cam::Vp8Frame& f : result.frames) {
        try {
          const std::vector<uint8_t> plain = viewerCipher->decrypt(f.bytes);
          if (!decoder.decode(plain.data(), plain.size(), picture)) continue;
        } catch (const std::exception&) {
          ++undecryptable;
          continue;
        }
        const size_t index = f.timestamp / kTicksPerFrame;
        if (index >= stamped.size() || stamped[index] < 0) continue;
        latencies.push_back(msSince(start, Clock::now()) - double(stamped[index]) / 1000.0);
        ++shown;
      }
    }
  });

  std::thread owner([&] {
    cam::Vp8Encoder encoder;
    encoder.init(350);
    std::vector<uint8_t> i420(cam::kPicSize), encoded;
    uint16_t seq = 1, pictureId = 0;
    bool keyFrame = false;
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kFps));
      stamped[size_t(i)] = int64_t(msSince(start, Clock::now()) * 1000.0);
      const double cpu0 = threadCpuMs();
      cam::drawTestPattern(i420.data(), 320, 240, uint32_t(i));
      if (!encoder.encode(i420.data(), i == 0, int64_t(i) * 1000 / kFps, encoded, keyFrame) || encoded.empty())
        continue;
      const std::vector<uint8_t> sealed = ownerCipher->encrypt(encoded);
      ownerCpuMs += threadCpuMs() - cpu0;
      for (const auto& p : app::vidPacketizeFrame(sealed, uint32_t(i) * kTicksPerFrame, seq, pictureId))
        sendto(tx.fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    ownerDone = true;
  });
  owner.join();
  viewer.join();

  std::sort(latencies.begin(), latencies.end());
  const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
  const double p95 = latencies.empty() ? -1 : latencies[latencies.size() * 95 / 100];
  const double cpuShare = 100.0 * ownerCpuMs / (double(frames) * 1000.0 / kFps);
  std::printf("encrypted camera 320x240 %d fps over %d s on loopback UDP:\n", kFps, seconds);
  std::printf("BENCH cam-glass-to-glass-median-ms %.2f (goal <= 150), p95 %.2f\n", median, p95);
  std::printf("BENCH cam-frames sent %d shown %d dropped %d undecryptable %d (goal: none dropped)\n", frames, shown,
              frames - shown, undecryptable);
  std::printf("BENCH cam-owner-cpu capture+encode+encrypt %.2f%% of one core (goal <= 10)\n", cpuShare);
  return 0;
}
