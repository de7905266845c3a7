// The game's "--list-devices" answer: its reader on good, partial and hostile
// text, and the bounded query against a stand-in game.
#include "settings/device_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "core/platform.h"
#include "core/text.h"
#include "settings/controls.h"
#include "settings/game_stand_in.h"
#include "support/temp_dir.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

Controls parsed(const std::u16string& text) {
  Controls c;
  c.parse_device_list(text);
  return c;
}

TEST(DeviceListTest, KeyboardLine) {
  struct Case {
    std::u16string text;
    std::uint32_t player;
  };
  const Case cases[] = {
      {u"keyboard\t0\n", 1},       {u"keyboard\t9\n", 4},         {u"keyboard\t3\r\n", 3},
      {u"keyboard\t-7\n", 1},      {u"keyboard\t2\nkeyboard\t3", 3}, {u"keyboard\n", 1},
      {u"Keyboard\t3\n", 1},       {u"keyboard\t\t 2x\n", 2},     {u"keyboard\t99999999999999\n", 4},
      {u"keyboard\t-99999999999999\n", 1},
  };
  for (const Case& k : cases) EXPECT_EQ(parsed(k.text).keyboard_player, k.player) << wide_to_utf8(k.text);
}

TEST(DeviceListTest, DeviceLines) {
  Controls c = parsed(
      u"device\t2\t0\tPad\tmore\n"    // fields after the 4th ignored
      u"device\t\t1\t0\tPad\n"        // the empty field dropped
      u"device\t1\t0\n"               // three fields: ignored
      u"Device\t1\t0\tPad\n"          // capital D: ignored
      u"\n\n"
      u"device\t1\t3\tXbox Wireless Controller\r\n"  // one CR dropped with the line feed
      u"device\t1\t2\t Spaced \r\r\n"                // fields not trimmed; only one CR dropped
      u"device\t99999999999\t-99999999999\tBig\n"    // numbers saturate
      u"device\tx\t\xE9\t\x1B[31mEsc\x01\n"           // control characters kept as the game sent them
      u"device\t1\t1\tLast");                        // no final line feed
  ASSERT_EQ(c.devices.size(), 7u);
  EXPECT_EQ(c.devices[0].name, u"Pad");
  EXPECT_EQ(c.devices[0].number, 2);
  EXPECT_EQ(c.devices[0].player, 0);
  EXPECT_EQ(device_label(c.devices[0]), u"Pad #2");
  EXPECT_EQ(c.devices[1].number, 1);
  EXPECT_EQ(c.devices[1].name, u"Pad");
  EXPECT_EQ(c.devices[2].name, u"Xbox Wireless Controller");
  EXPECT_EQ(c.devices[2].player, 3);
  EXPECT_EQ(c.devices[3].name, u" Spaced \r");
  EXPECT_EQ(c.devices[4].number, INT_MAX);
  EXPECT_EQ(c.devices[4].player, INT_MIN);
  EXPECT_EQ(c.devices[5].number, 0);
  EXPECT_EQ(c.devices[5].player, 0);
  EXPECT_EQ(c.devices[5].name, u"\x1B[31mEsc\x01");
  EXPECT_EQ(c.devices[6].name, u"Last");
  EXPECT_EQ(c.keyboard_player, 1u);
}

TEST(DeviceListTest, AppendsWithoutReset) {
  Controls c;
  c.devices.push_back(Device{u"Old", 1, 0});
  c.parse_device_list(u"keyboard\t2\n");
  EXPECT_EQ(c.devices.size(), 1u);
  EXPECT_EQ(c.keyboard_player, 2u);
}

TEST(DeviceListTest, ReadLeadingInt) {
  EXPECT_EQ(read_leading_int(u""), 0);
  EXPECT_EQ(read_leading_int(u" \t+12ab"), 12);
  EXPECT_EQ(read_leading_int(u"-3"), -3);
  EXPECT_EQ(read_leading_int(u"- 3"), 0);
  EXPECT_EQ(read_leading_int(u"2147483647"), INT_MAX);
  EXPECT_EQ(read_leading_int(u"2147483648"), INT_MAX);
  EXPECT_EQ(read_leading_int(u"-2147483648"), INT_MIN);
  EXPECT_EQ(read_leading_int(std::u16string(5000, u'9')), INT_MAX);
}

class DeviceQueryTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Project project = test::temp_project(dir);
};

TEST_F(DeviceQueryTest, AnswerAndArguments) {
  // The game sees both arguments, in order, and its standard error is no part
  // of the answer.
  test::write_game(project,
                   "printf 'keyboard\\t2\\n' \n"
                   "for a in \"$@\"; do printf 'device\\t1\\t0\\t%s\\n' \"$a\"; done\n"
                   "echo noise >&2\nexit 3\n");
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  ASSERT_EQ(answer.status, DeviceAnswer::answered);
  Controls c;
  c.parse_device_list(utf8_to_wide(answer.output));
  ASSERT_EQ(c.devices.size(), 2u);
  EXPECT_EQ(c.devices[0].name, u"--list-devices");
  EXPECT_EQ(c.devices[1].name, u"--controls=" + path_text(project.controls_path()));
  EXPECT_EQ(c.keyboard_player, 2u);
}

TEST_F(DeviceQueryTest, SlowAnswerWithinTheBound) {
  test::write_game(project, "sleep 0.3\nprintf 'device\\t1\\t0\\tSlow Pad\\n'\n");
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  EXPECT_EQ(answer.status, DeviceAnswer::answered);
  EXPECT_EQ(answer.output, "device\t1\t0\tSlow Pad\n");
}

TEST_F(DeviceQueryTest, GameThatNeverEndsIsEndedWithItsTree) {
  // The game answers, starts a helper of its own and never ends.
  const std::filesystem::path pid_file = dir / "helper.pid";
  test::write_game(project, "printf 'device\\t1\\t0\\tPad\\ndevice\\t1\\t0\\tHalf'\n"
                            "sleep 60 &\necho $! > '" + pid_file.string() + "'\nwait\n");
  const auto start = std::chrono::steady_clock::now();
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path(), 800);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.status, DeviceAnswer::timed_out);
  EXPECT_EQ(answer.output, "device\t1\t0\tPad\n");  // the cut line is left out
  EXPECT_LT(took, std::chrono::seconds(20));
  const int helper = std::atoi(test::read_bytes(pid_file).c_str());
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));
}

TEST_F(DeviceQueryTest, AnswerEndsWhenTheGameExitsAndItsHelperEndsWithIt) {
  // The game answers in full and exits, leaving a helper that holds its output.
  const std::filesystem::path pid_file = dir / "helper.pid";
  test::write_game(project, "printf 'keyboard\\t2\\ndevice\\t1\\t0\\tPad\\n'\n"
                            "sleep 60 &\necho $! > '" + pid_file.string() + "'\nexit 0\n");
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  EXPECT_EQ(answer.status, DeviceAnswer::answered);
  EXPECT_EQ(answer.output, "keyboard\t2\ndevice\t1\t0\tPad\n");
  EXPECT_EQ(answer.read.keyboard_player, 2u);
  ASSERT_EQ(answer.read.devices.size(), 1u);
  const int helper = std::atoi(test::read_bytes(pid_file).c_str());
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));
}

TEST_F(DeviceQueryTest, CrashIsSaidAndKeepsItsCompleteLines) {
  test::write_game(project, "printf 'device\\t1\\t0\\tPad\\ndevice\\t1\\t0\\tHa'\nkill -SEGV $$\n");
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  EXPECT_EQ(answer.status, DeviceAnswer::crashed);
  EXPECT_EQ(answer.output, "device\t1\t0\tPad\n");
  ASSERT_EQ(answer.read.devices.size(), 1u);
  EXPECT_EQ(answer.read.devices[0].name, u"Pad");
}

// A game that exits with an error before it has listed its keyboard has not
// answered: what it said on standard error comes with the answer, bounded.
// Once the keyboard is listed, the answer stands whatever the exit code.
TEST_F(DeviceQueryTest, ErrorExitBeforeTheKeyboardLineIsNoAnswer) {
  struct Case {
    const char* body;
    DeviceAnswer::Status status;
    int exit_code;
    std::string errors;
    size_t devices;
  };
  const Case cases[] = {
      {"printf 'device\\t1\\t2\\tPad A\\n'\nexit 1\n", DeviceAnswer::failed, 1, "", 1},
      {"echo 'cannot open the display' >&2\nexit 1\n", DeviceAnswer::failed, 1, "cannot open the display\n", 0},
      {"echo 'game: error while loading shared libraries: libSDL2-2.0.so.0' >&2\nexit 127\n", DeviceAnswer::failed,
       127, "game: error while loading shared libraries: libSDL2-2.0.so.0\n", 0},
      {"printf 'keyboard\\t3\\ndevice\\t1\\t2\\tPad A\\n'\necho late >&2\nexit 1\n", DeviceAnswer::answered, 1,
       "late\n", 1},
      {"printf 'device\\t1\\t2\\tPad A\\n'\necho warning >&2\n", DeviceAnswer::answered, 0, "warning\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    test::write_game(project, c.body);
    const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.exit_code, c.exit_code);
    EXPECT_EQ(answer.errors, c.errors);
    EXPECT_EQ(answer.read.devices.size(), c.devices);
  }
  // A game that floods its standard error is held to the bound, and neither
  // stalls on a full pipe nor keeps the query past its end.
  test::write_game(project, "head -c 1000000 /dev/zero | tr '\\0' e >&2\nexit 2\n");
  const auto start = std::chrono::steady_clock::now();
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // well inside the 5 s limit
  EXPECT_EQ(answer.status, DeviceAnswer::failed);
  EXPECT_EQ(answer.errors, std::string(kDeviceErrorsMaxBytes, 'e'));
}

TEST_F(DeviceQueryTest, AnswerPastTheBoundIsRefusedAtOnce) {
  // 400 MB of device lines, then a game that writes without stopping.
  for (const char* body : {"yes \"$(printf 'device\\t1\\t0\\tPad')\" | head -c 419430400\n",
                           "exec yes \"$(printf 'device\\t1\\t0\\tPad')\"\n"}) {
    SCOPED_TRACE(body);
    test::write_game(project, body);
    const auto start = std::chrono::steady_clock::now();
    const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // well inside the 5 s limit
    EXPECT_EQ(answer.status, DeviceAnswer::too_long);
    EXPECT_TRUE(answer.output.empty());
    EXPECT_TRUE(answer.read.devices.empty());
  }
  // Just under the bound (17 000 lines of 15 bytes) is an answer.
  test::write_game(project, "yes \"$(printf 'device\\t1\\t0\\tPad')\" | head -n 17000\n");
  const DeviceAnswer answer = ask_game_for_devices(project.game_exe_path(), project.controls_path());
  EXPECT_EQ(answer.status, DeviceAnswer::answered);
  EXPECT_EQ(answer.read.devices.size(), 17000u);
}

TEST_F(DeviceQueryTest, GameThatCannotStart) {
  // No interpreter line: the system refuses to run it.
  test::write_bytes(project.game_exe_path(), "\x7F" "ELF broken");
  std::filesystem::permissions(project.game_exe_path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(ask_game_for_devices(project.game_exe_path(), project.controls_path()).status, DeviceAnswer::not_started);
  EXPECT_EQ(ask_game_for_devices(dir / "missing", project.controls_path()).status, DeviceAnswer::not_started);
}

}  // namespace
}  // namespace kvl
