#include "system/UpdateChecks.hpp"

#include "platform/MachineInfo.hpp"

namespace bw::UpdateChecks {

const FixedCommand& macOSCommand() {
    static const FixedCommand command{"/usr/sbin/softwareupdate", {"--list", "--product-types", "macOS"}};
    return command;
}

bool isArm64Machine(const std::optional<std::string>& machine) {
    return machine && *machine == "aarch64";
}

bool appleSilicon() {
    static const bool value = isArm64Machine(MachineInfo::architecture());
    return value;
}

} // namespace bw::UpdateChecks
