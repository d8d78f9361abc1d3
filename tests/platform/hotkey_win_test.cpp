// The global key on Windows: RegisterHotKey refuses a combination already
// registered (here by a second registration of the same process, as it
// does for another program's), the key held before stays, and a press of
// the held one reaches its callback through Qt's native event filter.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/hotkey.h"

namespace quotray {
namespace {

// Presses and releases the combination as a keyboard would.
void press(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (const WORD vk : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *--it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool pump_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(GlobalHotkeyWin, TakenCombinationRefusedPreviousKeptAndPressed) {
  int pressed_a = 0;
  int pressed_b = 0;
  GlobalHotkey a([&] { ++pressed_a; });
  GlobalHotkey b([&] { ++pressed_b; });
  EXPECT_EQ(a.support(), HotkeySupport::kAvailable);
  const auto f11 = parse_key_combo("Ctrl+Alt+Shift+F11");
  const auto f12 = parse_key_combo("Ctrl+Alt+Shift+F12");
  ASSERT_EQ(a.set(f11), HotkeyResult::kOk);
  EXPECT_EQ(b.set(f11), HotkeyResult::kTaken);
  EXPECT_FALSE(b.current());
  ASSERT_EQ(b.set(f12), HotkeyResult::kOk);
  EXPECT_EQ(a.set(f12), HotkeyResult::kTaken);
  EXPECT_EQ(a.current(), f11);

  press({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F11});
  EXPECT_TRUE(pump_until([&] { return pressed_a == 1; }, 3000)) << "WM_HOTKEY never came";
  EXPECT_EQ(pressed_b, 0);

  // Dropped, the combination is free for another.
  ASSERT_EQ(a.set(std::nullopt), HotkeyResult::kOk);
  EXPECT_EQ(b.set(f11), HotkeyResult::kOk);
  EXPECT_EQ(a.set(f12), HotkeyResult::kOk);  // b let it go
}

}  // namespace
}  // namespace quotray
