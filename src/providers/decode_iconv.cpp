// Decoding with iconv (POSIX systems).
#include <iconv.h>

#include <cerrno>

#include "providers/decode.h"

namespace quotray::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool can_decode(const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::optional<std::string> decode(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // A first guess, not a limit: E2BIG below doubles it. The added 16 keeps the size above zero, so
  // doubling makes progress even for one input byte, which starts at 18.
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  while (in_left > 0) {
    // Recomputed on each pass, since a resize may move the buffer. iconv advances `in` and
    // `in_left` even when it fails, so the next pass resumes where this one stopped.
    char* dst = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
    used = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ) {
      if (out.size() - used < 3) out.resize(out.size() * 2);
      out.replace(used, 3, kReplacement);
      used += 3;
      ++in;
      --in_left;
      // Back to the initial shift state, so the skipped byte does not affect how a stateful
      // charset reads what follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {  // EINVAL: a sequence cut off by the end
      if (out.size() - used < 3) out.resize(out.size() + 3);
      out.replace(used, 3, kReplacement);
      used += 3;
      break;
    }
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

}  // namespace quotray::html
