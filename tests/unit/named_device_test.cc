/*
 * Opens text files whose paths name devices, such as KYBD: or COM1:, and checks which modes they
 * take, how lines end, what the end test answers and which failure a refusal gives. The fixture
 * builds TextFiles on a FakeHost: a test sets up the host, drives the files by channel number,
 * then compares answers, failures and what reached the host. The last two tests call the option
 * parsers alone, with no host.
 */
#include <gtest/gtest.h>

#include "failures/failure.h"
#include "tests/support/failure_of.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"
#include "textfile/named_device_options.h"
#include "textfile/text_file.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using host::Port;

class NamedDeviceFileTest : public ::testing::Test {
 protected:
  // Members are built in the order declared, so the host must stand before the files constructed
  // from it; it is also destroyed after them.
  FakeHost host;
  TextFiles files{host};
};

struct ModeCase {
  const char* name;
  std::string path;
  FileMode mode;
  // Empty when the opening must succeed.
  std::optional<FailureCode> failure;
};

class DeviceModeTest : public NamedDeviceFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DeviceModeTest, OpensInTheModesItTakes) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(failure_of([&] { files.open_file(c.path, 1, c.mode); }), c.failure);
}

// LPT1:FAST stands here twice: for output its options are refused as BadFileName, but for input
// the answer is BadFileMode, so the mode must be judged before the options.
INSTANTIATE_TEST_SUITE_P(
    Modes, DeviceModeTest,
    ::testing::Values(ModeCase{"keyboard_input", "KYBD:", FileMode::Input, std::nullopt},
                      ModeCase{"keyboard_output", "KYBD:", FileMode::Output, FailureCode::BadFileMode},
                      ModeCase{"screen_output", "SCRN:", FileMode::Output, std::nullopt},
                      ModeCase{"screen_input", "SCRN:", FileMode::Input, FailureCode::BadFileMode},
                      ModeCase{"screen_append", "SCRN:", FileMode::Append, FailureCode::BadFileMode},
                      ModeCase{"console_output", "CONS:", FileMode::Output, std::nullopt},
                      ModeCase{"console_input", "cons:", FileMode::Input, FailureCode::BadFileMode},
                      ModeCase{"printer_output", "LPT2:", FileMode::Output, std::nullopt},
                      ModeCase{"printer_bin", "LPT3: bin ", FileMode::Output, std::nullopt},
                      ModeCase{"printer_bad_options", "LPT1:FAST", FileMode::Output, FailureCode::BadFileName},
                      ModeCase{"printer_mode_before_options", "LPT1:FAST", FileMode::Input, FailureCode::BadFileMode},
                      ModeCase{"serial_append", "COM2:", FileMode::Append, std::nullopt},
                      ModeCase{"serial_bad_options", "COM1:9601", FileMode::Input, FailureCode::BadFileName},
                      ModeCase{"pipe_input", "PIPE:", FileMode::Input, FailureCode::DeviceUnavailable},
                      ModeCase{"pipe_output", "PIPE:", FileMode::Output, FailureCode::DeviceUnavailable}),
    case_name);

TEST_F(NamedDeviceFileTest, KeyboardFieldsEndAtACrAlone) {
  host.port_input[Port::Keyboard] = "AB\r\nCD\r";
  // Text after the colon does not keep the keyboard from opening, unlike bad options on a printer
  // or serial port.
  files.open_file("KYBD: ANYTHING", 1, FileMode::Input);
  EXPECT_EQ(files.read_field(1), "AB");
  EXPECT_EQ(files.read_field(1), "CD");  // the LF left behind is dropped inside the next field
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), FailureCode::IllegalFunctionCall);
}

TEST_F(NamedDeviceFileTest, ScreenAndSerialLinesEndWithACrAlone) {
  files.open_file("SCRN:", 1, FileMode::Output);
  files.open_file("COM1:", 2, FileMode::Output);
  files.open_file("LPT1:", 3, FileMode::Output);
  // The same two calls go to each channel, so the differing ends seen below, a CR alone or CR and
  // LF for the printer, come from the device.
  for (const int channel : {1, 2, 3}) {
    files.write_text(channel, "LINE");
    files.write_line_end(channel);
  }
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), FailureCode::IllegalFunctionCall);
  EXPECT_EQ(failure_of([&] { files.at_end(3); }), FailureCode::IllegalFunctionCall);
  files.close_all();
  EXPECT_EQ(host.port_output[Port::Screen], "LINE\r");
  EXPECT_EQ(host.port_output[Port::Com1], "LINE\r");
  EXPECT_EQ(host.port_output[Port::Lpt1], "LINE\r\n");
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(NamedDeviceFileTest, ConsoleWritesToStandardOutputWithoutFF) {
  files.open_file("CONS:", 1, FileMode::Output);
  // The literal is split because a hex escape takes all hex digits that follow it: in one piece,
  // \xffB would be a single escape.
  files.write_text(1, "A\xff"
                      "B");
  files.write_line_end(1);
  EXPECT_EQ(host.output, "AB\r\n");
  // What one request writes goes out in one piece.
  EXPECT_EQ(host.console_writes, (std::vector<std::string>{"AB", "\r\n"}));
  // The console answers the end test with BadFileMode, where the screen and printer answer
  // IllegalFunctionCall; a read fails with yet another code.
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), FailureCode::BadFileMode);
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), FailureCode::InputPastEndOfFile);
}

TEST_F(NamedDeviceFileTest, SerialPortEndTestIsWhetherAByteWaits) {
  host.port_input[Port::Com1] = "X\r";
  files.open_file("COM1:9600,N,8,1", 1, FileMode::Input);
  EXPECT_EQ(host.serial_settings, (host::SerialSettings{9600, 'N', 8, 1}));
  // Two bytes wait here, so this is not the end; the read takes X and its CR, nothing is left, and
  // the same test then answers true.
  EXPECT_FALSE(files.at_end(1));
  EXPECT_EQ(files.read_field(1), "X");
  EXPECT_TRUE(files.at_end(1));
}

TEST_F(NamedDeviceFileTest, SerialPortOpenOnceAtATime) {
  files.open_file("COM1:", 1, FileMode::Input);
  EXPECT_EQ(failure_of([&] { files.open_file("COM1:", 2, FileMode::Output); }), FailureCode::FileAlreadyOpen);
  files.open_file("COM2:", 2, FileMode::Output);
}

TEST_F(NamedDeviceFileTest, SerialPortBuffersComeFromSystemMemory) {
  const std::pair<host::MemoryAnswer, FailureCode> answers[] = {
      {host::MemoryAnswer::Exhausted, FailureCode::OutOfMemory},
      {host::MemoryAnswer::ArenaDamaged, FailureCode::DOSMemoryArenaError},
      {host::MemoryAnswer::Refused, FailureCode::FarHeapCorrupt},
  };
  for (const auto& [answer, failure] : answers) {
    host.port_memory = answer;
    // Each turn uses the same port and channel, so a failed opening must leave both free, or the
    // next turn could meet a different failure.
    EXPECT_EQ(failure_of([&] { files.open_file("COM2:", 1, FileMode::Input); }), failure);
  }
}

TEST_F(NamedDeviceFileTest, DeviceThatCannotBeHadIsUnavailable) {
  host.missing_ports = {Port::Screen};
  EXPECT_EQ(failure_of([&] { files.open_file("SCRN:", 1, FileMode::Output); }), FailureCode::DeviceUnavailable);
}

TEST(SerialOptionsTest, PartsMayBeLeftOut) {
  EXPECT_EQ(parse_serial_options(""), host::SerialSettings{});
  EXPECT_EQ(parse_serial_options("1200"), (host::SerialSettings{1200, {}, {}, {}}));
  EXPECT_EQ(parse_serial_options(",E"), (host::SerialSettings{{}, 'E', {}, {}}));
  // Blanks around a part are dropped, and the letter is raised to upper case.
  EXPECT_EQ(parse_serial_options(" 300 , o , 7 , 2 "), (host::SerialSettings{300, 'O', 7, 2}));
  EXPECT_FALSE(parse_serial_options("9600,N,8,1,X"));
  EXPECT_FALSE(parse_serial_options("FAST"));
  EXPECT_FALSE(parse_serial_options(",Q"));
  // Parts left out still hold their places: 9 is refused as the third part, and 3 below as the
  // fourth.
  EXPECT_FALSE(parse_serial_options(",,9"));
  EXPECT_FALSE(parse_serial_options(",,,3"));
}

TEST(PrinterOptionsTest, BlanksOrBin) {
  EXPECT_TRUE(printer_options_valid(""));
  EXPECT_TRUE(printer_options_valid("   "));
  EXPECT_TRUE(printer_options_valid(" BiN "));
  // The word must be whole, with blanks only around it.
  EXPECT_FALSE(printer_options_valid("BINARY"));
  EXPECT_FALSE(printer_options_valid("B IN"));
}

}  // namespace
}  // namespace tolmar::testing
