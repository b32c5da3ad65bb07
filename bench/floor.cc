// The floor that counting a log is measured against: the file read in
// 256 KiB pieces into a page-aligned buffer, and its line feeds counted a
// vector at a time. Nothing a reader of the log can do costs less.
//
//   floor FILE

#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kPiece = 256 * 1024;

__attribute__((target("avx2"))) std::uint64_t count_avx2(const std::uint8_t* bytes, std::size_t size) {
  const __m256i lf = _mm256_set1_epi8('\n');
  std::uint64_t count = 0;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + at));
    count += static_cast<unsigned>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, lf)))));
  }
  for (; at < size; ++at) count += bytes[at] == '\n' ? 1 : 0;
  return count;
}

std::uint64_t count_sse2(const std::uint8_t* bytes, std::size_t size) {
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t count = 0;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + at));
    count +=
        static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)))));
  }
  for (; at < size; ++at) count += bytes[at] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  void* memory = nullptr;
  if (::posix_memalign(&memory, 4096, kPiece) != 0) return 1;
  auto* buffer = static_cast<std::uint8_t*>(memory);
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  std::uint64_t lines = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, kPiece);
    if (got < 0) return 1;
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got);
    lines += avx2 ? count_avx2(buffer, size) : count_sse2(buffer, size);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(lines));
  return 0;
}
