// What the station keeps of its runs: every run of the session in order, the events a front end
// follows, whose fault a result is, and a drive that is not formatted without its serial.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <thread>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "station/RunVerdict.h"
#include "station/StageNames.h"
#include "station/StationEvents.h"
#include "station/StationRig.h"
#include "transport/LinkFaults.h"
#include "transport/ResultCodes.h"

namespace nalor::test {
namespace {

// Collects the station's events for later checks. Both the append and the copy take the mutex, so
// events sent from other threads are never read half-written.
class EventLog final : public StationEventSink {
public:
    void onStationEvent(const StationEvent& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // Returns a copy, so the test can walk the events without holding the lock while more arrive.
    std::vector<StationEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<StationEvent> events_;
};

class RunRecordHistory : public ::testing::Test {
protected:
    // One scan pass, then a wait for the workers so the pass's effects are done before anything is
    // checked. An ASSERT here ends only this helper, and the calling test goes on.
    void pass() {
        ASSERT_TRUE(rig.station->scanPass());
        rig.waitForWorkers();
    }
    StationRig rig;
};

// Two rounds of two drives each: two passes to see the drives, Start, and a pass. The drives are
// then removed, one pass registers the removal, and the same is done with new drives. That gives
// four runs, four attachments and two removals.
TEST_F(RunRecordHistory, EveryRunOfTheSessionIsKeptWithItsEventsInOrder) {
    rig.traceOn = false;
    rig.setup.config.eraseType = 2;
    rig.plug(0, "rom-a,odbt=built,seed=1");
    rig.plug(1, "rom-a,odbt=built,seed=2");
    EventLog log;
    Station& station = rig.make();
    station.setEventSink(&log);
    pass();
    pass();
    station.pressStart();
    pass();
    // The operator swaps both drives and presses Start again.
    rig.unplug(0);
    rig.unplug(1);
    pass();
    rig.plug(0, "rom-a,odbt=built,seed=3");
    rig.plug(1, "rom-a,odbt=built,seed=4");
    pass();
    pass();
    station.pressStart();
    pass();

    const std::vector<PortRunRecord> history = station.runHistory();
    // Two drives in each of the two rounds gives four records.
    ASSERT_EQ(history.size(), 4u);
    std::set<uint64_t> sequences;
    std::set<std::string> serials;
    for (const PortRunRecord& r : history) {
        sequences.insert(r.sequence);
        serials.insert(r.serial);
        // Each record's outcome matches the port's current result. Only the last run of each port
        // is current, so this holds because both rounds end in the same way on a port.
        EXPECT_EQ(r.outcome, station.result(r.port).outcome);
        // The USB path is the root hub name plus the port number counted from one, so port 0 gives
        // "<hub> port 1".
        EXPECT_EQ(r.usbPath, std::string(kRootHub) + " port " + std::to_string(r.port + 1));
        EXPECT_EQ(r.devicePath, DevicePathOf(r.port));
        EXPECT_GT(r.startedAtMs, 0);
        EXPECT_GE(r.endedAtMs, r.startedAtMs);
    }
    // Sequence numbers run 1 to 4 across the whole session and go on counting over the drive swap.
    EXPECT_EQ(sequences, (std::set<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(serials.size(), 4u) << "four drives, four serials";
    // Asking the history with 3 yields a single record out of the four.
    EXPECT_EQ(station.runHistory(3).size(), 1u);

    // Attached, started, stages, one end per run, removed; a run's events come in its order.
    const std::vector<StationEvent> events = log.events();
    std::map<uint64_t, std::vector<StationEventKind>> perRun;
    int attached = 0, removed = 0;
    for (const StationEvent& e : events) {
        attached += e.kind == StationEventKind::Attached ? 1 : 0;
        removed += e.kind == StationEventKind::Removed ? 1 : 0;
        // Events with sequence 0 go into no group. The check below expects exactly one group per
        // run.
        if (e.sequence != 0) perRun[e.sequence].push_back(e.kind);
        EXPECT_GT(e.timeMs, 0);
    }
    EXPECT_EQ(attached, 4);
    // Only the first pair of drives is unplugged, so there are two removals against four
    // attachments.
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(perRun.size(), 4u);
    std::map<uint64_t, PortOutcome> outcomes;
    for (const PortRunRecord& r : history) outcomes[r.sequence] = r.outcome;
    for (const auto& [sequence, kinds] : perRun) {
        EXPECT_EQ(kinds.front(), StationEventKind::Started) << sequence;
        EXPECT_EQ(kinds.back(), outcomes[sequence] == PortOutcome::Passed ? StationEventKind::Passed
                                                                          : StationEventKind::Failed)
            << sequence;
        // Started, the end event and at least two more events in between, which are the stages.
        EXPECT_GE(kinds.size(), 4u) << "stages in between";
    }
}

// With askSerial on and the prompt giving no text, the run never starts. It ends NotRun with an
// Error verdict, so it does not count toward yield, while the port box still shows a failure.
TEST_F(RunRecordHistory, WithAskSerialADriveWithoutASerialIsNotFormatted) {
    rig.setup.config.askSerial = 1;
    rig.ui.queueText(std::nullopt);  // the prompt is left without a serial
    rig.plug(0);
    Station& station = rig.make();
    pass();
    pass();
    station.pressStart();
    pass();
    const PortRunRecord r = station.result(0);
    EXPECT_EQ(r.outcome, PortOutcome::NotRun);
    EXPECT_EQ(r.verdict, Verdict::Error);
    EXPECT_NE(r.errorText.find("no serial number"), std::string::npos) << r.errorText;
    EXPECT_EQ(station.yield().count, 0u) << "not a verdict on the drive";
    EXPECT_EQ(rig.box(0).state, PORT_FAIL);
}

// Each RunFacts holds the result code, a stop flag, link fault notes, an OS error text and a
// missing file path. The verdict is Error whenever the stop flag, an I/O error or a missing file
// is present, whatever the code says.
TEST(RunVerdict, WhoseFaultAResultIs) {
    LinkFaultNotes eio;
    eio.osError = EIO;
    // This step shows up in the expected text as "at step 0x18".
    eio.stepAtFailure = 0x18;
    struct Case {
        const char* name;
        RunFacts facts;
        Verdict verdict;
        const char* text;  // the start of the error text
    };
    const Case cases[] = {
        {"pass", {kLlfOk, false, {}, "", ""}, Verdict::Pass, ""},
        {"a flash result", {kErrDefectRatio, false, {}, "", ""}, Verdict::Fail, ""},
        {"a firmware result", {0x61, false, {}, "", ""}, Verdict::Fail, ""},
        {"an I/O error behind a flash result", {kErrDefectRatio, false, eio, "Input/output error", ""}, Verdict::Error,
         "USB transfer failed: Input/output error (EIO) at step 0x18"},
        {"a missing code file", {kErrRomRamConflict, false, {}, "", "/st/LLF/x.bin"}, Verdict::Error,
         "missing file: /st/LLF/x.bin"},
        {"a parameter file that cannot be read", {kErrFlashParamFormat, false, {}, "", ""}, Verdict::Error, ""},
        {"a record that cannot be kept", {kErrSerialSave, false, {}, "", ""}, Verdict::Error, ""},
        {"a stop, whatever the code", {kErrDefectRatio, true, eio, "Input/output error", ""}, Verdict::Error,
         "stopped by operator"},
        {"a stop of a run that had passed", {kLlfOk, true, {}, "", ""}, Verdict::Error, "stopped by operator"},
    };
    for (const Case& c : cases) {
        const RunJudgement j = JudgeRun(c.facts);
        EXPECT_EQ(j.verdict, c.verdict) << c.name;
        // rfind with position 0 returns 0 only when errorText begins with c.text. An empty c.text
        // always matches, so those cases check only the verdict.
        EXPECT_EQ(j.errorText.rfind(c.text, 0), 0u) << c.name << ": " << j.errorText;
        if (c.verdict == Verdict::Error) {
            EXPECT_FALSE(j.errorText.empty()) << c.name;
        }
    }
    // With step -1, the text ends after the errno name and has no "at step" part.
    EXPECT_EQ(TransferFailureText(ENODEV, "No such device", -1), "USB transfer failed: No such device (ENODEV)");
}

// The notes are kept per thread. The main thread's EIO and sense data stay hidden from the other
// thread, and the other thread's check condition with sense key 0x05 records no sense at all.
TEST(LinkFaults, EachThreadKeepsItsOwnRunsNotes) {
    ResetLinkFaults();
    NoteFirmwareStep(0x18);
    ScsiResponse failed;
    failed.scsiStatus = kScsiStatusCheckCondition;
    failed.senseLength = 18;
    // Fixed-format sense data: byte 2 holds the sense key and byte 12 the ASC, which appear later
    // as senseKey 0x03 and asc 0x11.
    failed.sense[0] = 0x70;
    failed.sense[2] = 0x03;
    failed.sense[12] = 0x11;
    NoteTransfer(EIO, failed);
    std::thread other([] {
        EXPECT_EQ(CurrentLinkFaults().osError, 0) << "another port's run sees none of it";
        ScsiResponse probe;  // a bridge probe answered ILLEGAL REQUEST says nothing of a fault
        probe.scsiStatus = kScsiStatusCheckCondition;
        probe.senseLength = 18;
        probe.sense[0] = 0x70;
        probe.sense[2] = 0x05;
        probe.sense[12] = 0x20;
        NoteTransfer(0, probe);
        EXPECT_FALSE(CurrentLinkFaults().hasSense);
    });
    other.join();
    const LinkFaultNotes notes = CurrentLinkFaults();
    EXPECT_EQ(notes.osError, EIO);
    EXPECT_EQ(notes.stepAtFailure, 0x18);
    EXPECT_TRUE(notes.hasSense);
    EXPECT_EQ(notes.senseKey, 0x03);
    EXPECT_EQ(notes.asc, 0x11);
    // The reset clears only this thread's notes, which leaves a clean state for later tests on the
    // same thread.
    ResetLinkFaults();
    EXPECT_EQ(CurrentLinkFaults().osError, 0);
}

// StageName maps a progress percentage to the stage that begins there: 0 is "starting", 50 is the
// erase and defect scan, and 100 is "finishing".
TEST(StageNames, ProgressPointsNameTheStageThatFollows) {
    EXPECT_STREQ(StageName(0, false), "starting");
    EXPECT_STREQ(StageName(2, true), "DRAM and SRAM test");
    EXPECT_STREQ(StageName(50, true), "erase and defect scan");
    EXPECT_STREQ(StageName(97, true), "system area");
    EXPECT_STREQ(StageName(100, true), "finishing");
}

}  // namespace
}  // namespace nalor::test
