#include "cloud_local/server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/try.hpp"
#include "cloud_local/accounts.hpp"
#include "cloud_local/chat.hpp"
#include "cloud_local/control.hpp"
#include "cloud_local/tokens.hpp"
#include "cloud_local/transcript_formats.hpp"
#include "cloud_local/transcription.hpp"
#include "cloud_local/upload.hpp"
#include "cloud_local/waiting_client.hpp"

namespace taliro::cloud_local {
namespace {

// Text fields of a form are short; anything longer is not a field this service reads.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
constexpr const char* kSessionPattern = "([0-9a-f]{32})";
// Logged for a request whose client went away before its answer was written.
constexpr int kClientGone = 499;

// What the log line of the request this worker thread serves tells beyond the response: when it
// began, whose it is, and how it ended when that differs from the status sent. cpp-httplib serves
// a request on one thread from reading it to logging it.
struct RequestNote {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string account;
    std::optional<int> outcome;
};
thread_local RequestNote t_request;

// The path as logged: the secret parts of the payment and statement addresses left out, and
// nothing that could break the line.
std::string loggable_path(std::string_view path) {
    constexpr std::size_t kLongest = 200;
    std::string out;
    std::size_t hex_run = 0;
    for (const char c : path.substr(0, kLongest)) {
        hex_run = std::isxdigit(static_cast<unsigned char>(c)) ? hex_run + 1 : 0;
        out.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
        if (hex_run == 32) out.replace(out.size() - 32, 32, "…");
    }
    return out;
}

void send(httplib::Response& response, Reply reply) {
    response.status = reply.status;
    response.set_content(std::move(reply.body), reply.content_type.c_str());
}

// Answers with a chunked body that `provider` writes. The connection ends with the answer: the
// openai client on Debian's Node.js 18 (node-fetch) takes a chunked answer on a connection kept
// for the next request as cut short, though its body ends properly.
void send_chunked(httplib::Response& response, const std::string& content_type,
                  httplib::ContentProviderWithoutLength provider) {
    response.set_header("Connection", "close");
    response.set_chunked_content_provider(content_type, std::move(provider));
}

// Writes a streamed answer as it is made; the request is logged as left when the client went
// away before its end.
void send(httplib::Response& response, StreamedReply reply) {
    send_chunked(response, reply.content_type,
                 [produce = std::move(reply.produce)](std::size_t, httplib::DataSink& sink) {
                     const bool whole = produce([&sink](std::string_view piece) {
                         return sink.write(piece.data(), piece.size());
                     });
                     if (!whole) {
                         t_request.outcome = kClientGone;
                         return false;
                     }
                     sink.done();
                     return true;
                 });
}

// Writes an answer whose charge waits for its delivery, with its length announced as for any
// whole answer. The charge comes before the last byte, as a streamed answer's comes before the end
// of its chunks; a client gone before is logged as left and gives back what was held at once.
void send(httplib::Response& response, ChargedReply answer) {
    response.status = answer.reply.status;
    auto body = std::make_shared<std::string>(std::move(answer.reply.body));
    auto written = std::make_shared<std::function<void()>>(std::move(answer.written));
    response.set_content_provider(
        body->size(), answer.reply.content_type,
        [body, written](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string_view rest = std::string_view(*body).substr(offset, length);
            const std::string_view last = rest.substr(rest.empty() ? 0 : rest.size() - 1);
            if (!sink.write(rest.data(), rest.size() - last.size())) {
                t_request.outcome = kClientGone;
                *written = nullptr;
                return false;
            }
            std::exchange(*written, nullptr)();
            return sink.write(last.data(), last.size());
        });
}

void send(httplib::Response& response, Answer answer) {
    std::visit([&response](auto&& reply) { send(response, std::move(reply)); }, std::move(answer));
}

// A request whose body is refused unread: the connection cannot carry another request after it.
void refuse(httplib::Response& response, Reply reply) {
    response.set_header("Connection", "close");
    send(response, std::move(reply));
}

Reply too_large(std::size_t limit) {
    return error_reply(413, fmt::format("The request body is larger than the {} MiB this service "
                                        "accepts.",
                                        limit / kMiB));
}

std::optional<std::size_t> declared_length(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) return std::nullopt;
    try {
        return std::stoull(request.get_header_value("Content-Length"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Receives a multipart form, the "file" part straight into a scratch file.
struct FormReceiver {
    const std::filesystem::path& scratch_dir;
    std::size_t max_bytes;
    UploadedForm form;
    // Counted as the body arrives: a chunked upload declares no length beforehand.
    std::size_t received = 0;
    bool too_large = false;
    std::ofstream file;
    std::string* field = nullptr;
    std::string failure;

    bool start_part(const httplib::MultipartFormData& part) {
        field = nullptr;
        if (file.is_open()) file.close();
        if (part.name == "file") {
            if (form.file) return fail("the form has more than one \"file\" part");
            auto name = random_hex(16);
            if (!name) return fail(name.error());
            form.file.emplace(UploadedFile{part.filename, part.content_type,
                                           ScratchFile(scratch_dir / ("upload-" + *name))});
            file.open(form.file->stored.path(), std::ios::binary);
            return file.is_open() || fail("the upload could not be stored");
        }
        form.fields.emplace_back(part.name, std::string());
        field = &form.fields.back().second;
        return true;
    }

    bool receive(const char* data, std::size_t size) {
        received += size;
        if (received > max_bytes) {
            too_large = true;
            return false;
        }
        if (file.is_open()) {
            file.write(data, static_cast<std::streamsize>(size));
            return file.good() || fail("the upload could not be stored");
        }
        if (field == nullptr) return true;
        if (field->size() + size > kMaxFieldBytes)
            return fail("the field \"" + form.fields.back().first + "\" is too long");
        field->append(data, size);
        return true;
    }

    bool fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
        return false;
    }
};

}  // namespace

struct LocalCloud::Impl {
    ServiceSettings settings;
    Ledger& ledger;
    Accounts accounts;
    UpstreamSwitch upstreams;
    Transcription transcription;
    Chat chat;
    httplib::Server http;
    int port = 0;
    int listening_socket = -1;

    Impl(ServiceSettings s, Ledger& l, RecognizerSource& recognizer)
        : settings(std::move(s)),
          ledger(l),
          accounts(settings, ledger),
          upstreams(Upstreams{settings.transcription_upstream, settings.chat_upstream}),
          transcription(settings, ledger, upstreams, recognizer),
          chat(ledger, upstreams) {}

    // The install id of the request's bearer key, or the 401 to answer.
    tl::expected<std::string, Reply> authenticate(const httplib::Request& request) {
        const std::string header = request.get_header_value("Authorization");
        // The scheme's name is case-insensitive, as in every HTTP authentication scheme.
        constexpr std::string_view kBearer = "bearer ";
        const auto scheme = std::string_view(header).substr(0, kBearer.size());
        const bool is_bearer =
            scheme.size() == kBearer.size() &&
            std::equal(scheme.begin(), scheme.end(), kBearer.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            });
        if (!is_bearer)
            return tl::unexpected(error_reply(401,
                                              "This request needs the key issued at "
                                              "registration, as \"Authorization: Bearer <key>\"."));
        auto install_id = ledger.account_for_key(std::string_view(header).substr(kBearer.size()));
        if (!install_id) return tl::unexpected(ledger_failure(install_id.error()));
        if (!*install_id)
            return tl::unexpected(error_reply(
                401,
                "This key is not known to the local cloud service. Register again (restart "
                "Taliro Companion) to get a new key."));
        t_request.account = **install_id;
        return **install_id;
    }

    template <typename Handler>
    auto authenticated(Handler handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            auto install_id = authenticate(request);
            send(response, install_id ? handler(request, *install_id) : install_id.error());
        };
    }

    void transcribe(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
        auto install_id = authenticate(request);
        if (!install_id) return refuse(response, install_id.error());
        if (!request.is_multipart_form_data())
            return refuse(response, error_reply(400,
                                                "The audio must be sent as a "
                                                "multipart/form-data upload."));
        if (declared_length(request).value_or(0) > settings.max_upload_bytes)
            return refuse(response, too_large(settings.max_upload_bytes));

        FormReceiver receiver{settings.scratch_dir, settings.max_upload_bytes};
        const bool received = reader(
            [&](const httplib::MultipartFormData& part) { return receiver.start_part(part); },
            [&](const char* data, std::size_t size) { return receiver.receive(data, size); });
        if (receiver.file.is_open()) receiver.file.close();
        if (!received) {
            if (receiver.too_large || response.status == 413)
                return refuse(response, too_large(settings.max_upload_bytes));
            return refuse(response, error_reply(400, "The multipart upload is malformed: " +
                                                         (receiver.failure.empty()
                                                              ? std::string("it could not be read")
                                                              : receiver.failure) +
                                                         "."));
        }
        auto accepted = transcription.accept(*install_id, std::move(receiver.form));
        if (!accepted) return send(response, std::move(accepted.error()));
        std::shared_ptr<AcceptedTranscription> work = std::move(*accepted);
        send_chunked(
            response, std::string(transcript_content_type(work->format())),
            [this, work](std::size_t, httplib::DataSink& sink) { return deliver(*work, sink); });
    }

    // Writes the transcription's answer, and charges it only once it has been written: a client
    // that went away meanwhile pays nothing.
    bool deliver(AcceptedTranscription& work, httplib::DataSink& sink) {
        const Heartbeat heartbeat =
            allows_leading_blanks(work.format()) ? Heartbeat::Blanks : Heartbeat::None;
        auto reply = answer_while_client_waits(
            sink, heartbeat, [&](std::stop_token stop) { return work.run(stop); });
        if (!reply || !sink.write(reply->body.data(), reply->body.size())) {
            work.release();
            t_request.outcome = kClientGone;
            return false;
        }
        t_request.outcome = reply->status;
        if (reply->status != 200) {
            work.release();
        } else if (auto charged = work.settle(); !charged) {
            log("the delivered transcription could not be charged: " + charged.error());
        }
        sink.done();
        return true;
    }

    void log(const std::string& line) const {
        if (settings.log_line) return settings.log_line(line);
        std::fprintf(stderr, "taliro-cloud-local: %s\n", line.c_str());
    }

    void complete(const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& reader) {
        auto install_id = authenticate(request);
        if (!install_id) return refuse(response, install_id.error());
        if (request.is_multipart_form_data())
            return refuse(response, error_reply(400, "The chat request must be a JSON body."));
        if (declared_length(request).value_or(0) > settings.max_chat_bytes)
            return refuse(response, too_large(settings.max_chat_bytes));
        std::string body;
        bool oversize = false;
        const bool received = reader([&](const char* data, std::size_t size) {
            oversize = body.size() + size > settings.max_chat_bytes;
            if (!oversize) body.append(data, size);
            return !oversize;
        });
        if (oversize || response.status == 413)
            return refuse(response, too_large(settings.max_chat_bytes));
        if (!received)
            return refuse(response, error_reply(400, "The request body could not be read."));
        send(response, chat.complete(*install_id, body));
    }

    // Only a process of this machine that can read the control file changes where the model work
    // goes: the token comes from there, and the service listens on 127.0.0.1 alone.
    void control(const httplib::Request& request, httplib::Response& response) {
        if (request.remote_addr != "127.0.0.1" ||
            !carries_control_token(request.get_header_value("Authorization"),
                                   settings.control_token))
            return send(response, error_reply(403,
                                              "This control request needs the service's control "
                                              "token, as \"Authorization: Bearer <token>\"."));
        send(response, change_upstreams(upstreams, request.body));
    }

    void install_routes() {
        http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            t_request = RequestNote{};
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
            const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t_request.started);
            log(fmt::format("{} {} {} {} ms account {}", request.method,
                            loggable_path(request.path),
                            t_request.outcome.value_or(response.status), duration.count(),
                            t_request.account.empty() ? "-" : t_request.account));
            t_request = RequestNote{};
        });
        http.Post("/control/upstreams",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      control(request, response);
                  });
        http.Post("/api/register", [this](const httplib::Request&, httplib::Response& response) {
            send(response, accounts.register_installation());
        });
        http.Get("/api/me", authenticated([this](const httplib::Request&, const std::string& id) {
                     return accounts.me(id);
                 }));
        http.Get("/v1/models", authenticated([this](const httplib::Request&, const std::string&) {
                     return accounts.models();
                 }));
        http.Get("/api/portal",
                 authenticated([this](const httplib::Request&, const std::string& id) {
                     return accounts.portal_link(id);
                 }));
        http.Post("/api/checkout/topup",
                  authenticated([this](const httplib::Request& request, const std::string& id) {
                      return accounts.create_topup(id, request.get_param_value("pack"));
                  }));
        http.Get(fmt::format("/checkout/{}", kSessionPattern),
                 [this](const httplib::Request& request, httplib::Response& response) {
                     send(response, accounts.checkout_page(request.matches[1].str()));
                 });
        http.Post(fmt::format("/checkout/{}/pay", kSessionPattern),
                  [this](const httplib::Request& request, httplib::Response& response) {
                      send(response, accounts.pay(request.matches[1].str()));
                  });
        http.Get(fmt::format("/portal/{}", kSessionPattern),
                 [this](const httplib::Request& request, httplib::Response& response) {
                     send(response, accounts.portal_page(request.matches[1].str()));
                 });
        http.Post("/v1/audio/transcriptions",
                  [this](const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& reader) {
                      transcribe(request, response, reader);
                  });
        http.Post(
            "/v1/chat/completions",
            [this](const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader) { complete(request, response, reader); });

        // Requests refused by the HTTP layer itself (unknown route, oversize or unreadable body)
        // get the same JSON error shape as the service's own refusals.
        http.set_error_handler([this](const httplib::Request& request,
                                      httplib::Response& response) {
            if (!response.body.empty()) return;
            Reply reply =
                response.status == 404
                    ? error_reply(404, fmt::format("There is no {} {} on this service.",
                                                   request.method, request.path))
                : response.status == 413 ? too_large(settings.max_upload_bytes)
                : response.status == 400 ? error_reply(400, "The request could not be read.")
                : response.status == 414 ? error_reply(414, "The request's address is too long.")
                                         : error_reply(response.status, "The request failed.");
            send(response, std::move(reply));
        });
        http.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
                std::string what = "unknown failure";
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                send(response, error_reply(500, "The local service failed: " + what));
            });
        http.set_payload_max_length(settings.max_upload_bytes);
        // A client on this machine sends without pauses: one that stops sending in the middle of
        // a request gives its worker back soon. A transcription may take minutes, but its answer
        // is written to meanwhile; the client's own time limit decides.
        http.set_read_timeout(std::chrono::seconds(10));
        http.set_write_timeout(std::chrono::seconds(60));
        http.set_keep_alive_timeout(5);
        // Workers mostly wait on their client, the ledger or a decoder, so there are many more
        // of them than processors: slow uploads cannot take them all from short calls.
        const std::size_t workers = std::max(64u, 16 * std::thread::hardware_concurrency());
        http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        // The port is the service's alone. cpp-httplib's default, SO_REUSEPORT, would let any
        // other listener of the same user bind it too and take part of its connections;
        // SO_REUSEADDR only lets a restarted service bind while connections of the last one
        // linger.
        http.set_socket_options([this](socket_t socket) {
            const int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            if (listening_socket < 0) listening_socket = socket;
        });
    }

    // cpp-httplib listens with a queue of five connections, and Debian builds it as a library,
    // so its compile-time setting cannot be changed here. Listening again on the same socket
    // sets the queue's length; a burst of connections beyond it would be refused.
    tl::expected<void, std::string> widen_listen_queue() const {
        if (listening_socket < 0 || ::listen(listening_socket, SOMAXCONN) != 0)
            return tl::unexpected(std::string("cannot widen the queue of waiting connections"));
        return {};
    }
};

LocalCloud::LocalCloud(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LocalCloud::~LocalCloud() = default;

tl::expected<std::unique_ptr<LocalCloud>, std::string> LocalCloud::bind(
    ServiceSettings settings, Ledger& ledger, RecognizerSource& recognizer, int port) {
    auto impl = std::make_unique<Impl>(std::move(settings), ledger, recognizer);
    impl->install_routes();
    if (port == 0) {
        impl->port = impl->http.bind_to_any_port("127.0.0.1");
        if (impl->port <= 0) return tl::unexpected(std::string("no free port on 127.0.0.1"));
    } else {
        if (!impl->http.bind_to_port("127.0.0.1", port))
            return tl::unexpected(fmt::format("port {} on 127.0.0.1 is not free", port));
        impl->port = port;
    }
    TALIRO_RETURN_IF_ERROR(impl->widen_listen_queue());
    impl->settings.public_base = fmt::format("http://127.0.0.1:{}", impl->port);
    return std::unique_ptr<LocalCloud>(new LocalCloud(std::move(impl)));
}

int LocalCloud::port() const {
    return m_impl->port;
}

const std::string& LocalCloud::base_url() const {
    return m_impl->settings.public_base;
}

void LocalCloud::serve() {
    m_impl->http.listen_after_bind();
}

void LocalCloud::stop() {
    m_impl->http.stop();
}

}  // namespace taliro::cloud_local
