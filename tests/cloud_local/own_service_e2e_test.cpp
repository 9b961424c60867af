/*
 * Lets LocalCloudService start real programs and checks what the application and other users of
 * the service see of them. One test gives a TestCore a shell script as its service and reads the
 * single event that start-up leaves behind. The other points two LocalCloudService objects at one
 * runtime directory, whose address file names the running service. Destroying the object that
 * started a service stops it, so the order of the resets matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "platform/http_client.hpp"
#include "platform/local_cloud_service.hpp"
#include "support/local_cloud_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// A stand-in for the service's program: a shell script with `body`, given the service's arguments.
fs::path service_script(const fs::path& dir, const std::string& name, const std::string& body) {
    auto script = dir / name;
    // The unnamed stream closes at the end of this statement; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::unique_ptr<LocalCloudService> own_service(const fs::path& program, const fs::path& runtime) {
    fs::create_directories(runtime);
    return std::make_unique<LocalCloudService>(
        LocalCloudServiceOptions{.program = program, .runtime_dir = runtime});
}

// Gives an empty string when the file is missing or empty, so a comparison with a URL fails
// instead of throwing.
std::string address_in(const fs::path& runtime) {
    std::ifstream in(LocalCloudService::address_file_in(runtime));
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(OwnLocalServiceTest, StartUpRegistrationWaitsUntilTheServiceServesAndReportsOneThatNeverDoes) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        bool ready;
        const char* error_part;
    };
    // In the slow case exec puts the service in the shell's place under the same process id, and
    // "$@" hands its arguments on unchanged. The broken case exits without ever serving.
    const std::vector<Case> cases = {
        // Loading the speech model on a busy machine: the page stays at "Connecting…".
        {"slow", "sleep 3\nexec " TALIRO_CLOUD_LOCAL_EXECUTABLE " \"$@\"", true, ""},
        {"broken", "echo 'no speech model here' >&2\nexit 1", false,
         "The local cloud service could not be reached: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own runtime directory, such as slow-runtime, so it cannot meet an
        // address file from the other.
        testing::TestCore core(StartMode::Application,
                               own_service(service_script(dir.path(), c.name, c.body),
                                           dir / (std::string(c.name) + "-runtime")));
        core.core().start_background_work();
        core.core().wait_idle();
        const auto events = core.events().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, c.ready ? "cloud-ready" : "cloud-error");
        if (c.ready) {
            EXPECT_EQ(core.ok("cloud_status")["balance_display_eur"], 5.0);
        } else {
            const std::string text = events[0].second.get<std::string>();
            EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
            // The message must also name the early exit as the cause, not just say that the
            // service is unreachable.
            EXPECT_NE(text.find("stopped before it served"), std::string::npos) << text;
        }
    }
}

TEST(OwnLocalServiceTest, ProcessesOfOneUserShareOneServiceAndStartAnotherWhenItHasGone) {
    testing::TempDir dir;
    const auto runtime = dir / "runtime";
    auto first = own_service(TALIRO_CLOUD_LOCAL_EXECUTABLE, runtime);
    auto second = own_service(TALIRO_CLOUD_LOCAL_EXECUTABLE, runtime);

    // Both ask at once: one starts the service while the other waits for it under the lock.
    auto first_url = std::async(std::launch::async, [&] { return first->base_url(); });
    auto second_url = std::async(std::launch::async, [&] { return second->base_url(); });
    // Both results are collected before any check, so neither thread still uses first or second
    // when they are reset below.
    const auto a = first_url.get(), b = second_url.get();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(address_in(runtime), *a);
    EXPECT_TRUE(testing::service_answers(*a));

    // Whichever started it stops it when it goes; the other then finds no service that answers
    // and starts its own.
    first.reset();
    const auto after_first = second->base_url();
    ASSERT_TRUE(after_first) << after_first.error();
    EXPECT_TRUE(testing::service_answers(*after_first));
    EXPECT_EQ(address_in(runtime), *after_first);

    // The service now running was started by second, so this reset must stop it and take the
    // address file away.
    second.reset();
    EXPECT_FALSE(testing::service_answers(*after_first));
    EXPECT_FALSE(fs::exists(LocalCloudService::address_file_in(runtime)));
}

}  // namespace
}  // namespace taliro
