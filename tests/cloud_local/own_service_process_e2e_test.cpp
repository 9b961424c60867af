#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/http_client.hpp"
#include "platform/local_cloud_service.hpp"
#include "support/executable.hpp"
#include "support/headless_session.hpp"
#include "support/local_cloud_process.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// The environment of a build whose default cloud is its own service: a Secret Service for the
// key, and no TALIRO_SIDECAR_BASE.
std::map<std::string, std::optional<std::string>> own_service_environment() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr)
        throw std::runtime_error("run this suite under tests/services/with-keyring");
    return {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TALIRO_SIDECAR_BASE", std::nullopt}};
}

std::string read_first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The child of `parent` that runs the local service, or -1.
pid_t service_child_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = [&] {
            std::ifstream in(entry.path() / "stat");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const auto name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.find("(taliro-cloud-lo") == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + name_end + 2, "%c %d", &state, &ppid) == 2 && ppid == parent)
            return std::stoi(name);
    }
    return -1;
}

// Whether `pid` still runs; a zombie has ended.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(in), {});
    return !text.empty() && text[text.rfind(')') + 2] != 'Z';
}

TEST(OwnServiceProcessTest, ACallBesideTheApplicationUsesItsServiceWhichEndsWhenTheAppIsKilled) {
    testing::TempDir root;
    const auto env = own_service_environment();
    testing::HeadlessSession app(root.path(), env);
    const auto registered = app.request("cloud_ensure_registered");
    ASSERT_TRUE(registered.contains("ok")) << registered.dump() << app.standard_error();

    const auto address_file = LocalCloudService::address_file_in(root / "runtime");
    const std::string base_url = read_first_line(address_file);
    const pid_t service = service_child_of(app.pid());
    ASSERT_GT(service, 0) << "the application started no service";
    ASSERT_TRUE(testing::service_answers(base_url));

    // A second process of the user finds the running service instead of starting one of its own,
    // which would have written its address and removed it again when it ended.
    const auto beside = testing::run_app(root.path(), {"invoke", "cloud_status"}, {}, env);
    ASSERT_EQ(beside.exit_code, 0) << beside.stdout_data << beside.stderr_data;
    EXPECT_EQ(nlohmann::json::parse(beside.stdout_data)["install_id"],
              registered["ok"]["install_id"]);
    EXPECT_EQ(read_first_line(address_file), base_url);

    app.kill();
    for (int i = 0; i < 200 && running(service); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running(service)) << "the service outlived the killed application";
    EXPECT_FALSE(testing::service_answers(base_url));
    EXPECT_FALSE(fs::exists(address_file));
}

}  // namespace
}  // namespace taliro
