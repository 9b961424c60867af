#pragma once

#include "handler/command.hpp"

namespace taliro::cloud {

// The cloud account: state, credential, installation id, top-up and billing portal.
CommandResult cloud_status(const Args& args, AppContext& context);
CommandResult cloud_ensure_registered(const Args& args, AppContext& context);
CommandResult cloud_get_credential(const Args& args, AppContext& context);
CommandResult cloud_install_id(const Args& args, AppContext& context);
CommandResult cloud_create_topup(const Args& args, AppContext& context);
CommandResult cloud_open_portal(const Args& args, AppContext& context);

}  // namespace taliro::cloud
