// Writes ORB's generated resources: the button click (a short decaying tone, 16-bit
// mono PCM WAV) and the window icon (32x32, 32 bits, a note on a blue disc).
//   orb_resgen CLICK.wav ICON.ico
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Little-endian, as RIFF and ICO store their numbers; only the low 16 bits of v are written.
void Put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(v & 255);
  b.push_back((v >> 8) & 255);
}
void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 255);
}

std::vector<unsigned char> Click() {
  // 35 ms at 22050 Hz is 771 samples.
  const int rate = 22050, samples = rate * 35 / 1000;
  std::vector<unsigned char> pcm;
  for (int i = 0; i < samples; ++i) {
    double t = double(i) / rate;
    // Two decaying sines, the higher one dying faster; the peak can reach at most 0.6 + 0.25 =
    // 0.85, so scaling by 32767 stays inside int16.
    double v = std::sin(2 * M_PI * 2200 * t) * std::exp(-t * 160) * 0.6 + std::sin(2 * M_PI * 600 * t) * std::exp(-t * 90) * 0.25;
    // The int16 cast and the mask keep a negative sample's two's-complement bits for Put16.
    Put16(pcm, static_cast<unsigned>(static_cast<std::int16_t>(std::lround(v * 32767))) & 0xFFFF);
  }
  std::vector<unsigned char> w{'R', 'I', 'F', 'F'};
  // The RIFF size counts all that follows it: 4 bytes of WAVE, 24 of fmt chunk and 8 of data
  // header make 36, plus 1542 sample bytes gives 1578.
  Put32(w, 36 + static_cast<std::uint32_t>(pcm.size()));
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) w.push_back(c);
  // A 16-byte PCM fmt chunk: format 1, one channel, the rate, rate times 2 bytes a second, 2-byte
  // frames of 16 bits.
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, rate);
  Put32(w, rate * 2);
  Put16(w, 2);
  Put16(w, 16);
  for (char c : {'d', 'a', 't', 'a'}) w.push_back(c);
  Put32(w, static_cast<std::uint32_t>(pcm.size()));
  w.insert(w.end(), pcm.begin(), pcm.end());
  return w;
}

std::vector<unsigned char> Icon() {
  const int n = 32;
  std::vector<unsigned char> img;
  Put32(img, 40);
  Put32(img, n);
  Put32(img, n * 2);  // colour rows and mask rows
  Put16(img, 1);
  Put16(img, 32);
  for (int i = 0; i < 6; ++i) Put32(img, 0);
  auto inside = [](double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  // Rows go out bottom-up as a bitmap stores them, so py grows downwards: the note head at y 22
  // sits low and the flag, y 8 to 11, at the top.
  for (int row = n - 1; row >= 0; --row)
    for (int x = 0; x < n; ++x) {
      double px = x + 0.5, py = row + 0.5;
      bool disc = inside(px, py, 16, 16, 15);
      bool note = inside(px, py, 12, 22, 4) || (px >= 14.5 && px <= 16.5 && py >= 8 && py <= 22) ||
                  (px >= 14.5 && px <= 22 && py >= 8 && py <= 11);
      unsigned char a = disc ? 255 : 0;
      unsigned char r = note ? 255 : 0x2A, g = note ? 255 : 0x78, b = note ? 255 : 0xD0;
      img.push_back(b);
      img.push_back(g);
      img.push_back(r);
      img.push_back(a);
    }
  // A mask bit of 1 makes a pixel outside the disc transparent, highest bit first; 32 pixels fill
  // 4 bytes a row, so no padding is needed.
  for (int row = n - 1; row >= 0; --row)
    for (int byte = 0; byte < n / 8; ++byte) {
      unsigned char m = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int x = byte * 8 + bit;
        if (!inside(x + 0.5, row + 0.5, 16, 16, 15)) m |= static_cast<unsigned char>(0x80 >> bit);
      }
      img.push_back(m);
    }
  std::vector<unsigned char> ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, 1);
  ico.push_back(n);
  ico.push_back(n);
  ico.push_back(0);
  ico.push_back(0);
  Put16(ico, 1);
  Put16(ico, 32);
  Put32(ico, static_cast<std::uint32_t>(img.size()));
  // The image follows the 6-byte header and the one 16-byte entry.
  Put32(ico, 22);
  ico.insert(ico.end(), img.begin(), img.end());
  return ico;
}

bool Write(const char* path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orb_resgen CLICK.wav ICON.ico\n");
    return 2;
  }
  // The icon is written only after the WAV write succeeded.
  return Write(argv[1], Click()) && Write(argv[2], Icon()) ? 0 : 1;
}
