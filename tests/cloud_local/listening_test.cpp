#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cloud_local/service_fixture.hpp"

namespace taliro::cloud_local {
namespace {

using testing::RunningService;

// How another program of the same user may open a socket on the service's port.
enum class Reuse { None, Address, Port };

// Binds a new socket to 127.0.0.1:`port` with the given option; answers the errno of a bind that
// failed, or 0 when it succeeded.
int bind_beside(int port, Reuse reuse) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return errno;
    const int yes = 1;
    if (reuse != Reuse::None)
        ::setsockopt(fd, SOL_SOCKET, reuse == Reuse::Port ? SO_REUSEPORT : SO_REUSEADDR, &yes,
                     sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = bound == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Another listener on the service's port would take part of its connections, and a request routed
// to it would wait for an answer that never comes.
TEST(ListeningTest, NoOtherSocketCanBindTheServicesPort) {
    RunningService service;
    for (const auto& [name, reuse] :
         {std::pair{"no option", Reuse::None}, std::pair{"SO_REUSEADDR", Reuse::Address},
          std::pair{"SO_REUSEPORT", Reuse::Port}}) {
        SCOPED_TRACE(name);
        const int error = bind_beside(service.port(), reuse);
        EXPECT_EQ(error, EADDRINUSE) << std::strerror(error);
    }
    EXPECT_TRUE(service.client().Get("/v1/models"));
}

TEST(ListeningTest, ASecondServiceOnTheSamePortIsRefusedClearly) {
    RunningService first;
    taliro::testing::TempDir dir;
    auto ledger = Ledger::open(dir / "ledger.sqlite3");
    ASSERT_TRUE(ledger) << ledger.error();
    RecognizerSource no_recognizer(nullptr);
    const auto second = LocalCloud::bind(ServiceSettings{.scratch_dir = dir.path()}, **ledger,
                                         no_recognizer, first.port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "port " + std::to_string(first.port()) + " on 127.0.0.1 is not free");
}

}  // namespace
}  // namespace taliro::cloud_local
