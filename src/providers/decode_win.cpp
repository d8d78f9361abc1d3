// Decoding with MultiByteToWideChar (Windows has no iconv).
#include <windows.h>

#include <array>
#include <climits>
#include <cstdint>
#include <utility>

#include "providers/decode.h"

namespace quotray::html {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

struct Named {
  std::string_view name;
  UINT code_page;
};

// The character sets pages declare and the detector reports, by the names
// the HTML layer gives them.
constexpr std::array kCodePages{
    Named{"UTF-8", CP_UTF8},     Named{"CP949", 949},         Named{"EUC-KR", 949},
    Named{"WINDOWS-1250", 1250}, Named{"WINDOWS-1251", 1251}, Named{"WINDOWS-1252", 1252},
    Named{"WINDOWS-1253", 1253}, Named{"WINDOWS-1254", 1254}, Named{"WINDOWS-1255", 1255},
    Named{"WINDOWS-1256", 1256}, Named{"WINDOWS-1257", 1257}, Named{"WINDOWS-1258", 1258},
    Named{"ISO-8859-2", 28592},  Named{"ISO-8859-5", 28595},  Named{"ISO-8859-7", 28597},
    Named{"ISO-8859-9", 28599},  Named{"ISO-8859-15", 28605}, Named{"KOI8-R", 20866},
    Named{"KOI8-U", 21866},      Named{"IBM866", 866},        Named{"SHIFT_JIS", 932},
    Named{"CP932", 932},         Named{"EUC-JP", 20932},      Named{"GB18030", 54936},
    Named{"GB2312", 936},        Named{"GBK", 936},           Named{"BIG5", 950},
    Named{"TIS-620", 874},       Named{"WINDOWS-874", 874},
};

std::optional<UINT> code_page(const std::string& charset) {
  for (const auto& n : kCodePages) {
    if (n.name == charset) return n.code_page;
  }
  return std::nullopt;
}

bool is_utf16(const std::string& charset) { return charset == "UTF-16LE" || charset == "UTF-16BE"; }

std::string to_utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Appends the text of `bytes` or returns false when any of them is invalid
// in `cp` (nothing appended then).
bool append_strict(std::wstring& out, UINT cp, std::string_view bytes) {
  if (bytes.empty()) return true;
  const int len = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), len, nullptr, 0);
  if (n <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), len, out.data() + at, n);
  return true;
}

void append_lenient(std::wstring& out, UINT cp, std::string_view bytes) {
  const int len = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), len, nullptr, 0);
  if (n <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(cp, 0, bytes.data(), len, out.data() + at, n);
}

// One character at a time, so that only the bytes that do not decode become
// U+FFFD: single- and double-byte code pages, whose character length the
// lead byte tells.
void append_by_character(std::wstring& out, UINT cp, std::string_view bytes) {
  CPINFO info{};
  const bool dbcs = GetCPInfo(cp, &info) && info.MaxCharSize == 2;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<BYTE>(bytes[i]);
    std::size_t len = (dbcs && IsDBCSLeadByteEx(cp, b)) ? 2 : 1;
    if (i + len > bytes.size()) {  // a lead byte cut off by the end
      out += kReplacement;
      break;
    }
    if (append_strict(out, cp, bytes.substr(i, len))) {
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    wide += static_cast<wchar_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  }
  if (bytes.size() % 2 != 0) wide += kReplacement;
  // Lone surrogates become U+FFFD on the way to UTF-8.
  return to_utf8(wide);
}

}  // namespace

bool can_decode(const std::string& charset) {
  if (is_utf16(charset)) return true;
  const auto cp = code_page(charset);
  return cp && IsValidCodePage(*cp);
}

std::optional<std::string> decode(std::string_view bytes, const std::string& charset) {
  if (is_utf16(charset)) return decode_utf16(bytes, charset == "UTF-16LE");
  const auto cp = code_page(charset);
  if (!cp || !IsValidCodePage(*cp)) return std::nullopt;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::wstring wide;
  if (!append_strict(wide, *cp, bytes)) {
    CPINFO info{};
    if (GetCPInfo(*cp, &info) && info.MaxCharSize <= 2) {
      append_by_character(wide, *cp, bytes);
    } else {
      append_lenient(wide, *cp, bytes);  // the system's own replacement
    }
  }
  return to_utf8(wide);
}

}  // namespace quotray::html
