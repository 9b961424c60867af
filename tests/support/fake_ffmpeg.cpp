/*
 * Writes a bash script that takes ffmpeg's place and records its calls in a log beside it, which
 * calls() reads back.
 */
#include "support/fake_ffmpeg.hpp"

#include <fstream>
#include <sstream>

namespace taliro::testing {

FakeFfmpeg::FakeFfmpeg(std::string_view body) {
    const auto script = m_dir / "ffmpeg";
    std::ostringstream text;
    // The call is logged before the lines are counted, so the first call sees 1.
    text << "#!/bin/bash\n"
         << "log='" << (m_dir / "calls.log").string() << "'\n"
         << "printf '%s\\n' \"$*\" >> \"$log\"\n"
         << "call=$(wc -l < \"$log\")\n"
         << body << "\n";
    write_bytes(script, text.str());
    std::filesystem::permissions(script, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
}

std::vector<std::string> FakeFfmpeg::calls() const {
    std::vector<std::string> calls;
    // Before the first call there is no log, and the result is empty.
    std::ifstream log(m_dir / "calls.log");
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
}

}  // namespace taliro::testing
