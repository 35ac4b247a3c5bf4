#pragma once
// The one user error that a failure of the pairing store or the key store
// becomes: pairing errors by their case, the unsigned build apart from every
// other key-store failure, and anything else (the peer list's file and the
// like) as the fleet-settings sentence. The failure itself is not passed on.

#include "app/FleetErrors.hpp"
#include "fleet/FleetPairing.hpp"

namespace bw {

FleetError userError(const FleetPairingFailure& failure);

} // namespace bw
