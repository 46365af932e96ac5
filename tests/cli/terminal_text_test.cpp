// Names reach a terminal with their control bytes shown, and a pipe byte for byte.
#include "TerminalText.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace gta3::cli {
namespace {

class Descriptors {
public:
    ~Descriptors() {
        for (int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
};

TEST(TerminalText, ControlBytesEscapedOnATerminalOnly) {
    Descriptors open;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    open.fds = {master, slave, pipeFds[0], pipeFds[1]};

    constexpr char kName[] = "road\x1B]0;owned\x07\x7F\x01\x1F ok \xE9";
    const std::string name(kName, sizeof kName - 1);
    EXPECT_EQ(ForOutput(name, slave), "road\\x1B]0;owned\\x07\\x7F\\x01\\x1F ok \xE9");
    EXPECT_EQ(ForOutput(name, pipeFds[1]), name);
    EXPECT_TRUE(IsTerminal(slave));
    EXPECT_FALSE(IsTerminal(pipeFds[1]));
}

}  // namespace
}  // namespace gta3::cli
