// The global key on Windows: RegisterHotKey refuses a combination already
// registered (here by a second registration of the same process, as it
// // does for another program's), and the key held before stays. Presses are
// left to the end-to-end test under Wine: a key sent with SendInput from
// this windowless test brought no WM_HOTKEY there.
#include <gtest/gtest.h>

#include "platform/hotkey.h"

namespace quotray {
namespace {

TEST(GlobalHotkeyWin, TakenCombinationRefusedAndThePreviousKept) {
  GlobalHotkey a([] {});
  GlobalHotkey b([] {});
  EXPECT_EQ(a.support(), HotkeySupport::kAvailable);
  const auto f11 = parse_key_combo("Ctrl+Alt+Shift+F11");
  const auto f12 = parse_key_combo("Ctrl+Alt+Shift+F12");
  ASSERT_EQ(a.set(f11), HotkeyResult::kOk);
  EXPECT_EQ(b.set(f11), HotkeyResult::kTaken);
  EXPECT_FALSE(b.current());
  ASSERT_EQ(b.set(f12), HotkeyResult::kOk);
  EXPECT_EQ(a.set(f12), HotkeyResult::kTaken);
  EXPECT_EQ(a.current(), f11);

  // Dropped, the combination is free for another.
  ASSERT_EQ(a.set(std::nullopt), HotkeyResult::kOk);
  EXPECT_EQ(b.set(f11), HotkeyResult::kOk);
  EXPECT_EQ(a.set(f12), HotkeyResult::kOk);  // b let it go
}

}  // namespace
}  // namespace quotray
