/*
 * Turns the command line into Options, or into an error text for the caller to show; the first
 * problem found ends the parse. One pass over the arguments stores simple values at once but sets
 * upstream URLs, the model name and key files aside, because they depend on each other and may
 * come in any order. After the loop these are checked and joined into upstreams, and the
 * directories not yet known are derived. Variables are read only through the function passed in,
 * so the result does not depend on the process environment directly.
 */
#include "cloud_local/options.hpp"
#include "base/try.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace taliro::cloud_local {
namespace {

// Both bounds are allowed. The whole text must be a number: "80x", an empty string and a leading
// blank are all refused, and the decimal sign is a point whatever the locale.
tl::expected<double, std::string> number(const std::string& flag, const std::string& text,
                                         double low, double high) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars accepts "nan" and "inf". A NaN is neither below the low bound nor above the
    // high one, so only the finite test stops it.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
        !std::isfinite(value) || value < low || value > high)
        return tl::unexpected(
            fmt::format("{} needs a number from {} to {}, not \"{}\"", flag, low, high, text));
    return value;
}

// Whitespace at the end is removed because text files usually end in a line break, which would
// otherwise become part of the key. Whitespace in front is kept. An empty file gives an empty key,
// not an error.
tl::expected<std::string, std::string> key_from_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return tl::unexpected("cannot read the key file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    std::string key = text.str();
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    return key;
}

std::filesystem::path default_data_dir(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    // An empty variable counts as unset; otherwise the path would become relative to the working
    // directory.
    if (auto data = environment("XDG_DATA_HOME"); data && !data->empty())
        return std::filesystem::path(*data) / "taliro-cloud-local";
    // Without HOME the directory lies below the current one.
    return std::filesystem::path(environment("HOME").value_or(".")) / ".local" / "share" /
           "taliro-cloud-local";
}

}  // namespace

// Shown for --help and also after a parse error. The defaults are written out by hand here, so a
// changed default needs a change in this text too.
std::string usage() {
    return R"(Usage: taliro-cloud-local [options]
A local stand-in for Taliro Cloud on 127.0.0.1: accounts with a euro ledger, English speech
recognition with PocketSphinx, and an extractive summary or a forwarded chat upstream.

  --port N                       port on 127.0.0.1 (default 0: a free one, printed at start)
  --data DIR                     ledger directory (default $XDG_DATA_HOME/taliro-cloud-local)
  --starting-balance EUR         credit of a new account (default 5)
  --ffmpeg PATH                  ffmpeg program (default: ffmpeg on PATH)
  --max-upload-mb N              largest upload accepted (default 100)
  --chat-upstream URL            OpenAI-compatible base URL for chat, e.g. http://127.0.0.1:8080/v1
  --chat-upstream-model NAME     model name to send there instead of the application's
  --chat-upstream-key-file FILE  its key (or the variable TALIRO_LOCAL_CHAT_UPSTREAM_KEY)
  --transcription-upstream URL   OpenAI-compatible base URL for transcription
  --transcription-upstream-key-file FILE
                                 its key (or TALIRO_LOCAL_TRANSCRIPTION_UPSTREAM_KEY)
  --address-file FILE            write the service's address there once it serves (removed at exit)
  --control-file FILE            write a token there (owner-only) with which POST /control/upstreams
                                 changes the upstreams while the service runs (removed at exit)
  --until-stdin-closes           stop when standard input ends (the application that started the
                                 service holds the other end)

Once it serves, it prints "listening on URL" on standard output.
)";
}

tl::expected<Options, std::string> parse_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const char*)>& environment) {
    Options options;
    // Judged only after the loop, so that --chat-upstream-model may stand before --chat-upstream.
    std::optional<std::string> chat_url, chat_model, chat_key_file, transcription_url,
        transcription_key_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        // Parsing goes on after this flag, so a wrong option beside --help is still reported as an
        // error. Flags without a value must be handled above the line that takes the next
        // argument, or they would swallow it.
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            continue;
        }
        if (flag == "--until-stdin-closes") {
            options.until_stdin_closes = true;
            continue;
        }
        // Comes before the value is looked at, and before the general unknown-option error, to
        // tell the user where keys belong. The -key-file flags pass, since they end in "-file".
        if (flag.ends_with("-key") || flag.find("-key=") != std::string::npos)
            return tl::unexpected(flag +
                                  ": keys are read from a file or an environment variable, "
                                  "never from the command line");
        // At the last argument a flag without its value and an unknown flag look the same, hence
        // the double wording.
        if (i + 1 >= args.size()) return tl::unexpected("unknown option or missing value: " + flag);
        // Taken as it stands, even if it begins with dashes. When a flag is repeated, the later
        // value replaces the earlier one.
        const std::string& value = args[++i];
        if (flag == "--port") {
            TALIRO_TRY(auto port, number(flag, value, 0, 65535));
            options.port = static_cast<int>(port);
        } else if (flag == "--data") {
            options.data_dir = value;
        } else if (flag == "--address-file") {
            options.address_file = value;
        } else if (flag == "--control-file") {
            options.control_file = value;
        } else if (flag == "--starting-balance") {
            TALIRO_TRY(auto euros, number(flag, value, 0, 100000));
            // Rounded, not cut off: many decimal amounts have no exact double, and the product can
            // fall just short of the whole number meant.
            options.settings.starting_credit = std::llround(euros * kMicrosPerEuro);
        } else if (flag == "--ffmpeg") {
            options.settings.ffmpeg = value;
        } else if (flag == "--max-upload-mb") {
            TALIRO_TRY(auto megabytes, number(flag, value, 1, 4096));
            // The fraction goes before the multiplication, so 1.9 means 1. The lower bound of 1
            // keeps the limit from becoming zero.
            options.settings.max_upload_bytes = static_cast<std::size_t>(megabytes) * kMiB;
        } else if (flag == "--chat-upstream") {
            chat_url = value;
        } else if (flag == "--chat-upstream-model") {
            chat_model = value;
        } else if (flag == "--chat-upstream-key-file") {
            chat_key_file = value;
        } else if (flag == "--transcription-upstream") {
            transcription_url = value;
        } else if (flag == "--transcription-upstream-key-file") {
            transcription_key_file = value;
        } else {
            return tl::unexpected("unknown option: " + flag);
        }
    }

    // Shared by both upstreams. Without a URL the result is empty and the key file is not even
    // opened. The reference captures are fine, as it is called only within this function.
    const auto upstream =
        [&](const std::optional<std::string>& url, const std::optional<std::string>& key_file,
            const char* variable) -> tl::expected<std::optional<Upstream>, std::string> {
        if (!url) return std::optional<Upstream>();
        if (auto problem = base_url_problem(*url)) return tl::unexpected(*problem);
        Upstream out{*url, environment(variable).value_or(std::string()), std::nullopt};
        // A key file takes the place of the variable's value, and one that cannot be read fails
        // the parse instead of falling back to the variable. With neither, the key is an empty
        // string.
        if (key_file) {
            TALIRO_TRY(out.key, key_from_file(*key_file));
        }
        return out;
    };
    // A model name with nowhere to send it would be dropped without a word.
    if (chat_model && !chat_url)
        return tl::unexpected(
            std::string("--chat-upstream-model names a model of the chat "
                        "upstream, so it needs --chat-upstream as well"));
    // The test above has made sure that a URL is present by now.
    if (chat_model && chat_model->empty())
        return tl::unexpected(std::string("--chat-upstream-model needs a model name"));
    TALIRO_TRY(auto chat, upstream(chat_url, chat_key_file, kChatKeyVariable));
    TALIRO_TRY(auto transcription,
               upstream(transcription_url, transcription_key_file, kTranscriptionKeyVariable));
    options.settings.chat_upstream = chat;
    // Set here because the shared lambda knows no model, and transcription has no such flag. With
    // no name given it stays empty.
    if (options.settings.chat_upstream) options.settings.chat_upstream->model = chat_model;
    options.settings.transcription_upstream = transcription;

    // An empty --data is treated like a missing one.
    if (options.data_dir.empty()) options.data_dir = default_data_dir(environment);
    // Must follow the line above, as it builds on the final data directory. The program empties
    // this directory at every start, so nothing lasting may be kept in it.
    options.settings.scratch_dir = options.data_dir / "uploads";
    return options;
}

}  // namespace taliro::cloud_local
