#pragma once
// One drive's entry in the results database: the session that formatted it, the drive, how its
// run ended and how long each stage took. The station fills it when a run ends; the stores write
// it in one transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalor {

// What stays the same for every drive of one station session.
struct ResultsSession {
    std::string id;              // unique: random 128 bits in hex, made when the session begins
    std::string stationId;       // STATION_ID, or the host name
    std::string host;
    std::string programVersion;
    std::string stationFolder;
    std::string configFile;      // the configuration's path
    std::string configHash;      // FNV-1a 64 of the configuration file's bytes, hex
    std::string codeFile;        // the LLF code file the configuration names
    std::string ramCodeVersion;  // the firmware box's text
    std::string workOrder, bom, weeklyCode, pcId;
    int64_t startedAtMs = 0;
};

struct ResultsStageTime {
    std::string stage;
    double seconds = 0;
};

struct ResultsDrive {
    std::string id;  // session id + "-" + sequence: a retried write never makes a second record
    uint64_t sequence = 0;
    int port = 0;    // station port, 1..16
    std::string usbPath, sgNode, serial;
    bool serialReachedDrive = false;
    std::string model, firmwareVersion;
    uint32_t maxLba = 0;
    std::string flashId;  // hex bytes of the reference flash ID, "" when none was read
    int packageType = 0;
    int totalDefects = 0, badGroups = 0, originalBadGroups = 0, addedBadGroups = 0;
    std::string odbtBlocks;  // "BE_0,CH_1,CE_0=0x1037; ..." per CE, "" when not known
    // Outcome.
    std::string outcome;  // "pass", "fail", "open-failed", "stopped", "not-run"
    std::string verdict;  // "pass", "fail", "error"
    std::optional<int64_t> resultCode;  // null when the run was not judged (open-failed, stopped, not-run)
    std::string resultText;
    std::string location;  // "BE_0, CH_1, CE_0", "" when none
    std::string errorText;
    int osError = 0;
    std::string osErrorText;
    std::string sense;         // "key 0x3 asc 0x11 ascq 0x00", "" when none
    std::string stageReached;  // the last stage the run reported
    // Timing.
    int64_t startedAtMs = 0, endedAtMs = 0;
    std::vector<ResultsStageTime> stages;
};

struct ResultsEntry {
    ResultsSession session;
    ResultsDrive drive;
};

// A fresh random 128-bit id in hex.
std::string NewResultsId();
// FNV-1a 64 of a file's bytes in hex; "" when it cannot be read.
std::string FileHashText(const std::string& path);

}  // namespace nalor
