#pragma once
// Enumerate: walks the USB tree, rebuilds the hub table, numbers the station ports and updates
// the port device table. Called once per scan pass.
//
// Port mode 1 numbers the ports of the root hubs (external hubs are recorded, not walked);
// port mode 2 walks the external hubs depth first and numbers only their ports. Root hubs of
// USB 1.1 companion controllers are never used, and SuperSpeed hubs (root or external) are
// skipped: their ports are the SuperSpeed lanes of their USB 2.0 twin's ports, which the tree
// sources report on the twin.
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "usb/HubInfo.h"
#include "usb/PortPresence.h"
#include "usb/UsbTree.h"

namespace nalor {

inline constexpr int kPortModePc = 1;
inline constexpr int kPortModeHubOnly = 2;

inline constexpr int kEnumerateOk = 0;
inline constexpr int kEnumerateBadPortMode = -1;  // nothing was changed

struct UsbEnumerationContext {
    UsbTree& tree;
    ScsiBackend& scsi;  // opens each drive's node once to tell 0x12 from 0x06
    TraceSink& trace;
};

int Enumerate(UsbEnumerationContext& context, int portMode, UsbTopology& topology,
              PortPresenceTable& table);

// The steps of Enumerate, for callers and tests that want them one at a time.
// Clears the topology, then records and walks the hubs (no numbering yet).
void BuildHubTable(UsbEnumerationContext& context, int portMode, UsbTopology& topology);
// Station port numbers in creation order; a number past 254 is stored as none.
void NumberStationPorts(int portMode, UsbTopology& topology);

}  // namespace nalor
