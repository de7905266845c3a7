/*
 * Checks SHA-1 and SHA-256 against the standard vectors on the portable engine and, where the
 * processor has one, the hardware engine. The hardware engine must agree with the portable one at
 * many lengths, and a digest fed in uneven pieces must match one fed in a single call. File
 * digests must equal the buffer digests and the output of sha1sum and sha256sum. Unreadable paths
 * must give an empty digest and a "cannot read" error.
 */
#include "core/digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The portable engine always comes first, and the hardware engine is added only when
// hardware_sha_engine returns non-null, so each loop runs over one or two engines.
std::vector<const ShaEngine*> engines() {
  std::vector<const ShaEngine*> list{&portable_sha_engine()};
  if (hardware_sha_engine()) list.push_back(hardware_sha_engine());
  return list;
}

template <class Hash>
std::string digest_with(const ShaEngine& engine, const std::string& bytes) {
  // The hash is bound to the given engine and gets every byte in one update; the hex result is
  // turned into UTF-8 so it can be compared with narrow literals.
  Hash hash(engine);
  hash.update(bytes.data(), bytes.size());
  return wide_to_utf8(hash.finish_hex());
}

// The same n and seed always give the same bytes, so a failing length can be reproduced; each char
// keeps the low 8 bits of a generator output.
std::string pattern(std::size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// The first word of a peer's output line: "<digest>  <file>".
std::string peer_digest(const std::string& tool, const fs::path& file) {
  const std::string command = tool + " '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result on any failure makes the caller's EXPECT_EQ fail instead of crashing.
  if (!pipe) return "";
  char line[256] = {};
  // Only the first line is read; the digest is the text before its first space.
  const bool ok = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!ok) return "";
  std::string s = line;
  return s.substr(0, s.find(' '));
}

TEST(Digest, StandardVectorsOnEveryEngine) {
  struct Case {
    std::string message, sha1, sha256;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const ShaEngine* engine : engines()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(engine->name) + ", length " + std::to_string(c.message.size()));
      EXPECT_EQ(digest_with<Sha1>(*engine, c.message), c.sha1);
      EXPECT_EQ(digest_with<Sha256>(*engine, c.message), c.sha256);
    }
  }
  // With a null pointer and a zero length, sha1_hex gives the digest of the empty message.
  EXPECT_EQ(sha1_hex(nullptr, 0), u"da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256_hex("abc", 3),
            u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every length around the padding boundaries, in one piece and fed in odd
// pieces, must agree between the engines; the hardware path is checked
// against the portable one, which the vectors above pin down.
TEST(Digest, EnginesAndPiecesAgree) {
  const ShaEngine* hw = hardware_sha_engine();
  if (!hw) GTEST_SKIP() << "this processor has no SHA instructions; portable engine only";
  const std::string data = pattern(1100, 7);
  // Lengths 0 to 199 are each tried, which covers the 55/56 and 63/64 edges of the first blocks;
  // after that the step is 61: 200, 261, and so on up to 1054.
  for (std::size_t n = 0; n <= data.size(); n += (n < 200 ? 1 : 61)) {
    const std::string message = data.substr(0, n);
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string sha1 = digest_with<Sha1>(portable_sha_engine(), message);
    const std::string sha256 = digest_with<Sha256>(portable_sha_engine(), message);
    EXPECT_EQ(digest_with<Sha1>(*hw, message), sha1);
    EXPECT_EQ(digest_with<Sha256>(*hw, message), sha256);
    // These hashes are built without an engine, yet they are compared with the portable digests.
    Sha1 a;
    Sha256 b;
    // Piece sizes run 1, 4, 13, 40, 24, 73, 26, and so on, always between 1 and 97, so the pieces
    // cross block edges at uneven points; take trims the last piece to what is left.
    for (std::size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 97 + 1) {
      const std::size_t take = std::min(piece, n - at);
      a.update(message.data() + at, take);
      b.update(message.data() + at, take);
    }
    EXPECT_EQ(wide_to_utf8(a.finish_hex()), sha1);
    EXPECT_EQ(wide_to_utf8(b.finish_hex()), sha256);
  }
}

TEST(Digest, FilesMatchBuffersAndPeers) {
  test::ScratchDir dir;
  // The sizes sit on or next to the 64-byte block edges and 65536, and the last is three times
  // 65536 plus 17.
  const std::size_t sizes[] = {0, 55, 56, 63, 64, 65, 65535, 65536, 65537, 3 * 65536 + 17};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string bytes = pattern(size, unsigned(size));
    const fs::path file = dir.write("f" + std::to_string(size), bytes);
    // Presetting error shows that a successful read leaves it untouched.
    std::u16string error = u"untouched";
    const std::u16string sha1 = sha1_file(file, &error);
    const std::u16string sha256 = sha256_file(file, &error);
    EXPECT_EQ(error, u"untouched");
    EXPECT_EQ(sha1, sha1_hex(bytes.data(), bytes.size()));
    EXPECT_EQ(sha256, sha256_hex(bytes.data(), bytes.size()));
    EXPECT_EQ(wide_to_utf8(sha1), peer_digest("sha1sum", file));
    EXPECT_EQ(wide_to_utf8(sha256), peer_digest("sha256sum", file));
  }
}

TEST(Digest, UnreadablePathsGiveNoDigest) {
  test::ScratchDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder, a FIFO (opening it would block) and a file whose read fails
  // after a successful open: /proc/self/mem reads fail at address 0.
  const fs::path paths[] = {dir.path() / "missing.dol", dir.path(), fifo, "/proc/self/mem"};
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    std::u16string error;
    EXPECT_EQ(sha1_file(path, &error), u"");
    EXPECT_EQ(error, u"cannot read " + utf8_to_wide(path.string()));
    error.clear();
    EXPECT_EQ(sha256_file(path, &error), u"");
    EXPECT_EQ(error, u"cannot read " + utf8_to_wide(path.string()));
    // Without an error pointer the result is still empty.
    EXPECT_EQ(sha1_file(path), u"");
  }
}

}  // namespace
}  // namespace kvl
