#pragma once
// Whose a run's result is. The result code stays what the run set; the verdict says whether it
// judges the drive (fail) or the station, the link or the operator (error), and in plain words
// why when it is not the drive.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ProductionConfig.h"

#include "station/PortRunRecords.h"
#include "transport/LinkFaults.h"

namespace nalor {

struct RunJudgement {
    Verdict verdict = Verdict::None;
    std::string errorText;  // "" for a pass and for the drive's own failures
};

struct RunFacts {
    int32_t errorCode = 0;
    bool stopped = false;          // the station's stop cut the run short
    LinkFaultNotes link;           // what failed on the link during the run
    std::string osErrorText;       // the system's text for link.osError
    std::string missingFile;       // a file the run needed that does not exist, "" when none
};

RunJudgement JudgeRun(const RunFacts& facts);

// "USB transfer failed: Input/output error (EIO) at step 0x18"; without " at step" when no
// firmware step had begun.
std::string TransferFailureText(int osError, const std::string& osErrorText, int step);

// A file the run needed for the code it ended with that does not exist (the LLF code file for
// 0x02 and 0x0C, the flash parameter file for 0x35, the DRAM parameter file for 0x37), resolved
// as the run resolves it; "" when there is none.
std::string MissingRunFile(const ProductionConfig& config, std::string_view stationFolder, int32_t errorCode);

// The record's view of the link notes.
LinkFault LinkFaultOf(const LinkFaultNotes& notes, const std::string& osErrorText);

}  // namespace nalor
