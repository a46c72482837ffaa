#include "platform/os/serial_line.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace os = quillon::os;

TEST(SerialLine, PseudoTerminalOpensRaw) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string err;
  const int fd = os::OpenRawSerialLine(::ptsname(master), &err);
  ASSERT_GE(fd, 0) << err;
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "binary frames must pass untouched";
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  ::close(fd);
  ::close(master);
}

TEST(SerialLine, RefusesWhatIsNoSerialLine) {
  char path[] = "/tmp/quillon-serial-XXXXXX";
  const int tmp = ::mkstemp(path);
  ASSERT_GE(tmp, 0);
  ::close(tmp);
  std::string err;
  EXPECT_EQ(os::OpenRawSerialLine(path, &err), -1);
  EXPECT_NE(err.find("not a serial line"), std::string::npos) << err;
  ::unlink(path);

  EXPECT_EQ(os::OpenRawSerialLine("/nonexistent/ttyACM9", &err), -1);
  EXPECT_NE(err.find("/nonexistent/ttyACM9"), std::string::npos) << err;
}
