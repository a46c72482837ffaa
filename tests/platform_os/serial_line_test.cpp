/*
 * Opens a pseudo-terminal in place of hardware and checks its settings, then checks the error text
 * for a plain file and a missing device.
 */
#include "platform/os/serial_line.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace os = quillon::os;

TEST(SerialLine, PseudoTerminalOpensRaw) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other side can be opened only once access is granted and the lock released.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string err;
  const int fd = os::OpenRawSerialLine(::ptsname(master), &err);
  ASSERT_GE(fd, 0) << err;
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  // Canonical mode would hold bytes back until a line end, and echo would return them to the
  // sender.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "binary frames must pass untouched";
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  ::close(fd);
  ::close(master);
}

TEST(SerialLine, RefusesWhatIsNoSerialLine) {
  const ScopedTempDir folder("quillon-serial");
  const std::string path = (folder / "plain-file").string();
  std::ofstream(path) << "x";
  std::string err;
  EXPECT_EQ(os::OpenRawSerialLine(path, &err), -1);
  EXPECT_NE(err.find("not a serial line"), std::string::npos) << err;

  // The text still holds the first failure, so finding the new path proves it was rewritten.
  EXPECT_EQ(os::OpenRawSerialLine("/nonexistent/ttyACM9", &err), -1);
  EXPECT_NE(err.find("/nonexistent/ttyACM9"), std::string::npos) << err;
}
