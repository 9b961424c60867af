#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "cloud_local/ledger.hpp"
#include "cloud_local/recognizer_source.hpp"
#include "cloud_local/settings.hpp"

namespace taliro::cloud_local {

// The local cloud service over HTTP on 127.0.0.1: the account API, the payment and statement
// pages, the two model endpoints, and the control of where their work goes.
class LocalCloud {
  public:
    // Binds 127.0.0.1 at `port` (0: a free port) and completes `settings.public_base`.
    // `recognizer` must outlive the service.
    static tl::expected<std::unique_ptr<LocalCloud>, std::string> bind(ServiceSettings settings,
                                                                       Ledger& ledger,
                                                                       RecognizerSource& recognizer,
                                                                       int port);
    ~LocalCloud();

    int port() const;
    const std::string& base_url() const;
    // Serves until stop() is called from another thread.
    void serve();
    void stop();

  private:
    struct Impl;
    explicit LocalCloud(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace taliro::cloud_local
