#include "cloud/commands.hpp"

#include "lib/not_built.hpp"

namespace taliro::cloud {

CommandResult cloud_status(const Args&, AppContext&) {
    return not_built("cloud_status");
}
CommandResult cloud_ensure_registered(const Args&, AppContext&) {
    return not_built("cloud_ensure_registered");
}
CommandResult cloud_get_credential(const Args&, AppContext&) {
    return not_built("cloud_get_credential");
}
CommandResult cloud_install_id(const Args&, AppContext&) {
    return not_built("cloud_install_id");
}
CommandResult cloud_create_topup(const Args&, AppContext&) {
    return not_built("cloud_create_topup");
}
CommandResult cloud_open_portal(const Args&, AppContext&) {
    return not_built("cloud_open_portal");
}

}  // namespace taliro::cloud
