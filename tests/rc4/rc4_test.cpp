// The RC4 unit of the macOS flavour and the key array of both flavours. The
// cipher functions exist only in the macOS library, so this program, linked
// against either, finds them at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/flavour.h"

#ifndef FOVA_KEY_NOX_BYTES
#error "the build passes the configured key text as FOVA_KEY_NOX_BYTES"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The functions are held as pointers because calling them by name would leave undefined symbols in
// a build linked against the library without them. A pointer stays null when its symbol was not
// found, so code that calls through it must run only where the macOS flavour is present; the
// fixture below sees to that.
struct Rc4Api {
  RC4_Key *(*constr)() = nullptr;
  void (*destr)(RC4_Key *) = nullptr;
  void (*set_key)(RC4_Key *, int32_t, const uint8_t *) = nullptr;
  void (*rc4)(RC4_Key *, uint64_t, const uint8_t *, uint8_t *) = nullptr;
};

// Kept in step by hand with the names api() looks up: a cipher function added there needs its name
// here too, or its export goes unchecked.
constexpr std::array<const char *, 4> rc4_names{"RC4_Key_Constr", "RC4_Key_Destr", "RC4_set_key",
                                                "RC4"};

// The symbol as the flavour's own library exports it (already loaded, as
// this program is linked against it), or null.
void *library_symbol(const char *name) {
  // RTLD_NOLOAD yields a handle only for a library that is already in the process, so a wrong path
  // gives null instead of loading a second copy with its own data.
  void *library = dlopen(fova_test::library_file(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void *symbol = dlsym(library, name);
  // This only drops the reference dlopen added. The program's own link keeps the library loaded,
  // so the symbol stays valid afterwards.
  dlclose(library);
  return symbol;
}

// The lookups run once, on the first call, and the reference stays valid for the rest of the run.
// In the flavour without the cipher all four members are null.
const Rc4Api &api() {
  static const Rc4Api resolved = [] {
    Rc4Api a;
    a.constr = reinterpret_cast<decltype(a.constr)>(library_symbol("RC4_Key_Constr"));
    a.destr = reinterpret_cast<decltype(a.destr)>(library_symbol("RC4_Key_Destr"));
    a.set_key = reinterpret_cast<decltype(a.set_key)>(library_symbol("RC4_set_key"));
    a.rc4 = reinterpret_cast<decltype(a.rc4)>(library_symbol("RC4"));
    return a;
  }();
  return resolved;
}

// Reads two digits at a time and skips spaces between pairs, so "BBF3" and "b2 39" both work: for
// the latter, index 0 gives 0xB2, index 2 is skipped and index 3 gives 0x39. A single digit left
// at the end is dropped, because the loop needs two characters.
Bytes hex(const std::string &text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(Rc4Unit, IsExportedByTheMacosFlavourOnly) {
  // Guards the loop below: if the lookup itself were broken, every name would come back null and
  // the flavour without the cipher would pass for the wrong reason.
  ASSERT_NE(library_symbol("key_nox"), nullptr) << "the reader must see the library";
  for (const char *name : rc4_names) {
    EXPECT_EQ(library_symbol(name) != nullptr, fova_test::macos_flavour()) << name;
  }
}

// Accounts for all 256 bytes of the array: the prefix at 0, the text at 1 to 73, 0x0D at 74 and
// 181 zeros from 75 on. The prefix, 74, equals the 73 text bytes plus the terminator.
TEST(KeyNox, IsTheConfiguredTextLengthPrefixedAndTerminated) {
  const Bytes configured{FOVA_KEY_NOX_BYTES};
  ASSERT_EQ(configured.size(), 73u);
  EXPECT_EQ(key_nox[0], 74);
  EXPECT_EQ(Bytes(key_nox + 1, key_nox + 74), configured);
  for (size_t i = 1; i < 74; ++i) {
    EXPECT_TRUE(key_nox[i] >= 0x20 && key_nox[i] <= 0x7E) << "byte " << i;
  }
  EXPECT_EQ(key_nox[74], 0x0D);
  EXPECT_EQ(Bytes(key_nox + 75, key_nox + 256), Bytes(181, 0));
}

// Releases a record through the resolved pointer, also when an assertion leaves the test early.
// unique_ptr does not call its deleter for null, so a failed construction never reaches destr.
struct KeyDeleter {
  void operator()(RC4_Key *key) const { api().destr(key); }
};
using Key = std::unique_ptr<RC4_Key, KeyDeleter>;

class Rc4 : public testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, which is why the tests can
  // call through api() without checking the pointers.
  void SetUp() override {
    if (!fova_test::macos_flavour()) GTEST_SKIP() << "the RC4 unit is in the macOS flavour only";
    ASSERT_NE(api().rc4, nullptr);
  }

  // Returns an empty Key when no record could be constructed; otherwise the record stands at the
  // start of its keystream.
  static Key keyed(const Bytes &key) {
    Key record(api().constr());
    if (record) api().set_key(record.get(), static_cast<int32_t>(key.size()), key.data());
    return record;
  }

  // Moves the record on by input.size() keystream bytes, so a second call continues the stream.
  // Comparing two outputs from the start takes two records keyed alike.
  static Bytes crypt(RC4_Key *key, const Bytes &input) {
    Bytes output(input.size());
    api().rc4(key, input.size(), input.data(), output.data());
    return output;
  }
};

TEST_F(Rc4, NewRecordIsZeroFilled) {
  const Key record(api().constr());
  ASSERT_NE(record, nullptr);
  const RC4_Key zero{};
  EXPECT_EQ(std::memcmp(record.get(), &zero, sizeof zero), 0);
}

struct Vector {
  Bytes key;
  Bytes plain;
  Bytes cipher;
};

TEST_F(Rc4, MatchesThePublishedTestVectors) {
  const Vector vectors[] = {
      {text("Key"), text("Plaintext"), hex("BBF316E8D940AF0AD3")},
      {text("Wiki"), text("pedia"), hex("1021BF0420")},
      {text("Secret"), text("Attack at dawn"), hex("459448701A190F4FA514250A38D4")},
  };
  for (const Vector &v : vectors) {
    const Key encrypt = keyed(v.key);
    EXPECT_EQ(crypt(encrypt.get(), v.plain), v.cipher);
  }
}

// Key and keystream are hex text for hex(); offset is the number of keystream bytes that come
// before the 16 expected ones.
struct Offset {
  const char *key;
  size_t offset;
  const char *keystream;
};

// RFC 6229: keystream bytes at offsets into the stream, for keys of 40, 128
// and 192 bits (the last one does not divide the 256 state entries).
const Offset rfc6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 256, "1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"},
    {"0102030405", 496, "42 b7 d0 cd d9 18 a8 a3 3d d5 17 81 c8 1f 40 41"},
    {"0102030405", 512, "64 59 84 44 32 a7 da 92 3c fb 3e b4 98 06 61 f6"},
    {"0102030405", 1520, "32 94 f7 44 d8 f9 79 05 07 e7 0f 62 e5 bb ce ea"},
    {"0102030405", 1536, "d8 72 9d b4 18 82 25 9b ee 4f 82 53 25 f5 a1 30"},
    {"0102030405", 4080, "06 83 26 a2 11 84 16 d2 1f 9d 04 b2 cd 1c a0 50"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a3 6a 4c 30 1a e8 ac 13 61 0c cb c1 22 56 ca cc"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 0,
     "54 b6 4e 6b 5a 20 b5 e2 ec 84 59 3d c7 98 9d a7"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 4096,
     "e4 dd 2e 98 d6 96 0f ae 0b 43 54 54 56 74 33 91"},
};

TEST_F(Rc4, KeystreamMatchesRfc6229AtItsOffsets) {
  for (const Offset &o : rfc6229) {
    const Key record = keyed(hex(o.key));
    // Zeros in, keystream out; in uneven pieces, so that the stream must
    // carry on across calls and across the 8-byte passes.
    Bytes stream;
    // The pieces end at 1, 8, 21, 29, 279 and 282 bytes. As 282 is not a multiple of 8, each
    // further round meets the 8-byte boundaries at other places.
    const std::array<size_t, 6> pieces{1, 7, 13, 8, 250, 3};
    // The sizes repeat until the 16 bytes at the offset are covered: offset 0 stops after 1 + 7 +
    // 13 = 21 bytes, while offset 4096 needs at least 4112.
    for (size_t i = 0; stream.size() < o.offset + 16; ++i) {
      const Bytes piece = crypt(record.get(), Bytes(pieces[i % pieces.size()], 0));
      stream.insert(stream.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(Bytes(stream.begin() + o.offset, stream.begin() + o.offset + 16), hex(o.keystream))
        << o.key << " at " << o.offset;
  }
}

TEST_F(Rc4, SplitCallsContinueOneKeystream) {
  Bytes input(37);
  std::iota(input.begin(), input.end(), uint8_t{0x40});
  const std::vector<std::vector<size_t>> splits{{3, 5},   {1, 7},     {0, 8}, {3, 5, 29},
                                                {16, 21}, {7, 9, 21}, {37},   {36, 1}};
  for (const auto &split : splits) {
    const size_t total = std::accumulate(split.begin(), split.end(), size_t{0});
    // Some splits cover only 8 of the 37 bytes, so the undivided call gets the same shortened
    // input; otherwise neither the outputs nor the final records could match.
    const Bytes part(input.begin(), input.begin() + total);
    const Key whole = keyed(text("Key"));
    const Key pieces = keyed(text("Key"));
    const Bytes expected = crypt(whole.get(), part);
    Bytes got;
    size_t at = 0;
    for (size_t n : split) {
      const Bytes piece = crypt(pieces.get(), Bytes(part.begin() + at, part.begin() + at + n));
      got.insert(got.end(), piece.begin(), piece.end());
      at += n;
    }
    EXPECT_EQ(got, expected) << "split of " << total;
    // Both records end in the same state, indices included.
    EXPECT_EQ(std::memcmp(whole.get(), pieces.get(), sizeof(RC4_Key)), 0) << "split of " << total;
  }
}

// RC4 XORs the data with the keystream, so the same call encrypts and decrypts. The receiver needs
// its own record because the sender's has already moved past these bytes.
TEST_F(Rc4, ASecondRecordKeyedAlikeDecrypts) {
  const Bytes plain = text("The camera's calibration sectors are 50 and 51.");
  const Key sender = keyed(text("shared secret"));
  const Key receiver = keyed(text("shared secret"));
  const Bytes cipher = crypt(sender.get(), plain);
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(crypt(receiver.get(), cipher), plain);
}

// Input and output are the same buffer. Its 35 bytes make four 8-byte passes and a rest of 3, so
// both parts are tried in place.
TEST_F(Rc4, WorksInPlace) {
  const Bytes plain = text("in place, 8 bytes a pass and a rest");
  const Key separate = keyed(text("Wiki"));
  const Key in_place = keyed(text("Wiki"));
  Bytes buffer = plain;
  api().rc4(in_place.get(), buffer.size(), buffer.data(), buffer.data());
  EXPECT_EQ(buffer, crypt(separate.get(), plain));
}

TEST_F(Rc4, ByteCountZeroChangesNothing) {
  const Key record = keyed(text("Key"));
  crypt(record.get(), Bytes(5, 0));  // indices away from their start
  const RC4_Key before = *record;
  // The fill differs from the input's 0x11, so even one byte written to the output would show.
  Bytes output(4, 0xAB);
  const Bytes input(4, 0x11);
  api().rc4(record.get(), 0, input.data(), output.data());
  EXPECT_EQ(std::memcmp(record.get(), &before, sizeof before), 0);
  EXPECT_EQ(output, Bytes(4, 0xAB));
}

struct NoKey {
  const char *name;
  int32_t length;
  bool null_data;
};

// Each case breaks one condition only: the length cases pass a valid pointer, and the null case a
// positive length. The record is already 3 bytes into its stream, so a call that rebuilt the state
// or merely reset the indices would show in the comparison.
TEST_F(Rc4, SetKeyWithoutKeyBytesLeavesTheRecord) {
  const NoKey cases[] = {{"length 0", 0, false}, {"length -1", -1, false}, {"null key", 5, true}};
  const Bytes key = text("Secret");
  for (const NoKey &c : cases) {
    const Key record = keyed(text("Key"));
    crypt(record.get(), Bytes(3, 0));
    const RC4_Key before = *record;
    api().set_key(record.get(), c.length, c.null_data ? nullptr : key.data());
    EXPECT_EQ(std::memcmp(record.get(), &before, sizeof before), 0) << c.name;
  }
}

}  // namespace
