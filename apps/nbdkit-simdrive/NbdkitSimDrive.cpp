// nbdkit plugin that serves simulated drives: one export per drive, named "PROFILE@INDEX"
// (see sim/SimBlockExports.h). A virtual machine that attaches the exports as USB mass-storage
// devices sees disks whose vendor commands reach the simulated controller.
//
//   nbdkit --unix SOCKET ./nbdkit-simdrive-plugin.so
//   qemu ... -blockdev driver=nbd,node-name=d0,server.type=unix,server.path=SOCKET,export=rom-a@0
#define NBDKIT_API_VERSION 2
#define THREAD_MODEL NBDKIT_THREAD_MODEL_PARALLEL
#include <nbdkit-plugin.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include "sim/SimBlockExports.h"

namespace {

using nalor::sim::SimBlockExports;
using nalor::sim::SimDrive;

SimBlockExports& Exports() {
    static SimBlockExports exports;
    return exports;
}

// One connection: the drive it serves.
struct Connection {
    std::shared_ptr<SimDrive> drive;
};

void* Open(int /*readonly*/) {
    try {
        const char* name = nbdkit_export_name();
        std::string error;
        auto drive = Exports().connect(name ? name : "", error);
        if (!drive) {
            nbdkit_error("%s", error.c_str());
            return nullptr;
        }
        nbdkit_debug("simdrive: export '%s' connected", name ? name : "");
        return new Connection{std::move(drive)};
    } catch (const std::exception& e) {
        nbdkit_error("simdrive: %s", e.what());
        return nullptr;
    }
}

void Close(void* handle) { delete static_cast<Connection*>(handle); }

int64_t GetSize(void* handle) {
    return int64_t(static_cast<Connection*>(handle)->drive->capacitySectors() * 512u);
}

int Report(int rc) {
    if (rc == 0) return 0;
    nbdkit_set_error(rc);
    return -1;
}

int Pread(void* handle, void* buf, uint32_t count, uint64_t offset, uint32_t /*flags*/) {
    try {
        SimDrive& drive = *static_cast<Connection*>(handle)->drive;
        return Report(SimBlockExports::read(drive, static_cast<uint8_t*>(buf), count, offset));
    } catch (const std::exception& e) {
        nbdkit_error("simdrive: read: %s", e.what());
        return Report(EIO);
    }
}

int Pwrite(void* handle, const void* buf, uint32_t count, uint64_t offset, uint32_t /*flags*/) {
    try {
        SimDrive& drive = *static_cast<Connection*>(handle)->drive;
        return Report(SimBlockExports::write(drive, static_cast<const uint8_t*>(buf), count, offset));
    } catch (const std::exception& e) {
        nbdkit_error("simdrive: write: %s", e.what());
        return Report(EIO);
    }
}

// Every write reaches the simulated drive at once; there is nothing to flush.
int Flush(void* /*handle*/, uint32_t /*flags*/) { return 0; }
int CanFlush(void* /*handle*/) { return 1; }

nbdkit_plugin MakePlugin() {
    nbdkit_plugin p{};
    p.name = "simdrive";
    p.longname = "nalor simulated QZ7150 drives";
    p.version = "1";
    p.description = "serves simulated drives, one per export named PROFILE@INDEX";
    p.open = Open;
    p.close = Close;
    p.get_size = GetSize;
    p.pread = Pread;
    p.pwrite = Pwrite;
    p.flush = Flush;
    p.can_flush = CanFlush;
    p.errno_is_preserved = 0;
    return p;
}

nbdkit_plugin plugin = MakePlugin();

}  // namespace

NBDKIT_REGISTER_PLUGIN(plugin)
